// Shared ground of the tests that reach scene objects from scripts: expressions read back
// as text, the addresses behind references and the errors scripts raise, with the objects
// a test owns released newest first before the host closes.
#pragma once

#include "script/ScriptHostFixture.h"

#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/BaseTemplate.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ObjectScriptFixture : public ScriptHostFixture
{
protected:
    void TearDown() override
    {
        // Newest first: a later object may hang under an earlier one's subtree only
        // through its parent, which owns it.
        while (!owned.empty())
            owned.pop_back();
        ScriptHostFixture::TearDown();
    }

    // Hangs a new object under the scene root, owned by the test, or under parent, which then
    // owns it; names it after its template when it has one, places it and makes it the
    // script global `global`.
    template <typename T>
    T* AddScriptGlobal(T* object, const char* global, CBaseTemplate* made, CBaseObject* parent = nullptr)
    {
        if (made)
            object->MakeDefaultName(made);
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        if (parent)
        {
            parent->AddChild(object);
        }
        else
        {
            owned.emplace_back(object);
            root.AddChild(object);
        }
        object->UpdateLocation(1, 1);
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
        return object;
    }

    // The first result of an expression as text: numbers and strings as Lua prints them,
    // booleans as "true"/"false", anything else by its type name.
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L());
        const std::string chunk = "return " + expression;
        if (luaL_dostring(L(), chunk.c_str()) != 0)
        {
            std::string message = lua_tostring(L(), -1);
            lua_settop(L(), top);
            ADD_FAILURE() << expression << ": " << message;
            return "<error>";
        }
        std::string result;
        const int type = lua_type(L(), top + 1);
        if (type == LUA_TNUMBER || type == LUA_TSTRING)
            result = lua_tostring(L(), top + 1);
        else if (type == LUA_TBOOLEAN)
            result = lua_toboolean(L(), top + 1) ? "true" : "false";
        else
            result = luaL_typename(L(), top + 1);
        lua_settop(L(), top);
        return result;
    }

    void* AddressOf(const std::string& expression)
    {
        const int top = lua_gettop(L());
        const std::string chunk = "return " + expression;
        void* address = nullptr;
        if (luaL_dostring(L(), chunk.c_str()) == 0 && lua_type(L(), top + 1) == LUA_TUSERDATA)
            address = *static_cast<void**>(lua_touserdata(L(), top + 1));
        lua_settop(L(), top);
        return address;
    }

    // The first line of the error a script raises, without its chunk position. A script
    // that runs gives "", and fails the test unless `scriptsMayRun` is set.
    std::string ErrorOf(const std::string& text)
    {
        const int top = lua_gettop(L());
        if (luaL_dostring(L(), text.c_str()) == 0)
        {
            lua_settop(L(), top);
            if (!scriptsMayRun)
                ADD_FAILURE() << "no error from: " << text;
            return std::string();
        }
        std::string message = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        lua_settop(L(), top);
        const size_t close = message.find("\"]:");
        if (message.compare(0, 9, "[string \"") == 0 && close != std::string::npos)
            message.erase(0, message.find(": ", close + 3) + 2);
        return message.substr(0, message.find('\n'));
    }

    std::vector<std::unique_ptr<CBaseObject>> owned;
    bool scriptsMayRun = false;
};
