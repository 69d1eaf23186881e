// The screen fade: the colour and alpha it writes over its length, fades without length,
// the skip that keeps fades off the colour, its chunks, clone and property list, and the
// fade the game's cutscene camera draws over a headless picture.
#include "cutscene/CutsceneActionScreenFade.h"
#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "game/CutsceneCamera.h"
#include "schemas/PropertySchemas.h"
#include "script/ScriptHostFixture.h"
#include "tests/cutscene/CutsceneBytes.h"
#include "tests/cutscene/CutsceneVariables.h"
#include "tests/render/BackgroundColorReset.h"
#include "tests/render/GlTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace cutsceneactionscreenfadetest
{
// Runs screen fades through a cutscene's timeline, checks the colour and alpha they leave in the
// static CCutscene::ScreenFadeColour(), and then draws that colour over a white picture and reads
// pixels back. AddFade sets a fade's fields, resolves its targets and moves its ownership into the
// cutscene; the reference it returns stays valid only as long as the cutscene keeps the action.
// The timeline tests first update at 0 with the third argument false, then step forward with it
// true. Since the colour outlives a cutscene, the fixture clears it around each test, and the
// drawing fixture adds a device and camera on top.
CCutsceneActionScreenFade& AddFade(CCutscene& cutscene, float start, float length, const Vector& colour,
                                   float beginAlpha, float endAlpha)
{
    auto fade = std::make_unique<CCutsceneActionScreenFade>(&cutscene);
    fade->StartTime = start;
    fade->Length = length;
    fade->Color = colour;
    fade->BeginAlpha = beginAlpha;
    fade->EndAlpha = endAlpha;
    fade->ResolveTargets();
    CCutsceneActionScreenFade& added = *fade;
    cutscene.AddAction(std::move(fade));
    return added;
}

} // namespace cutsceneactionscreenfadetest

using cutsceneactionscreenfadetest::AddFade;

class CutsceneActionScreenFadeTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        BuildPropertySchemas();
        Colour() = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        // The colour is static, so a value left here would reach the next test that reads it or
        // draws with it.
        Colour() = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        ScriptHostFixture::TearDown();
    }
    // Returns a reference to the shared colour itself, so a test can plant a value through it as
    // well as read what a fade wrote.
    static Vector& Colour() { return CCutscene::ScreenFadeColour(); }
};

TEST_F(CutsceneActionScreenFadeTest, TheAlphaRunsFromBeginToEndOverTheLength)
{
    CCutscene cutscene(true);
    AddFade(cutscene, 10.0f, 2.0f, Vector(0.25f, 0.5f, 0.75f, 0.9f), 0.0f, 1.0f);
    struct Step
    {
        float time;
        float alpha;
    };
    // Expected alpha is (time - 10) / 2 held between 0 and 1: 11.5 gives 1.5 / 2 = 0.75. The times
    // before 10 and after 12 check that the result does not run past either end.
    const Step steps[] = {{9.0f, 0.0f},  {10.0f, 0.0f}, {11.0f, 0.5f}, {11.5f, 0.75f},
                          {12.0f, 1.0f}, {12.5f, 1.0f}, {20.0f, 1.0f}};
    cutscene.Update(0.0f, nullptr, false, false);
    for (const Step& step : steps)
    {
        cutscene.Update(step.time, nullptr, true, false);
        EXPECT_FLOAT_EQ(Colour().w, step.alpha) << step.time;
    }
    EXPECT_EQ(Colour().x, 0.25f);
    EXPECT_EQ(Colour().y, 0.5f);
    EXPECT_EQ(Colour().z, 0.75f) << "the fade's fourth component is not used";

    // A fade without length is at its end alpha on its first update.
    CCutscene instant(true);
    CCutsceneActionScreenFade& zero =
        AddFade(instant, 1.0f, 0.0f, Vector(1.0f, 0.0f, 0.0f, 0.0f), 0.2f, 0.6f);
    // The fade is driven by hand here to separate its two steps: Begin writes the begin alpha 0.2,
    // and the first Update goes to 0.6. With a length of 0 at time 1, elapsed over length would be
    // 0 / 0, so the end alpha has to be reached without that division.
    zero.Begin(false);
    EXPECT_FLOAT_EQ(Colour().w, 0.2f);
    zero.Update(1.0f);
    EXPECT_FLOAT_EQ(Colour().w, 0.6f);

    // A time jump past a fade begins it already over: its colour at its end alpha.
    Colour() = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    // Going back to 0 puts the cutscene before the fade's start at 1, so the next step to 4
    // crosses the whole fade in a single update.
    instant.Update(0.0f, nullptr, false, false);
    instant.Update(4.0f, nullptr, true, false);
    EXPECT_EQ(Colour().x, 1.0f);
    EXPECT_FLOAT_EQ(Colour().w, 0.6f);

    // Resetting uncovers the picture.
    zero.ResetTarget();
    // Only the alpha is cleared by the reset; the red from the fade stays in the colour, which no
    // longer matters at alpha 0.
    EXPECT_EQ(Colour().w, 0.0f);
    EXPECT_EQ(Colour().x, 1.0f);
}

