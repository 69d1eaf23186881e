// The blend action: the object's opacity follows the straight line from Begin_alpha to
// End_alpha, any object qualifies, the values are kept within 0 to 1, and they survive the
// file.
#include "CutsceneActorFixture.h"

#include "cutscene/CutsceneActionBlend.h"

#include <gtest/gtest.h>

// Runs blend actions on plain objects and reads the result back as opacity, the reverse of the
// transparency stored in blend channel 0. The first test drives one action through resolving,
// Begin, Update, Finish and reset; the others need no object, because clamping, naming and the
// file work on the action's own fields.
class CutsceneActionBlendTest : public CutsceneActorFixture
{
protected:
    // The object's opacity: its blend channel holds a transparency.
    static float Opacity(const CBaseObject& object) { return 1.0f - object.GetBlendValue(0); }
};

TEST_F(CutsceneActionBlendTest, TheOpacityFollowsTheLineOverTheLength)
{
    CBaseObject* door = Plain("Door");
    CCutscene cutscene(true);
    CCutsceneActionBlend blend(&cutscene);
    blend.SetActorName("Door");
    // Update takes a time on the same scale as StartTime: at 10.5 the blend has done 0.5 / 2 =
    // 0.25 of its way, which leaves an opacity of 0.75.
    blend.StartTime = 10.0f;
    blend.Length = 2.0f;
    blend.ResolveTargets();
    EXPECT_EQ(blend.Ready, 1);

    struct Step
    {
        const char* what;
        float time;
        float opacity;
    };
    blend.Begin(false);
    EXPECT_FLOAT_EQ(Opacity(*door), 1.0f) << "Begin sets Begin_alpha";
    // The times go back from 11.0 to 10.5 on purpose: opacity must follow from the time alone and
    // not build up from call to call.
    const Step steps[] = {{"half way", 11.0f, 0.5f}, {"a quarter", 10.5f, 0.75f}, {"the end", 12.0f, 0.0f}};
    for (const Step& step : steps)
    {
        blend.Update(step.time);
        EXPECT_NEAR(Opacity(*door), step.opacity, 1e-6f) << step.what;
    }
    // Changed after Begin, so Finish has to read the field as it is now.
    blend.Begin_alpha = 0.2f;
    blend.End_alpha = 0.9f;
    blend.Finish();
    EXPECT_NEAR(Opacity(*door), 0.9f, 1e-6f) << "Finish sets End_alpha";
    blend.ResetTarget();
    EXPECT_FLOAT_EQ(Opacity(*door), 1.0f) << "put back, the object is opaque";

    // With no length the fraction would be 0 / 0 at the start time, so this case needs its own
    // path straight to End_alpha.
    blend.Length = 0.0f;
    blend.Begin(false);
    blend.Update(10.0f);
    EXPECT_NEAR(Opacity(*door), 0.9f, 1e-6f) << "without a length the blend goes to its end at once";

    // The action still names the door, so Update and Finish have to cope with an actor that is
    // gone.
    gObjectManager->DeleteObject(door);
    blend.Update(11.0f);
    blend.Finish();
    blend.ResolveTargets();
    EXPECT_EQ(blend.Ready, 0);
}

TEST_F(CutsceneActionBlendTest, ValuesAreKeptBetweenZeroAndOne)
{
    CCutscene cutscene(true);
    CCutsceneActionBlend blend(&cutscene);
    struct Case
    {
        float begin;
        float end;
        float keptBegin;
        float keptEnd;
    };
    // The first case keeps a begin above its end: each value is limited on its own and the two are
    // never swapped.
    const Case cases[] = {{1.5f, -0.2f, 1.0f, 0.0f}, {0.3f, 0.7f, 0.3f, 0.7f}, {-4.0f, 9.0f, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        blend.Begin_alpha = c.begin;
        blend.End_alpha = c.end;
        blend.UpdateProperties();
        EXPECT_EQ(blend.Begin_alpha, c.keptBegin) << c.begin;
        EXPECT_EQ(blend.End_alpha, c.keptEnd) << c.end;
    }
}

TEST_F(CutsceneActionBlendTest, ABlendNamesAnyObjectAndSurvivesTheFile)
{
    CCutscene cutscene(true);
    auto blend = Make<CCutsceneActionBlend>("Blend", cutscene);
    blend->SetActorName("Door");
    blend->Begin_alpha = 1.0f;
    blend->End_alpha = 0.0f;
    EXPECT_STREQ(blend->GetDisplayName(), "BLEND [1.00 -> 0.00]@ Door");
    EXPECT_EQ(blend->GetKindFlags(), 0x11);
    EXPECT_STREQ(blend->GetActorKindName(), "BaseObject");
    // No object called Door is made here, so the check fails on the name, while the display name
    // above needs no object.
    EXPECT_STREQ(blend->CheckTargets(), "Blend:: Unknown BaseObject: Door");
    // 0.25 has an exact float form, so the copies can be compared without a tolerance.
    blend->End_alpha = 0.25f;

    CCutsceneAction::ClearCheckText();
    // The move gives the action away, so blend must not be used after this line.
    const std::vector<CCutsceneActionBlend*> copies = CopiesOf(std::move(blend));
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "Blend: can't find BaseObject: Door,");
    for (CCutsceneActionBlend* copy : copies)
    {
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->ActorName, "Door");
        EXPECT_EQ(copy->Begin_alpha, 1.0f);
        EXPECT_EQ(copy->End_alpha, 0.25f);
    }
}
