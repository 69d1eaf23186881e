// The math library's random functions over the shared 15-bit generator.
#include "script/SharedRandom.h"

#include "platform/CrtRandom.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>

namespace
{
int Random(lua_State* L)
{
    // The remainder keeps r below 1, so the floors below cannot step past the upper bound. The
    // draw comes before the argument checks, so a refused call still moves the shared sequence on.
    const lua_Number r = static_cast<lua_Number>(platform::CrtRand() % platform::kCrtRandMax) /
                         static_cast<lua_Number>(platform::kCrtRandMax);
    switch (lua_gettop(L))
    {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1:
    {
        const int upper = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= upper, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * upper) + 1);
        break;
    }
    case 2:
    {
        const int lower = luaL_checkint(L, 1);
        const int upper = luaL_checkint(L, 2);
        luaL_argcheck(L, lower <= upper, 2, "interval is empty");
        // Both bounds are included: for 3 and 7, r scales to 0 up to just under 5, giving 3 to 7.
        // Widening upper first keeps the subtraction out of int.
        lua_pushnumber(L, std::floor(r * (static_cast<lua_Number>(upper) - lower + 1)) + lower);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int RandomSeed(lua_State* L)
{
    platform::CrtSrand(static_cast<uint32_t>(luaL_checkint(L, 1)));
    return 0;
}
} // namespace

void OpenSharedRandom(lua_State* L)
{
    lua_getglobal(L, LUA_MATHLIBNAME);
    // Needs the math library open already; without it nothing is replaced.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, Random);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, RandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
}
