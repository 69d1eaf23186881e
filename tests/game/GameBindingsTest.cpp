// The game object's script face: gGame's methods and variables, their argument checks,
// the flags they answer with, and the read-only game object and player control.
#include "script/BindingTestState.h"

#include "game/Game.h"
#include "script/Bindings.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <string>

// Drives gGame from Lua snippets and compares the results with the fields of the C++ object. Run
// executes statements, Eval brings back the text of an expression, and ErrorOf brings back the
// message of a script that must fail. The tests cover plain reads, writes in both directions,
// refused calls and assignments, and the script type under which the current screen is pushed.
// gGame outlives a single test, so SetUp remembers the display size and TearDown puts it back
// together with fixed values for the other fields the tests write.
class GameBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        m_savedWidth = gGame.DisplayWidth;
        m_savedHeight = gGame.DisplayHeight;
    }

    void TearDown() override
    {
        gGame.DisplayWidth = m_savedWidth;
        gGame.DisplayHeight = m_savedHeight;
        // These go back to fixed values, not saved ones. The read test depends on several of them,
        // such as sound channel 0 and input not blocked, whichever test ran before it.
        gGame.RenderDebugMode = 0;
        gGame.ExtraAmbient = CVector3(0.0f, 0.0f, 0.0f);
        gGame.TargetterPosition = CVector2(0.0f, 0.0f);
        gGame.TargetterPositionFlag = 0;
        gGame.UISoundChannel = 0;
        gGame.Output.RenderPause = 0;
        gGame.Input.InputBlocked = false;
        gGame.Output.FullScreenEffectsOff = false;
        // The screen test points this at a screen on its own stack. An ASSERT that fails there
        // returns before the test clears the pointer, so it is cleared here as well.
        gGame.CurrentScreen = nullptr;
        BindingStateTest::TearDown();
    }

    // Without a newline, find gives npos and substr returns the whole text, so one-line messages
    // pass through unchanged.
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

    int32_t m_savedWidth = 0;
    int32_t m_savedHeight = 0;
};

