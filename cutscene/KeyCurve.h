// Key curves of cutscene actions: the volume envelopes of sounds and music and the speed
// curves of camera keys. A curve is a growable array of (time, value) keys in ascending
// time order; its chunk form is "ENVs" (the key count) and one "EPnn" chunk per key.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CCutsceneAction;
class ChunkSaver;

struct CurveKey
{
    // Seconds from the action's start (envelopes) or a normalized time 0..1 (speed curves).
    float Time = 0.0f;
    float Value = 1.0f;
    // Not saved; false for new keys.
    uint8_t Mark = 0;
};

using KeyCurve = CDynArray<CurveKey>;

// The most keys a curve takes from a file; a larger count is refused.
constexpr int32_t kMaxCurveKeys = 100;

// Writes or reads one curve in the chunk file's direction. Reading overwrites the keys the
// curve has and appends default keys (0, 1.0) for the others; the curve never shrinks.
// Answers false with `error` set when the file's curve is damaged (count out of range or
// a key chunk missing); the keys read before the damage stay.
bool SerializeKeyCurve(KeyCurve& curve, ChunkSaver& saver, const char*& error);
// The value of the action's curve i at a time relative to the action's start: the first
// key's value before 0, the last key's from the action's length on, piecewise linear
// between. A curve without keys, or no curve, answers 0.
float EvaluateKeyCurve(const CCutsceneAction& action, int32_t curve, float time);
// For every curve the target has: empties it and copies the source's curve of the same
// index (when the source has one).
void CopyKeyCurves(const CCutsceneAction& source, CCutsceneAction& target);
// The first scene object (depth first) that the action accepts and whose name equals the
// given name byte for byte; null without a scene or a match.
CBaseObject* FindActionActor(const CCutsceneAction& action, const char* name);
