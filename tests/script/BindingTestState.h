// A bare Lua state with the standard libraries and every binding package opened, as
// the script host opens them, beside a console whose lines tests read back. Tests of the
// binding conventions, the time and the console bindings share it.
#pragma once

#include "script/ScriptHostFixture.h"

#include "core/EngineMode.h"
#include "script/Packages.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

// A new Lua state with the standard libraries and every binding package opened as the
// script host opens them; null (the state closed) when opening raised an error.
inline lua_State* NewStateWithEveryPackage()
{
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return nullptr;
    luaL_openlibs(L);
    const auto open = [](lua_State* state)
    {
        OpenBindingPackages(state);
        return 0;
    };
    if (lua_cpcall(L, open, nullptr) != 0)
    {
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_close(L);
        return nullptr;
    }
    return L;
}

class BindingStateTest : public ::testing::Test
{
protected:
    explicit BindingStateTest(int32_t engineMode = ENGINE_LOCAL_AGENT) : console(engineMode) {}

    void SetUp() override
    {
        L = NewStateWithEveryPackage();
        ASSERT_NE(L, nullptr);
        console.TakeLines();
    }

    void TearDown() override
    {
        if (L)
            lua_close(L);
        L = nullptr;
    }

    // Runs script text that must succeed.
    void Run(const std::string& text)
    {
        const int top = lua_gettop(L);
        ASSERT_EQ(luaL_dostring(L, text.c_str()), 0) << text << "\n" << lua_tostring(L, -1);
        lua_settop(L, top);
    }

    // Runs script text that must fail; its message without the chunk position.
    std::string ErrorOf(const std::string& text)
    {
        const int top = lua_gettop(L);
        if (luaL_dostring(L, text.c_str()) == 0)
        {
            lua_settop(L, top);
            ADD_FAILURE() << "no error from: " << text;
            return std::string();
        }
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_settop(L, top);
        const std::string chunk = "[string \"";
        if (message.compare(0, chunk.size(), chunk) == 0)
        {
            const size_t close = message.find("\"]:");
            const size_t colon = close == std::string::npos ? close : message.find(": ", close + 3);
            if (colon != std::string::npos)
                message.erase(0, colon + 2);
        }
        return message;
    }

    // The value of an expression as text: tostring for numbers and texts, "true" or
    // "false", the type name for everything else ("nil", "userdata" ...).
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        const std::string chunk = "return " + expression;
        if (luaL_dostring(L, chunk.c_str()) != 0)
        {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_settop(L, top);
            ADD_FAILURE() << expression << ": " << message;
            return "<error>";
        }
        std::string result;
        if (lua_type(L, top + 1) == LUA_TNUMBER || lua_type(L, top + 1) == LUA_TSTRING)
            result = lua_tostring(L, top + 1);
        else if (lua_type(L, top + 1) == LUA_TBOOLEAN)
            result = lua_toboolean(L, top + 1) ? "true" : "false";
        else
            result = luaL_typename(L, top + 1);
        lua_settop(L, top);
        return result;
    }

    // The engine address held by the user value an expression gives.
    void* AddressOf(const std::string& expression)
    {
        const int top = lua_gettop(L);
        const std::string chunk = "return " + expression;
        void* address = nullptr;
        if (luaL_dostring(L, chunk.c_str()) == 0 && lua_type(L, top + 1) == LUA_TUSERDATA)
            address = *static_cast<void**>(lua_touserdata(L, top + 1));
        lua_settop(L, top);
        return address;
    }

    void Collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    ScriptConsole console;
    lua_State* L = nullptr;
};
