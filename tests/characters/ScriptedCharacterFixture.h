// Characters in a scene on disk with a running script host: the script function
// destroy(id) deletes an object, script text run by a test must succeed, handlers record
// what they hear in the global string `calls`, and the console lines of each step can be
// read apart. Every object of the scene is deleted before the host closes.
#pragma once

#include "CharacterFixture.h"

#include "scene/ObjectManager.h"

#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <string>

namespace scriptedcharacterfixture
{
// destroy(id): a script deleting an object.
inline int DestroyById(lua_State* L)
{
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
        gObjectManager->DeleteObject(object);
    return 0;
}

// Script text that must succeed.
inline void RunScript(const std::string& text)
{
    lua_State* L = gLua.GetState();
    const int top = lua_gettop(L);
    ASSERT_EQ(luaL_dostring(L, text.c_str()), 0) << lua_tostring(L, -1);
    lua_settop(L, top);
}

// What the handlers recorded in the global `calls` since the last call; `calls` is emptied.
inline std::string TakeCalls()
{
    lua_State* L = gLua.GetState();
    lua_getglobal(L, "calls");
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
    lua_pop(L, 1);
    RunScript("calls = ''");
    return text;
}

// Deletes every object of the scene, then closes the script host.
inline void CloseSceneAndScripts()
{
    while (CBaseObject* child = gObjectManager->rootObject->objfirst)
        gObjectManager->DeleteObject(child);
    if (gLua.GetState())
        gLua.Close();
    gLua.SetRunning(false);
}
} // namespace scriptedcharacterfixture

class ScriptedCharacterFixture : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        lua_register(gLua.GetState(), "destroy", scriptedcharacterfixture::DestroyById);
    }

    void TearDown() override
    {
        scriptedcharacterfixture::CloseSceneAndScripts();
        CharacterFixture::TearDown();
    }

    // Runs script text that must succeed.
    void Run(const std::string& text) { scriptedcharacterfixture::RunScript(text); }

    // What the handlers recorded in `calls` since the last call.
    std::string Calls() { return scriptedcharacterfixture::TakeCalls(); }

    // The console lines written since the last call.
    std::string NewLog()
    {
        const std::string log = Log();
        std::string fresh = log.substr(std::min(m_logSeen, log.size()));
        m_logSeen = log.size();
        return fresh;
    }

    size_t m_logSeen = 0;
};
