// Characters, items and weapons handed to the scripts under script classes of their own,
// with expressions read back through tostring and the errors scripts raise.
#pragma once

#include "ScriptedCharacterFixture.h"

#include "files/PropertyDescriptor.h"
#include "scene/BaseObjectBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

class CharacterBindingsFixture : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        L = gLua.GetState();
    }

    // The expression's value through tostring.
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0)
        {
            ADD_FAILURE() << expression << ": " << lua_tostring(L, -1);
            lua_settop(L, top);
            return "<error>";
        }
        std::string text = lua_tostring(L, -1);
        lua_settop(L, top);
        return text;
    }

    // The whole error the script raises, without its chunk position.
    std::string FullErrorOf(const std::string& text)
    {
        const int top = lua_gettop(L);
        const bool failed = luaL_dostring(L, text.c_str()) != 0;
        std::string message = failed && lua_tostring(L, -1) ? lua_tostring(L, -1) : "<no error>";
        lua_settop(L, top);
        const size_t close = message.find("\"]:");
        if (message.compare(0, 9, "[string \"") == 0 && close != std::string::npos)
            message.erase(0, message.find(": ", close + 3) + 2);
        return message;
    }

    // The first line of the error the script raises.
    std::string ErrorOf(const std::string& text)
    {
        const std::string message = FullErrorOf(text);
        return message.substr(0, message.find('\n'));
    }

    // Two argument lists as one.
    static std::string JoinArguments(const std::string& first, const std::string& second)
    {
        if (first.empty() || second.empty())
            return first + second;
        return first + ", " + second;
    }

    // Calling the function of the class with every argument it declares and one more, or
    // with a nil self, fails before anything is called and leaves the stack as it was.
    void ExpectWrongCallsRefused(const char* className, const char* self, const char* name,
                                 const char* arguments)
    {
        const int top = lua_gettop(L);
        EXPECT_EQ(ErrorOf(std::string(self) + ":" + name + "(" + JoinArguments(arguments, "{}") + ")"),
                  std::string("error in function '") + name + "'.")
            << className << ":" << name << "(" << arguments << ")";
        EXPECT_EQ(ErrorOf(std::string(className) + "." + name + "(" + JoinArguments("nil", arguments) + ")"),
                  std::string("invalid 'self' in function '") + name + "'")
            << className << ":" << name << "(" << arguments << ")";
        EXPECT_EQ(lua_gettop(L), top) << name;
    }

    // The object under the parent (the root when null), of the script class, handed to the
    // scripts as the global of its name.
    template <typename T>
    T* Make(T* object, CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name,
            const char* scriptClass)
    {
        Place(object, objectTemplate, parent, name);
        CTextProperty::AssignText(object->LUA_class, scriptClass);
        PushScriptObject(L, object);
        lua_setglobal(L, name);
        return object;
    }

    lua_State* L = nullptr;
};