TEST_F(CutsceneActionScreenFadeTest, WhileSkippingFadesLeaveTheColourToThePlayer)
{
    CCutscene cutscene(true);
    AddFade(cutscene, 1.0f, 2.0f, Vector(1.0f, 1.0f, 1.0f, 0.0f), 0.0f, 1.0f);
    cutscene.Update(0.0f, nullptr, false, false);
    cutscene.SkipStartTime = 0.5f;
    // These values cannot be mistaken for the fade's own: it would write red 1, and alphas 0, 0.5
    // and 1 at the three times below, which fall at its start, in its middle and after its end at
    // 3.
    Colour() = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    for (const float time : {1.0f, 2.0f, 3.5f})
    {
        cutscene.Update(time, nullptr, true, false);
        EXPECT_EQ(Colour().x, 0.1f) << time;
        EXPECT_EQ(Colour().w, 0.4f) << time;
    }
}

TEST_F(CutsceneActionScreenFadeTest, ChunksCloneAndPropertyListKeepEveryField)
{
    CCutscene cutscene(true);
    CCutsceneActionScreenFade fresh(&cutscene);
    EXPECT_FLOAT_EQ(fresh.Length, 0.3f);
    EXPECT_EQ(fresh.BeginAlpha, 0.0f);
    EXPECT_EQ(fresh.EndAlpha, 1.0f);
    EXPECT_EQ(fresh.Color.w, 0.0f);
    EXPECT_EQ(fresh.GetKindFlags(), CUTSCENE_KIND_ACTION);
    EXPECT_TRUE(fresh.HasAdjustableLength());
    EXPECT_STREQ(fresh.GetTypeName(), "Screen fade");
    EXPECT_STREQ(fresh.GetDisplayName(), "Screen fade");

    CCutsceneActionScreenFade fade(&cutscene);
    fade.StartTime = 3.0f;
    fade.Length = 1.5f;
    fade.Color = Vector(0.1f, 0.2f, 0.3f, 0.4f);
    fade.BeginAlpha = 0.25f;
    fade.EndAlpha = 0.75f;
    const std::vector<uint8_t> bytes = cutscenebytes::WriteActionBytes(fade);
    CCutsceneActionScreenFade read(&cutscene);
    EXPECT_EQ(cutscenebytes::ReadActionBytes(read, bytes), 0);
    EXPECT_EQ(read.StartTime, 3.0f);
    EXPECT_EQ(read.Length, 1.5f);
    EXPECT_EQ(read.Color.y, 0.2f);
    EXPECT_EQ(read.Color.w, 0.4f) << "the fourth component is stored";
    EXPECT_EQ(read.BeginAlpha, 0.25f);
    EXPECT_EQ(read.EndAlpha, 0.75f);
    // Writing the read action again and comparing all the bytes also covers stored values not
    // compared one by one above, such as Color.x and Color.z.
    EXPECT_EQ(cutscenebytes::WriteActionBytes(read), bytes);

    // Clone hands back a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    // The cast then proves that the copy has the fade's own class and not just the base.
    std::unique_ptr<CCutsceneAction> copy(fade.Clone(nullptr));
    auto* clone = dynamic_cast<CCutsceneActionScreenFade*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->StartTime, 3.0f);
    EXPECT_EQ(clone->Color.z, 0.3f);
    EXPECT_EQ(clone->BeginAlpha, 0.25f);
    EXPECT_EQ(clone->EndAlpha, 0.75f);

    // A colour that is not a number is refused with a line, and the fade is a plain one.
    fade.Color.x = std::numeric_limits<float>::quiet_NaN();
    fade.EndAlpha = std::numeric_limits<float>::infinity();
    const std::vector<uint8_t> damaged = cutscenebytes::WriteActionBytes(fade);
    // Drains what was printed earlier, so that the single line counted below can only come from
    // reading the damaged bytes.
    console.TakeLines();
    CCutsceneActionScreenFade refused(&cutscene);
    EXPECT_EQ(cutscenebytes::ReadActionBytes(refused, damaged), 0);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_EQ(refused.Color.x, 0.0f);
    // The stored begin alpha was a valid 0.25, yet 0 is expected: one bad number drops all the
    // fade's values back to their defaults, not just the damaged ones.
    EXPECT_EQ(refused.BeginAlpha, 0.0f);
    EXPECT_EQ(refused.EndAlpha, 1.0f);

    const CPropertyList* list = fade.GetPropertyList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cutscenevariables::OwnVariableNames(list),
              (std::vector<std::string>{"Color", "BeginAlpha", "EndAlpha"}));
}

