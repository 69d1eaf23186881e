// Lua source compiled into a Lua 5.1 binary chunk, as game mode runs its scripts: the
// tests write such chunks where the engine looks for compiled scripts.
#pragma once

#include <lua.hpp>

#include <string>

// Compiles Lua source into a Lua 5.1 binary chunk with lua_dump, the writer luac uses;
// empty when the source does not compile.
inline std::string CompileChunk(const std::string& source)
{
    lua_State* L = luaL_newstate();
    std::string bytes;
    if (luaL_loadbuffer(L, source.data(), source.size(), "=compiled") == 0)
    {
        lua_dump(
            L,
            [](lua_State*, const void* data, size_t size, void* out)
            {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                return 0;
            },
            &bytes);
    }
    lua_close(L);
    return bytes;
}
