// The bit library. Script numbers are doubles; each argument is taken as a 32-bit
// pattern, so 4294967295 and -1 are the same value. rshift and bchg answer unsigned,
// the others signed.
#include "script/BitLibrary.h"

#include <lua.hpp>

#include <cmath>

namespace bitlibrary
{
// Raises a script argument error when the value is missing or not convertible to a number.
uint32_t CheckBits(lua_State* L, int index)
{
    return static_cast<uint32_t>(BitLibraryToInt32(luaL_checknumber(L, index)));
}

int PushSigned(lua_State* L, uint32_t bits)
{
    // The signed cast comes before the widening to a double: bits 0xFFFFFFFF push -1, where
    // PushUnsigned pushes 4294967295.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(bits)));
    return 1;
}

int PushUnsigned(lua_State* L, uint32_t bits)
{
    lua_pushnumber(L, static_cast<lua_Number>(bits));
    return 1;
}

uint32_t ShiftCount(lua_State* L, int index)
{
    // A C++ shift by 32 or more is undefined, so only the low five bits count: 33 shifts by 1, 32
    // by 0 and -1 by 31.
    return CheckBits(L, index) & 31u;
}

int BitNot(lua_State* L)
{
    return PushSigned(L, ~CheckBits(L, 1));
}

int IntegerModulo(lua_State* L)
{
    const int32_t a = static_cast<int32_t>(CheckBits(L, 1));
    const int32_t b = static_cast<int32_t>(CheckBits(L, 2));
    // A zero divisor and the one quotient that overflows would trap the processor.
    if (b == 0 || (a == INT32_MIN && b == -1))
        return PushSigned(L, 0);
    // The remainder takes the sign of the dividend: -7 and 3 give -1, where Lua's own % gives 2.
    return PushSigned(L, static_cast<uint32_t>(a % b));
}

template <typename Combine> int Fold(lua_State* L, Combine combine)
{
    // The first argument is required and seeds the result, so a call with one argument returns it
    // unchanged as a signed number.
    uint32_t result = CheckBits(L, 1);
    const int count = lua_gettop(L);
    for (int i = 2; i <= count; ++i)
        result = combine(result, CheckBits(L, i));
    return PushSigned(L, result);
}

int BitAnd(lua_State* L)
{
    return Fold(L, [](uint32_t a, uint32_t b) { return a & b; });
}

int BitOr(lua_State* L)
{
    return Fold(L, [](uint32_t a, uint32_t b) { return a | b; });
}

int BitXor(lua_State* L)
{
    return Fold(L, [](uint32_t a, uint32_t b) { return a ^ b; });
}

int ShiftLeft(lua_State* L)
{
    const uint32_t a = CheckBits(L, 1);
    return PushSigned(L, a << ShiftCount(L, 2));
}

int ShiftRight(lua_State* L)
{
    const uint32_t a = CheckBits(L, 1);
    // The operand is unsigned, so zeros come in from the left: -1 shifted by 28 gives 15, while
    // ShiftRightArithmetic gives -1.
    return PushUnsigned(L, a >> ShiftCount(L, 2));
}

int ShiftRightArithmetic(lua_State* L)
{
    const int32_t a = static_cast<int32_t>(CheckBits(L, 1));
    // Right shift of a negative value is arithmetic in C++20.
    return PushSigned(L, static_cast<uint32_t>(a >> ShiftCount(L, 2)));
}

int BitChange(lua_State* L)
{
    const uint32_t a = CheckBits(L, 1);
    const uint32_t b = CheckBits(L, 2);
    const uint32_t c = CheckBits(L, 3);
    // Clears the bits of c, then sets those of b, so a bit in both ends up set: a = 12, b = 1, c =
    // 4 gives 8, then 9.
    return PushUnsigned(L, b | (a & ~c));
}

// OpenBitLibrary walks the array by its size, so it needs no closing null entry.
const luaL_Reg kFunctions[] = {
    {"bnot", BitNot},    {"imod", IntegerModulo}, {"band", BitAnd},       {"bor", BitOr},
    {"bxor", BitXor},    {"lshift", ShiftLeft},   {"rshift", ShiftRight}, {"arshift", ShiftRightArithmetic},
    {"bchg", BitChange},
};
} // namespace bitlibrary

int32_t BitLibraryToInt32(double value)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    int64_t wide;
    // The limit is 2^63, as INT64_MAX has no exact double; -2^63 has one and may be cast, hence >=
    // here and < below.
    if (value >= 9223372036854775808.0)
        wide = INT64_MAX;
    else if (value < -9223372036854775808.0)
        wide = INT64_MIN;
    else
        wide = static_cast<int64_t>(value);
    // Keeps the low 32 bits: 4294967296 gives 0, and a value saturated at INT64_MAX gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

void OpenBitLibrary(lua_State* L)
{
    for (const luaL_Reg& entry : bitlibrary::kFunctions)
    {
        lua_pushcfunction(L, entry.func);
        lua_setglobal(L, entry.name);
    }
}