// The game's cutscene host and camera draw the fade over a 64 x 64 white picture, whose
// wide-screen bars take 16 pixels above and below.
class CutsceneScreenFadeDrawTest : public CutsceneActionScreenFadeTest
{
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        CutsceneActionScreenFadeTest::SetUp();
        // The globals are saved before the first ASSERT in this set-up. A fatal failure there
        // skips the test body, but TearDown still runs and writes these saved values back.
        m_savedWide = gCutsceneWideScreen;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = nullptr;
        gCutsceneWideScreen = 1;
        ASSERT_NE(GetCutsceneHost(), nullptr) << "the game installs its host at start-up";
        device.Start("screenfade", kSize, kSize);
        // A fatal failure inside Start only returns from Start itself, so it has to be asked for
        // here before a camera is made.
        ASSERT_FALSE(HasFatalFailure());
        camera = std::make_unique<CutsceneCamera>();
        camera->SetViewportRect(kSize, kSize, 0, 0);
    }
    void TearDown() override
    {
        // The camera goes first, while the device it was drawn with is still running.
        camera.reset();
        device.Stop();
        rCreateMatrixStacks();
        gCutsceneWideScreen = m_savedWide;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        CutsceneActionScreenFadeTest::TearDown();
    }

    // A white picture with its bars, then the cutscene's fade as the game applies it.
    void DrawFrame(CCutscene& cutscene)
    {
        ASSERT_EQ(BeginScene(), 0);
        SetViewport(0, 0, -1, -1);
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
        // The bars are drawn before the fade, so a full-screen fade can cover them.
        camera->DrawOverlay();
        cutscene.ApplyScreenFade(camera.get());
        EndScene();
    }
    // One channel (0 red, 1 green, 2 blue) of a pixel, row 0 at the top.
    int Channel(int x, int row, int channel) { return int((device.Pixel(x, row) >> (8 * channel)) & 0xFFu); }

    BackgroundColorReset backgroundReset;
    GlTestDevice device;
    std::unique_ptr<CutsceneCamera> camera;

private:
    uint8_t m_savedWide = 1;
    CGameDebugFeel* m_savedDebug = nullptr;
};

TEST_F(CutsceneScreenFadeDrawTest, TheCutsceneCameraDrawsTheFadeOnceItIsVisible)
{
    CCutscene cutscene(true);
    cutscene.FadeFullScreen = 0;
    AddFade(cutscene, 10.0f, 2.0f, Vector(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, 1.0f);
    cutscene.Update(0.0f, nullptr, false, false);
    // At 11 s the fade is half way, alpha 0.5, so white 255 becomes about 127.5; the tolerance of
    // 3 below leaves room for rounding.
    cutscene.Update(11.0f, nullptr, true, false);
    DrawFrame(cutscene);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(Channel(32, 32, channel), 128, 3) << "half black over white at 11 s";
    EXPECT_EQ(Channel(32, 2, 0), 0) << "the bar stays black";

    // Below one step of 255 nothing is drawn; one step is.
    struct Case
    {
        float alpha;
        bool drawn;
    };
    // 0.003 * 255 is 0.765, less than one step, while 0.004 * 255 is 1.02. The alpha is planted in
    // the shared colour without an update, so the timeline cannot replace it before the frame is
    // drawn.
    for (const Case& c : {Case{0.003f, false}, Case{0.004f, true}})
    {
        CCutscene::ScreenFadeColour() = Vector(0.0f, 0.0f, 0.0f, c.alpha);
        DrawFrame(cutscene);
        if (c.drawn)
            EXPECT_LT(Channel(32, 32, 0), 255) << c.alpha;
        else
            EXPECT_EQ(Channel(32, 32, 0), 255) << c.alpha;
    }

    // A full-screen fade at its end covers the bars too.
    cutscene.FadeFullScreen = 1;
    CCutscene::ScreenFadeColour() = Vector(0.0f, 0.0f, 1.0f, 0.0f);
    // The fade's own colour is black, yet blue is expected below: it already began at 11 s, so
    // this update writes only its end alpha 1 and keeps the planted blue.
    cutscene.Update(13.0f, nullptr, true, false);
    DrawFrame(cutscene);
    EXPECT_EQ(Channel(32, 2, 2), 255);
    EXPECT_EQ(Channel(32, 32, 2), 255);
    // White also has blue at 255, so only the missing red proves that the fade replaced the
    // picture.
    EXPECT_EQ(Channel(32, 32, 0), 0);
}
