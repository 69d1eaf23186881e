// The engine's five random streams. Each is the run-time library's 15-bit generator with
// its own 32-bit state, so gameplay, effects and editor draws do not disturb each other.
#pragma once

#include <cstdint>

constexpr int kRandomStreamCount = 5;

// Next 15-bit value (0..32767) of a stream. A stream outside 0..4 is logged and gives 0.
int NextRandom(int stream);
// Next value of a stream scaled to 0..1.
float RandomFloat(int stream);
// Next value of a stream scaled to 0..max, truncated: max itself only for 32767.
int RandomIntUpTo(int stream, int max);
// scale x (a roll of 1..n on stream 1); for n of 0 or less, scale x 0 without drawing.
float RandomRoll(float scale, int n);

void SetRandomState(int stream, int32_t state);
int32_t GetRandomState(int stream);
