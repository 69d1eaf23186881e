// The bit library: nine global script functions on 32-bit integers (bnot, imod, band,
// bor, bxor, lshift, rshift, arshift, bchg), for the engine's flag sets.
#pragma once

#include <cstdint>

struct lua_State;

// Registers the nine functions as globals, in their documented order.
void OpenBitLibrary(lua_State* L);

// The library's argument rule: truncated toward zero to 64 bits (NaN gives 0, values
// beyond the 64-bit range saturate), then the low 32 bits.
int32_t BitLibraryToInt32(double value);
