// The class chain of a bound type: its metatable is its class table, whose metatable is the
// table of its base class, and so on. Every lookup that climbs the chain walks it here.
#pragma once

#include <lua.hpp>

// A chain deeper than this is a loop a script made with setmetatable; the walk ends there.
inline constexpr int kMaxClassChainDepth = 64;

// Visits each table of the chain that starts with the table on top of the stack, with that
// table on top, as visit(depth) (0 for the first). visit leaves the stack as it found it and
// answers false to go on, or answers true to stop: the walk returns true at once and the
// stack stays as visit left it (the visited table, or what visit put in its place). When the
// chain ends without a stop, the table the walk is on is consumed and it returns false.
template <class Visit> bool WalkClassChain(lua_State* L, Visit&& visit)
{
    for (int depth = 0; depth < kMaxClassChainDepth && lua_istable(L, -1); ++depth)
    {
        if (visit(depth))
            return true;
        if (!lua_getmetatable(L, -1))
            break;
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    return false;
}

// True when some table of the chain that starts with the table on top (consumed) has a
// getter (an entry of its ".get" table) for the key at the absolute stack index key.
inline bool HasGetterOnClassChain(lua_State* L, int key)
{
    auto lookIn = [&](int)
    {
        lua_pushliteral(L, ".get");
        lua_rawget(L, -2);
        bool found = false;
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, key);
            lua_rawget(L, -2);
            found = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        // Found, the getter table and the class table go; else only the getter table.
        lua_pop(L, found ? 2 : 1);
        return found;
    };
    return WalkClassChain(L, lookIn);
}
