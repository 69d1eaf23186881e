// Shared ground of the screen and element tests: a script state with the UI package, a
// log the scripts write their events into, and the game object's display size and
// clocks set to known values and restored afterwards.
#pragma once

#include "game/Game.h"
#include "scene/FrameClock.h"
#include "script/LuaSystem.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <string>

class UiScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_width = gGame.DisplayWidth;
        m_height = gGame.DisplayHeight;
        m_frameTime = gFrameClock.CurrentFrameTime;
        m_systemTime = gFrameClock.CurrentSystemTime;
        m_screen = gGame.CurrentScreen;
        gGame.DisplayWidth = 1024;
        gGame.DisplayHeight = 768;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentSystemTime = CGameTime(100.0);
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        Run("log = {} "
            "function note(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, "
            "...))) end "
            "log[#log + 1] = table.concat(t, ' ') end "
            "function named(e) return e and e:Name() or 'nil' end "
            "function fails(f, ...) local ok, err = pcall(f, ...) return not ok and err or 'no error' end");
    }

    void TearDown() override
    {
        gGame.CurrentScreen = nullptr;
        gLua.Close();
        gGame.DisplayWidth = m_width;
        gGame.DisplayHeight = m_height;
        gFrameClock.CurrentFrameTime = m_frameTime;
        gFrameClock.CurrentSystemTime = m_systemTime;
        gGame.CurrentScreen = m_screen;
    }

    static void Run(const std::string& code) { gLua.DoString(code.c_str()); }

    // The log's lines since the last call, joined by " | ".
    static std::string TakeLog()
    {
        Run("logText = table.concat(log, ' | ') log = {}");
        const char* text = gLua.GetGlobalString("logText");
        return text ? text : "";
    }

    static std::string Text(const std::string& expression)
    {
        Run("valueText = tostring(" + expression + ")");
        const char* text = gLua.GetGlobalString("valueText");
        return text ? text : "";
    }

    template <typename T> static T* Global(const char* name)
    {
        return static_cast<T*>(gLua.GetGlobalUserData(name));
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    CGameTime m_frameTime;
    CGameTime m_systemTime;
    CLEUserInterfaceScreen* m_screen = nullptr;
};
