// The user-interface text of a cutscene reaches the game's current screen through the
// application's cutscene host: each line raises the screen script's "OnSetDialogText"
// with its tag and duration while the line is held for the script, in the game's script
// mode and in the editing mode alike.
#include "../ui/UiScriptFixture.h"

#include "app/EngineHooks.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionScript.h"
#include "script/Bindings.h"
#include "script/LuaElement.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace cutscenescreentexttest
{
std::u16string gShown;
} // namespace cutscenescreentexttest

using namespace cutscenescreentexttest;

class CutsceneScreenTextTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        InstallEngineHooks();
        gLua.RegisterClass("TScreen", "CLEUserInterfaceScreen");
        gShown.clear();
        CLEUserInterfaceScreen::s_appendTextHook = [](CLEUserInterfaceText*, const char16_t* value)
        {
            gShown += value;
            gShown += u"|";
        };
        BindingPushUserType(gLua.GetState(), &m_line, "CLEUserInterfaceText");
        lua_setfield(gLua.GetState(), LUA_GLOBALSINDEX, "line");
        Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') "
            "function TScreen:OnSetDialogText(...) note(...) self:AppendDialogText(line) end");
        gGame.CurrentScreen = Global<CLEUserInterfaceScreen>("s");
    }
    void TearDown() override
    {
        gLua.Mode = 0;
        CLEUserInterfaceScreen::s_appendTextHook = nullptr;
        gGame.CurrentScreen = nullptr;
        Run("line = nil s:delete() s = nil");
        UiScriptTest::TearDown();
    }

private:
    CLuaElement m_line;
};

TEST_F(CutsceneScreenTextTest, ThreeLinesReachTheScreenScriptInBothModes)
{
    CCutscene cutscene(true);
    CCutsceneActionShowUIText action(&cutscene);
    action.SetScript("note('script')");
    action.SetText(u"Press\nthe\nkey");
    for (int32_t mode : {0, 1})
    {
        gLua.Mode = mode;
        gShown.clear();
        action.Begin(false);
        const std::string lines = "UIText 5 | UIText 5 | LastUIText 5";
        EXPECT_EQ(TakeLog(), mode == 0 ? "script | " + lines : lines) << "mode " << mode;
        EXPECT_TRUE(gShown == u"Press|the|key|") << "mode " << mode;
    }

    // Without a current screen nothing is shown and nothing fails.
    gGame.CurrentScreen = nullptr;
    gLua.Mode = 1;
    action.Begin(false);
    EXPECT_EQ(TakeLog(), "");
}
