// The "flash-screen" element hands its flash to the user interface's main script element,
// the screen the scripts made current, through the screen-effect host: "FlashScreen" with a colour
// the script side owns and the attack, sustain and release times; without a screen it does
// nothing. The main element follows the current screen and is gone with it.
#include "../ui/UiScriptFixture.h"

#include "effects/CombatEffect.h"
#include "effects/EffectElementKinds.h"
#include "effects/ScreenEffectHost.h"

#include <gtest/gtest.h>

#include <string>

class FlashScreenElementTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        gLua.RegisterClass("TFlashScreen", "CLEUserInterfaceScreen");
        Run("screen = CLEUserInterfaceScreen:new() screen:SetTag('TFlashScreen') "
            "function TFlashScreen:FlashScreen(c, a, s, r) kept = c "
            "note(string.format('%.3f %.3f %.3f %.3f / %.3f %.3f %.3f', c.x, c.y, c.z, c.w, a, s, r)) end");
        screen = Global<CLEUserInterfaceScreen>("screen");
        ASSERT_NE(screen, nullptr);
    }
    void TearDown() override
    {
        while (!effect.Elements.empty())
            effect.Elements.back()->Destroy(&effect);
        gGame.CurrentScreen = nullptr;
        Run("kept = nil if screen then screen:delete() screen = nil end");
        UiScriptTest::TearDown();
    }

    CEffectElement* Flash(const char* parameters)
    {
        const CEffectKindInfo* kind = FindEffectKind("flash-screen");
        CEffectElement* element = kind->make();
        element->Start(EFFECT_EVENT_AT, 100.0, kind->duration);
        CEffectParams params(parameters);
        element->ParseParameters(&effect, params);
        return element;
    }

    CCombatEffect effect;
    CLEUserInterfaceScreen* screen = nullptr;
};

TEST_F(FlashScreenElementTest, TheCurrentScreenHearsFlashScreenWithItsColourAndTimes)
{
    gGame.AddInterfaceScreen(screen, true);
    struct Case
    {
        const char* parameters;
        const char* heard;
    };
    const Case cases[] = {
        {"", "1.000 1.000 1.000 1.000 / 0.200 0.200 0.200"},
        {"color 256 128 0 64 attackTime 0.1 sustainTime 0.5 releaseTime 1",
         "1.000 0.500 0.000 0.250 / 0.100 0.500 1.000"},
        {"releaseTime 2 delay 0.5", "1.000 1.000 1.000 1.000 / 0.200 0.200 2.000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parameters);
        CEffectElement* element = Flash(c.parameters);
        EXPECT_EQ(TakeLog(), c.heard);
        EXPECT_EQ(element->EndTime, element->StartTime) << "it ends at its start";
        EXPECT_FALSE(element->IsDrawable());
    }
    // The colour belongs to the script side: it outlives the element and a collection.
    while (!effect.Elements.empty())
        effect.Elements.back()->Destroy(&effect);
    Run("collectgarbage('collect')");
    EXPECT_EQ(Text("string.format('%.2f', kept.y)"), "1.00");
}

TEST_F(FlashScreenElementTest, WithoutAScreenNothingIsCalled)
{
    gGame.AddInterfaceScreen(nullptr, true);
    Flash("color 256 0 0 256");
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(Text("kept"), "nil");
}

TEST_F(FlashScreenElementTest, TheMainElementIsTheCurrentScreenAndGoesWithIt)
{
    EXPECT_EQ(gUserInterfaceElement, nullptr);
    EXPECT_EQ(screeneffects::GetUserInterfaceElement(), nullptr);
    gGame.AddInterfaceScreen(screen, true);
    EXPECT_EQ(gUserInterfaceElement, screen);
    EXPECT_EQ(screeneffects::GetUserInterfaceElement(), static_cast<CLuaElement*>(screen));
    Run("screen:delete() screen = nil");
    EXPECT_EQ(gUserInterfaceElement, nullptr);
    EXPECT_EQ(screeneffects::GetUserInterfaceElement(), nullptr);
    Flash("");
    EXPECT_EQ(TakeLog(), "");
}