TEST_F(GameBindingsTest, ReadsAnswerWithTheGameObjectsState)
{
    struct Case
    {
        const char* expression;
        const char* value;
    };
    // Flags answer 1 or nil here, not true or false. The tostring around every expression turns a
    // nil into the text "nil", so one string comparison serves all rows.
    const Case cases[] = {
        {"gGame:GetPlatform()", "PC"},
        {"gGame:IsMousePresent()", "1"},
        {"gGame:IsGamePaused()", "nil"},
        {"gGame:IsInputBlocked()", "nil"},
        {"gGame:FullScreenEffectsDisabled()", "nil"},
        {"gGame:IsCutsceneActive()", "nil"},
        {"gGame:IsGameKeyPressed(5)", "nil"},
        {"gGame:IsGameKeyFirstTimePressed(5)", "nil"},
        {"gGame:GetCurrentScreen()", "nil"},
        {"gGame:GetUISoundChannel()", "0"},
        {"gGame.mouseWheelState", "0"},
        {"gGame.xpadLeftTriggerState", "0"},
        {"gGame.xpadRightTriggerState", "0"},
        {"gGame.xpadLeftThumbstickStateX", "0"},
        {"gGame.xpadLeftThumbstickStateY", "0"},
        {"gGame.xpadRightThumbstickStateX", "0"},
        {"gGame.xpadRightThumbstickStateY", "0"},
        {"gGame.xpadKeyA", "0"},
        {"gGame.xpadKeyB", "0"},
        {"gGame.xpadKeyX", "0"},
        {"gGame.xpadKeyY", "0"},
        {"gGame.xpadKeyWhite", "0"},
        {"gGame.xpadKeyBlack", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval("tostring(" + std::string(c.expression) + ")"), c.value) << c.expression;
}

TEST_F(GameBindingsTest, WritesReachTheGameObject)
{
    // Fractions are cut, not rounded: 800.7 is stored as 800 and channel 2.9 as 2. The flag
    // setters accept true as well as the number 1.
    Run("gGame.displayWidth = 800.7; gGame.displayHeight = 600; gGame.RenderDebugMode = 2\n"
        "gGame:SetExtraAmbient(0.25, 0.5, 1)\n"
        "gGame:SetTargetterPosition(3, 4)\n"
        "gGame:SetUISoundChannel(2.9)\n"
        "gGame:SetRenderPause(-5)\n"
        "gGame:BlockInput(true)\n"
        "gGame:DisableFullScreenEffects(1)");
    EXPECT_EQ(gGame.DisplayWidth, 800) << "stored as an integer";
    EXPECT_EQ(gGame.DisplayHeight, 600);
    EXPECT_EQ(gGame.RenderDebugMode, 2);
    EXPECT_EQ(gGame.ExtraAmbient.y, 0.5f);
    EXPECT_EQ(gGame.TargetterPosition.x, 3.0f);
    EXPECT_EQ(gGame.UISoundChannel, 2);
    EXPECT_EQ(gGame.Output.RenderPause, 0) << "a negative pause counts as 0";
    EXPECT_TRUE(gGame.Input.InputBlocked);
    EXPECT_TRUE(gGame.Output.FullScreenEffectsOff);
    EXPECT_EQ(Eval("tostring(gGame:IsInputBlocked())"), "1");
    EXPECT_EQ(Eval("gGame.displayWidth"), "800");
    EXPECT_EQ(Eval("gGame:GetExtraAmbient().z"), "1");
    EXPECT_EQ(Eval("gGame:GetTargetterPosition().y"), "4");

    // Raised by hand so that the check below can see the script call lower it.
    gGame.TargetterPositionFlag = 1;
    Run("local v = CVector3:instance(); v.x = 0.5; v.y = 0.25; gGame:SetExtraAmbient(v); "
        "gGame:SetTargetterPosition(5, 6)");
    EXPECT_EQ(gGame.ExtraAmbient.x, 0.5f) << "the vector form";
    EXPECT_EQ(gGame.TargetterPositionFlag, 0) << "setting the position clears its flag";

    // The call writes into the time object it is given, so 12 turns into 0. The variable t is
    // global because a local would end with this chunk, before Eval reads it.
    Run("t = CGameTime:new(12); gGame:LoadPhysicsStepTime(t)");
    EXPECT_EQ(Eval("t:tonumber()"), "0");
    // A time made with new belongs to the script until it deletes it.
    Run("t:delete(); t = nil");
}

TEST_F(GameBindingsTest, BadArgumentsAndAssignmentsRaiseErrors)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"gGame:SetExtraAmbient(nil)", "error (nil passed as reference)"},
        {"gGame:SetExtraAmbient(1, 2)", "error in function 'SetExtraAmbient'."},
        {"gGame:PauseGame()", "error in function 'PauseGame'."},
        {"gGame:GetPlatform(1)", "error in function 'GetPlatform'."},
        {"gGame.GetCurrentScreen(nil)", "invalid 'self' in function 'GetCurrentScreen'"},
        {"gGame.displayWidth = 'wide'", "invalid type in variable assignment."},
        {"gGame = gGame", "value of const variable cannot be changed"},
        {"gGame.Control = nil", "value of const variable cannot be changed"},
    };
    const int32_t width = gGame.DisplayWidth;
    for (const Case& c : cases)
        EXPECT_NE(FirstLine(ErrorOf(c.script)).find(c.error), std::string::npos)
            << c.script << ": " << FirstLine(ErrorOf(c.script));
    // The refused assignment of 'wide' must leave the old width in place.
    EXPECT_EQ(gGame.DisplayWidth, width);
    EXPECT_EQ(Eval("gGame:GetPlatform()"), "PC") << "gGame is still the game object";
    EXPECT_EQ(Eval("tostring(gGame.Control ~= nil)"), "true") << "and keeps its player control";
}

TEST_F(GameBindingsTest, TheCurrentScreenIsPushedAsAScreen)
{
    CLEUserInterfaceScreen screen;
    gGame.CurrentScreen = &screen;
    // Returns the script type name of the pushed screen, or a marker text when the userdata does
    // not hold the pointer in gGame.CurrentScreen.
    const auto pushedAs = [this]()
    {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, "return gGame:GetCurrentScreen()"), 0);
        std::string typeName;
        const bool same = lua_isuserdata(L, -1) && tolua_tousertype(L, -1, nullptr) == gGame.CurrentScreen;
        if (lua_getmetatable(L, -1))
        {
            // tolua++ keeps type names in the registry with the metatable as key, so this lookup
            // swaps the metatable on the stack for its name.
            lua_rawget(L, LUA_REGISTRYINDEX);
            typeName = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        }
        // The number of values left on the stack depends on whether a metatable was found, so the
        // old top is restored instead of popping a fixed count.
        lua_settop(L, top);
        return same ? typeName : std::string("(another object)");
    };
    screen.SetTag("CLEUserInterfaceScreen");
    EXPECT_EQ(pushedAs(), "CLEUserInterfaceScreen");
    // The class has to be registered before a screen reports it as its tag. The unregistered name
    // further down shows the fallback.
    ASSERT_TRUE(BindingRegisterScriptClass(L, "MenuScreen", "CLEUserInterfaceScreen"));
    screen.SetTag("MenuScreen");
    EXPECT_EQ(pushedAs(), "MenuScreen") << "under the script class the screen reports";
    CLEUserInterfaceScreen other;
    other.SetTag("NoSuchScriptClass");
    gGame.CurrentScreen = &other;
    EXPECT_EQ(pushedAs(), "CLEUserInterfaceScreen") << "an unknown class falls back to the screen class";
    gGame.CurrentScreen = nullptr;
    EXPECT_EQ(Eval("tostring(gGame:GetCurrentScreen())"), "nil");
}
