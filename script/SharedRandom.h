// math.random and math.randomseed over the run-time library's one 15-bit generator
// (platform::CrtRand), which the engine's own draws share (the ski layer's random names,
// for one), so that a script's seed makes those draws repeatable too.
#pragma once

struct lua_State;

// Replaces the two functions of the open math library: random() gives
// (r % 32767) / 32767 for a draw r, random(m) 1 to m, random(m, n) m to n; randomseed(s)
// seeds the generator.
void OpenSharedRandom(lua_State* L);
