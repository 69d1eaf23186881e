// Shared ground of the script benchmarks: a state with every binding package open (or
// opened by a function of the benchmark's own), a chunk run once and timed, and gLua started with CBaseObject
// known to scripts.
#pragma once

#include "script/LuaSystem.h"
#include "script/Packages.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <string>

// The conventions' class registration, as the generated glue calls it; used only while no
// package registers CBaseObject.
void BindingDeclareType(lua_State* L, const char* typeName);
void BindingRegisterClass(lua_State* L, const char* scriptName, const char* typeName, const char* baseName,
                          lua_CFunction collector);

namespace scriptbenchsupport
{
// A fresh state with the standard libraries and every package open. Null (and the
// benchmark skipped) when a package fails.
inline lua_State* OpenPackagedState(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(
            L,
            [](lua_State* opened)
            {
                OpenBindingPackages(opened);
                return 0;
            },
            nullptr) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return nullptr;
    }
    return L;
}

// A fresh state with the standard libraries, opened by `open` (a reference package and what
// it needs). Null (and the benchmark skipped) when it fails.
inline lua_State* OpenStateWith(lua_CFunction open, benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(L, open, nullptr) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return nullptr;
    }
    return L;
}

// Runs the chunk once, keeping its first result alive; its duration in seconds (0 and the
// benchmark skipped on an error).
inline double RunTimedChunk(lua_State* L, const std::string& chunk, benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    if (luaL_dostring(L, chunk.c_str()) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return 0;
    }
    if (lua_gettop(L) > 0)
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts gLua and, while no package registers it, declares CBaseObject to scripts.
inline bool StartScriptHost()
{
    gLua.Start(0);
    lua_State* L = gLua.GetState();
    if (L == nullptr)
        return false;
    luaL_getmetatable(L, "CBaseObject");
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known)
    {
        BindingDeclareType(L, "CBaseObject");
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        BindingRegisterClass(L, "CBaseObject", "CBaseObject", "", nullptr);
        lua_pop(L, 1);
    }
    return true;
}
} // namespace scriptbenchsupport
