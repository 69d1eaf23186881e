// The animation action on real templates with animations: the speed that fits the played
// part into the action's length, blend times in step with it, a clip without a play
// speed, the editor's choice of animations, the file's bytes and what loading reports.
#include "../core/ConsoleLogCapture.h"

#include "CutsceneAnimatedActorFixture.h"
#include "CutsceneBytes.h"
#include "CutsceneVariables.h"
#include "TestFiles.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionAnimation.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using animfixture::Seconds;

// Plays animation actions on a real mesh, "Crane", and judges them by the mixer channel they leave
// behind. SetUp gives the skeleton clips of known length, AddAnimation makes and prepares an
// action, and a test then changes its range, loop or blends before calling Begin, or lets the
// cutscene's Update begin it. Preparation looks up the actor and clip and sets Ready, while Begin
// works out the speed, so fields changed in between still count. The check text and the editor's
// choice list are static, shared by all actions, and so are cleared or refilled before they are
// read.
class CutsceneActionAnimationTest : public CutsceneAnimatedActorFixture
{
protected:
    // The base SetUp has to run first, since the lines after it use m_skeleton and m_cutscene,
    // which come from the base fixture.
    void SetUp() override
    {
        CutsceneAnimatedActorFixture::SetUp();
        // Slot positions 0 "walk", 1 "Idle", 2 "dance" (2 s, blend-in 0.3), 3 empty.
        m_walk = AddSlot(m_skeleton, "walk", SpineTurn(0.0f, 30.0f, 1.0f), 1.0f);
        // The capital letter matters to the editor test: a case-sensitive sort would put "Idle"
        // before "dance", a case-insensitive one puts it between "dance" and "walk".
        m_idle = AddSlot(m_skeleton, "Idle", SpineTurn(0.0f, 10.0f, 1.5f), 1.5f);
        // Blend-in 0.3 and release 0.25 differ on purpose of the checks: if the two were swapped,
        // the default blend cases would fail.
        m_dance = AddSlot(m_skeleton, "dance", SpineTurn(0.0f, 90.0f, 2.0f), 2.0f, 0.3f, 0.25f);
        // An empty slot takes a position but has no name, so anything that walks the slots has to
        // step over it; the editor's choice must count 3, not 4.
        m_skeleton->GetAnimationSlots().Append(nullptr);
        m_crane = MakeMesh(m_skeleton);
        Rename(m_crane, "Crane");
        // Begin is measured against this moment: the channel's phase start is later compared with
        // 10 s.
        m_cutscene->StartGameTime = Seconds(10.0);
    }

    // An action of the cutscene on the actor playing the named animation, prepared.
    CCutsceneActionAnimation* AddAnimation(const char* actor, const char* animation, float length = 1.0f)
    {
        // The lambda fills in the name and length that preparation needs. Range, loop and blends
        // keep their defaults until the caller sets them.
        return AddPrepared<CCutsceneActionAnimation>(
            actor,
            [&](CCutsceneActionAnimation& action)
            {
                // The size limit cuts a name that is too long and keeps the terminator inside the
                // array.
                std::snprintf(action.AnimationName, sizeof(action.AnimationName), "%s", animation);
                action.Length = length;
            });
    }

    // Returns null both when the mesh has no mixer and when the dance clip has no channel on
    // "root", so a caller can use it to check that nothing plays.
    const CAnimationChannel* DanceChannel() const
    {
        CAnimationMixer* mixer = m_crane->GetAnimationMixer();
        return mixer ? mixer->FindChannelByKey(m_dance, "root") : nullptr;
    }

    int32_t m_walk = -1;
    int32_t m_idle = -1;
    // Serves in two roles: as the key of the mixer channel and as the slot position expected in
    // Animation after loading.
    int32_t m_dance = -1;
    // A plain pointer to an object that gObjectManager can delete; whoever deletes it must set
    // this to null, as DanceChannel dereferences it.
    CMeshObject* m_crane = nullptr;
};

TEST_F(CutsceneActionAnimationTest, ThePlayedPartIsStretchedToTheActionsLength)
{
    // The expected scale is length / (clip length * (end - begin)). For the first quarter of the 2
    // s clip over 2 s that is 2 / (2 * 0.25) = 4, so the clip runs four times slower. A loop
    // ignores this and gets 1.
    struct Case
    {
        const char* what;
        float length;
        float begin;
        float end;
        int32_t loop;
        float blendIn;
        float blendOut;
        // What the mixer is handed: the time scale (2 plays at half speed) and blends.
        float timeScale;
        // The blend time multiplied by the time scale: 0.2 at scale 2 gives 0.4. A blend of -1
        // takes the slot's value first, so 0.3 at scale 2 gives 0.6.
        float fadeIn;
        // Follows the same rule with the slot's release as default: 0.25 at scale 4 gives 1.0.
        float release;
        // Seconds of the clip already played at the start moment.
        double startOffset;
        // The percentage is the time scale times 100, and it is left out when the scale is 1.
        const char* displayName;
    };
    const Case cases[] = {
        {"twice the clip's length plays at half speed", 4.0f, 0.0f, 1.0f, 0, 0.2f, 0.1f, 2.0f, 0.4f, 0.2f,
         0.0, "Anim [dance]@ Crane (200%)"},
        {"the clip's own length plays at speed 1", 2.0f, 0.0f, 1.0f, 0, 0.2f, 0.1f, 1.0f, 0.2f, 0.1f, 0.0,
         "Anim [dance]@ Crane"},
        {"a loop plays at its own speed", 4.0f, 0.0f, 1.0f, 1, 0.2f, 0.1f, 1.0f, 0.2f, 0.1f, 0.0,
         "Anim [dance]@ Crane"},
        {"the default blends take the slot's, scaled by the mixer", 4.0f, 0.0f, 1.0f, 0, -1.0f, -1.0f, 2.0f,
         0.6f, 0.5f, 0.0, "Anim [dance]@ Crane (200%)"},
        {"the second half over 1 s starts half-way at speed 1", 1.0f, 0.5f, 1.0f, 0, -1.0f, -1.0f, 1.0f, 0.3f,
         0.25f, 1.0, "Anim [dance]@ Crane"},
        {"the first quarter over 2 s plays at a quarter speed", 2.0f, 0.0f, 0.25f, 0, 0.1f, -1.0f, 4.0f, 0.4f,
         1.0f, 0.0, "Anim [dance]@ Crane (400%)"},
        {"half the length squeezes to double speed", 1.0f, 0.0f, 1.0f, 0, 0.2f, 0.2f, 0.5f, 0.1f, 0.1f, 0.0,
         "Anim [dance]@ Crane (50%)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Finish leaves the clip playing, so without this reset DanceChannel could find the
        // channel of the case before.
        m_crane->ResetAnimations();
        CCutsceneActionAnimation* action = AddAnimation("Crane", "dance", c.length);
        ASSERT_EQ(action->Ready, 1);
        EXPECT_FLOAT_EQ(action->AnimationLength, 2.0f) << "from the template";
        // These fields are set after preparation, which shows that the name and Begin use the
        // current values and not a scale stored earlier.
        action->Animation_Begin = c.begin;
        action->Animation_End = c.end;
        action->Loop = c.loop;
        action->Blend_time = c.blendIn;
        action->Release_time = c.blendOut;
        // Asked before Begin, so the percentage has to come from the action's own fields and not
        // from a running channel.
        EXPECT_STREQ(action->GetDisplayName(), c.displayName);

        action->Begin(false);
        EXPECT_EQ(action->Started, 1);
        EXPECT_EQ(action->Ready, 1);
        const CAnimationChannel* channel = DanceChannel();
        ASSERT_NE(channel, nullptr);
        EXPECT_FLOAT_EQ(channel->timeScale, c.timeScale);
        EXPECT_NEAR(channel->fadeInTime, c.fadeIn, 1e-5f);
        EXPECT_NEAR(channel->releaseTime, c.release, 1e-5f);
        EXPECT_EQ((channel->startFlags & ANIM_LOOPED) != 0, c.loop != 0);
        // A clip that starts part-way gets a phase start in the past: half of 2 s is 1 s, so the
        // phase began at 9 s for a start at 10 s.
        EXPECT_NEAR(Seconds(10.0).TimeDifference(channel->GetPhaseStartTime()), c.startOffset, 1e-4);
        // The played part ends with the action.
        if (c.loop == 0)
        {
            // Checks the scale from the other side: 4 * 2 s * 0.25 gives back the length of 2 s. A
            // loop is exempt because it repeats at its own speed.
            EXPECT_NEAR(channel->timeScale * 2.0f * (c.end - c.begin), c.length, 1e-5f);
        }

        // Finish only ends the action's own state here; taking the clip off the actor is left to
        // ResetTarget.
        action->Finish();
        EXPECT_EQ(action->Started, 0);
        EXPECT_NE(DanceChannel(), nullptr) << "the animation plays on";
    }
}

TEST_F(CutsceneActionAnimationTest, APartWithoutAPlaySpeedPlaysAtSpeedOneAndIsPassedOver)
{
    // In each case the length formula has no usable answer: an empty range or a zero clip would
    // divide by zero, and the reversed range gives 3 / (2 * -0.6) = -2.5.
    struct Case
    {
        const char* what;
        float begin;
        float end;
        bool emptySlot;
    };
    const Case cases[] = {
        {"an empty range", 0.5f, 0.5f, false},
        {"a reversed range", 0.8f, 0.2f, false},
        {"a clip without a length", 0.0f, 1.0f, true},
    };
    // The slot's length is 0 although its track is built with 1 s, so this clip can be found by
    // name but has no length to fit.
    const int32_t still = AddSlot(m_skeleton, "still", SpineTurn(0.0f, 0.0f, 1.0f), 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_crane->ResetAnimations();
        CCutsceneActionAnimation* action = AddAnimation("Crane", c.emptySlot ? "still" : "dance", 3.0f);
        action->Animation_Begin = c.begin;
        action->Animation_End = c.end;
        // Preparation does not judge the speed: "still" already had length 0 when it was prepared,
        // and the action is ready all the same.
        ASSERT_EQ(action->Ready, 1) << "the actor and its clip are there";
        float scale = 0.0f;
        // A false result means there is no speed to use, so the value in scale is not looked at
        // afterwards.
        EXPECT_FALSE(action->GetTimeScale(scale));
        EXPECT_STREQ(action->GetDisplayName(), c.emptySlot ? "Anim [still]@ Crane" : "Anim [dance]@ Crane");

        // Opened just before Begin, so that the message searched for below comes from that call.
        ConsoleLogCapture log;
        action->Begin(false);
        EXPECT_NE(log.ReadLogBody().find("has no play speed"), std::string::npos);
        // Begin clears Ready but still starts the clip this once, as the channel checked next
        // shows.
        EXPECT_EQ(action->Ready, 0) << "later runs pass over it";
        const CAnimationChannel* channel =
            m_crane->GetAnimationMixer()->FindChannelByKey(c.emptySlot ? still : m_dance, "root");
        ASSERT_NE(channel, nullptr);
        EXPECT_FLOAT_EQ(channel->timeScale, 1.0f);
        // The blends are scaled by the same factor, so a division by zero would show up here as an
        // infinite or undefined fade.
        EXPECT_TRUE(std::isfinite(channel->fadeInTime));
    }

    // Looping needs no range: it plays at its own speed, ready.
    CCutsceneActionAnimation* looped = AddAnimation("Crane", "dance", 3.0f);
    // This is the same empty range that cleared Ready in the first case; Loop is what makes the
    // difference.
    looped->Animation_Begin = looped->Animation_End = 0.5f;
    looped->Loop = 1;
    looped->Begin(false);
    EXPECT_EQ(looped->Ready, 1);
}

TEST_F(CutsceneActionAnimationTest, AnActorFoundByItsExactNameWithTheExactClipIsReady)
{
    // A character is a different actor type from the Crane mesh, and its clip is looked up through
    // the same action.
    CBaseCharacterObject* walker = MakeCharacter();
    Rename(walker, "Walker");
    AddCharacterSlot("wave", 1.2f);
    struct Case
    {
        const char* actor;
        const char* animation;
        uint8_t ready;
        float animationLength;
    };
    // Both names are compared with case, so "Dance" and "crane" fail. The length tells the
    // failures apart: a clip that is not found gives 0, while an actor that is not found gives
    // 1.0, the default length from AddAnimation.
    const Case cases[] = {
        {"Crane", "dance", 1, 2.0f},   {"Crane", "Dance", 0, 0.0f}, {"crane", "dance", 0, 1.0f},
        {"Crane", "missing", 0, 0.0f}, {"Walker", "wave", 1, 1.2f}, {"Ghost", "dance", 0, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.actor) + " " + c.animation);
        CCutsceneActionAnimation* action = AddAnimation(c.actor, c.animation);
        EXPECT_EQ(action->Ready, c.ready);
        // Preload: the template's length, or the action's length without an actor.
        EXPECT_FLOAT_EQ(action->AnimationLength, c.animationLength);
    }

    // A character actor plays the clip on its body and forgets its remembered kinds.
    CCutsceneActionAnimation* wave = AddAnimation("Walker", "wave", 2.4f);
    // Any value other than -1 would do; it only has to be visible that Begin overwrites it.
    walker->ChannelAnimKind[0] = 5;
    wave->Begin(false);
    EXPECT_EQ(walker->ChannelAnimKind[0], -1);
    ASSERT_NE(walker->GetAnimationMixer(), nullptr);
    // On a character the clip is looked for on the node of channel 3, where the tests with Crane
    // look under "root".
    const char* body = walker->GetChannelNodeName(3);
    EXPECT_TRUE(walker->GetAnimationMixer()->HasAnimations(body, true)) << body;

    // Putting the actor back clears what the action started.
    wave->ResetTarget();
    // Unlike Finish, ResetTarget does take the clip off the actor.
    EXPECT_FALSE(walker->GetAnimationMixer()->HasAnimations(body, true)) << body;
}

TEST_F(CutsceneActionAnimationTest, TwoAnimationsOfOneActorConflict)
{
    // The first two share the actor but not the clip, while the second and third share the clip
    // but not the actor, so only the actor can decide the result.
    CCutsceneActionAnimation* first = AddAnimation("Crane", "dance");
    CCutsceneActionAnimation* second = AddAnimation("Crane", "walk");
    CCutsceneActionAnimation* elsewhere = AddAnimation("Statue", "walk");
    // Has the same actor but is another kind of action, so the actor alone is not enough for a
    // conflict.
    CCutsceneActionTeleport teleport(m_cutscene.get());
    teleport.SetActorName("Crane");
    EXPECT_EQ(first->GetConflictCategory(), CUTSCENE_CONFLICT_BODY_ANIMATION);
    EXPECT_EQ(first->GetKindFlags(), 0x31);
    EXPECT_TRUE(first->IsSameKind(*second));
    EXPECT_TRUE(second->IsSameKind(*first));
    EXPECT_FALSE(first->IsSameKind(*elsewhere));
    EXPECT_FALSE(first->IsSameKind(teleport));
}

TEST_F(CutsceneActionAnimationTest, AClonePlaysTheSamePart)
{
    CCutsceneActionAnimation* source = AddAnimation("Crane", "dance", 3.0f);
    // The values set here differ from one another, so a field that Clone left out or mixed up
    // would show.
    source->StartTime = 1.5f;
    source->Loop = 1;
    source->Blend_time = 0.2f;
    source->Release_time = 0.3f;
    source->Animation_Begin = 0.25f;
    source->Animation_End = 0.75f;
    // Clone hands back a raw pointer that the caller owns, so the unique_ptr takes it at once.
    std::unique_ptr<CCutsceneAction> made(source->Clone(nullptr));
    auto* copy = dynamic_cast<CCutsceneActionAnimation*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->ActorName, "Crane");
    EXPECT_STREQ(copy->AnimationName, "dance");
    EXPECT_FLOAT_EQ(copy->StartTime, 1.5f);
    EXPECT_FLOAT_EQ(copy->Length, 3.0f);
    EXPECT_EQ(copy->Loop, 1);
    EXPECT_FLOAT_EQ(copy->Blend_time, 0.2f);
    EXPECT_FLOAT_EQ(copy->Release_time, 0.3f);
    EXPECT_FLOAT_EQ(copy->Animation_Begin, 0.25f);
    EXPECT_FLOAT_EQ(copy->Animation_End, 0.75f);
    // Never assigned in this test: 2 s is the length of "dance" that the source got when it was
    // prepared, and the clone must have it too.
    EXPECT_FLOAT_EQ(copy->AnimationLength, 2.0f);
}

TEST_F(CutsceneActionAnimationTest, TheFileKeepsTheNameNotThePosition)
{
    CCutsceneActionAnimation* action = AddAnimation("Crane", "dance", 4.0f);
    action->StartTime = 2.0f;
    action->Track = 3;
    action->Loop = 1;
    action->Blend_time = 0.2f;
    action->Release_time = 0.5f;
    action->Animation_Begin = 0.25f;
    action->Animation_End = 0.75f;
    // Only positions 0 to 3 exist, so 7 is deliberately wrong. Had the position been saved, it
    // would come back as 7 instead of the slot's 2.
    action->Animation = 7;

    namespace kit = cutscenebytes;
    TempFolder folder("cutscene_animation");
    ASSERT_TRUE(folder.Made());
    CCutscene again(true);
    // Messages from loading are appended to one static text, so leftovers from earlier actions
    // would break the comparison with an empty text below.
    CCutsceneAction::ClearCheckText();
    const std::string bytes = kit::WriteReadAndRewrite(*m_cutscene, again, folder.Path());
    // Both names fill fixed fields of 60 bytes, and the chunk order is part of the expected
    // format. Neither the position nor the clip's length has a chunk here.
    const std::string golden =
        kit::CommonChunks("Animation", 2.0f, 4.0f, 3) + kit::Chunk("AarN", kit::Field("Crane", 60)) +
        kit::Chunk("ALop", kit::Value<int32_t>(1)) + kit::Chunk("AAbt", kit::Value(0.2f)) +
        kit::Chunk("AArt", kit::Value(0.5f)) + kit::Chunk("Aanm", kit::Field("dance", 60)) +
        kit::Chunk("AAbg", kit::Value(0.25f)) + kit::Chunk("AAed", kit::Value(0.75f));
    EXPECT_NE(bytes.find(kit::Chunk("AcDt", golden)), std::string::npos) << "the action's chunks, in order";

    // Read back, the position is the slot's in the template.
    ASSERT_EQ(again.GetActions().size(), 1u);
    auto* read = dynamic_cast<CCutsceneActionAnimation*>(again.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->AnimationName, "dance");
    // Found again by name: "dance" is in slot 2 of the skeleton.
    EXPECT_EQ(read->Animation, m_dance);
    EXPECT_EQ(read->Loop, 1);
    EXPECT_FLOAT_EQ(read->Blend_time, 0.2f);
    EXPECT_FLOAT_EQ(read->Release_time, 0.5f);
    EXPECT_FLOAT_EQ(read->Animation_Begin, 0.25f);
    EXPECT_FLOAT_EQ(read->Animation_End, 0.75f);
    // Taken from the template during loading, as the file holds only the action's own length of 4
    // s.
    EXPECT_FLOAT_EQ(read->AnimationLength, 2.0f);
    EXPECT_EQ(read->Ready, 1);
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "");

    // Every cut of the file reads without harm; the name stays terminated.
    kit::ReadEveryFileCut(bytes, folder.Path(), 7,
                          [](CCutsceneAction& kept)
                          {
                              // An ASSERT inside the lambda leaves only the lambda, so the
                              // remaining cuts are still read.
                              auto* animation = dynamic_cast<CCutsceneActionAnimation*>(&kept);
                              ASSERT_NE(animation, nullptr);
                              // A length below the buffer size proves that a terminator lies
                              // inside the buffer, even where the cut fell within the name.
                              EXPECT_LT(std::strlen(animation->AnimationName),
                                        CCutsceneActionAnimation::kAnimationNameSize);
                              // The result is ignored; the call only has to cope with an action
                              // that was read in part.
                              animation->GetDisplayName();
                          });
}

TEST_F(CutsceneActionAnimationTest, LoadingReportsAMissingActorOrClip)
{
    // One action that loads fully, one whose clip is absent and one whose actor is absent; the
    // order matters for the text and the two lists below.
    AddAnimation("Crane", "dance");
    AddAnimation("Crane", "jump");
    AddAnimation("Ghost", "dance");
    TempFolder folder("cutscene_animation_missing");
    ASSERT_TRUE(folder.Made());
    const std::filesystem::path path = folder.Path() / "missing.cutscene";
    cutscenebytes::WriteCutsceneFile(*m_cutscene, path);

    CCutsceneAction::ClearCheckText();
    CCutscene again(true);
    ASSERT_EQ(cutscenebytes::ReadCutsceneFile(again, path, true), "");
    // Each message ends with its own comma and they stand in the order of the actions; the action
    // that loaded fully adds nothing.
    EXPECT_STREQ(CCutsceneAction::GetCheckText(),
                 "Animation: Mesh Crane doesn't have animation jump,Animation: can't find Mesh: Ghost,");
    ASSERT_EQ(again.GetActions().size(), 3u) << "every action stays in the cutscene";
    // A clip that is searched for and not found gives -1. Without an actor there is no slot list
    // to search, and the position stays at 0.
    const std::vector<int32_t> positions = {m_dance, -1, 0};
    const std::vector<uint8_t> ready = {1, 0, 0};
    for (size_t i = 0; i < 3; ++i)
    {
        auto* action = static_cast<CCutsceneActionAnimation*>(again.GetActions()[i].get());
        EXPECT_EQ(action->Animation, positions[i]) << i;
        EXPECT_EQ(action->Ready, ready[i]) << i;
    }
}

TEST_F(CutsceneActionAnimationTest, ThePropertyListNamesTheActorAndThePart)
{
    // Registration comes before the build, and both come before any variable is listed or printed.
    RegisterCutsceneSchemas();
    BuildPropertySchemas();
    // Made directly and not through AddAnimation, so the values below are the constructor's
    // defaults except for the two set here.
    CCutsceneActionAnimation action(m_cutscene.get());
    EXPECT_FLOAT_EQ(action.Length, 1.0f);
    EXPECT_EQ(cutscenevariables::VariableNames(action),
              (std::vector<std::string>{"StartTime", "Length", "MeshName", "Animation", "Loop", "Blend_time",
                                        "Release_time", "Animation_Begin", "Animation_End"}));
    // Each variable reaches its own field.
    action.SetActorName("Crane");
    // Blend_time and Release_time both print -1 by default, so one of them has to change for a
    // mix-up of the two to be noticed.
    action.Release_time = 0.5f;
    const std::vector<std::pair<const char*, const char*>> values = {
        {"MeshName", "Crane"},        {"Animation", "0"},           {"Loop", "0"},
        {"Blend_time", "-1.000000"},  {"Release_time", "0.500000"}, {"Animation_Begin", "0.000000"},
        {"Animation_End", "1.000000"}};
    for (const auto& [name, text] : values)
        EXPECT_EQ(cutscenevariables::PrintVariable(action, name), text) << name;
}

TEST_F(CutsceneActionAnimationTest, TheEditorChoosesAmongTheActorsAnimations)
{
    CCutsceneActionAnimation* action = AddAnimation("Crane", "walk");
    // The choice: every named slot, sorted without regard to case.
    EXPECT_EQ(action->CheckTargets(), nullptr);
    // CheckTargets has just filled this static list, so it must be called for the right actor
    // before the list is read. It also changes what Animation means: "walk" is slot 0 but entry 2
    // of the sorted choice.
    ASSERT_EQ(CCutsceneMeshAction::GetChoiceCount(), 3);
    const char* const* choices = CCutsceneMeshAction::GetChoiceList();
    EXPECT_STREQ(choices[0], "dance");
    EXPECT_STREQ(choices[1], "Idle");
    EXPECT_STREQ(choices[2], "walk");
    EXPECT_EQ(action->Animation, 2) << "the position in the sorted choice";

    // Choosing "dance" takes its length and the whole clip.
    action->Animation_Begin = 0.5f;
    action->Animation_End = 0.6f;
    // Entry 0 of the sorted choice is "dance", while slot 0 is "walk", so reading the wrong list
    // would pick the wrong clip.
    action->Animation = 0;
    action->UpdateProperties();
    EXPECT_STREQ(action->AnimationName, "dance");
    EXPECT_FLOAT_EQ(action->AnimationLength, 2.0f);
    // A new choice replaces the length of 1 s from AddAnimation with the clip's 2 s.
    EXPECT_FLOAT_EQ(action->Length, 2.0f);
    EXPECT_FLOAT_EQ(action->Animation_Begin, 0.0f);
    EXPECT_FLOAT_EQ(action->Animation_End, 1.0f);

    // The same choice again: a non-positive length becomes 0 with the whole clip.
    action->Length = -1.0f;
    // The name already matches the choice, so the length is not taken from the clip again: -1
    // becomes 0 and not 2.
    action->Animation_End = 0.5f;
    action->UpdateProperties();
    EXPECT_FLOAT_EQ(action->Length, 0.0f);
    EXPECT_FLOAT_EQ(action->Animation_End, 1.0f);

    struct Case
    {
        const char* actor;
        const char* animation;
        const char* message;
    };
    CMeshObject* statue = MakeMesh(m_plain);
    Rename(statue, "Statue");
    // One failure for each stage of the check: the clip's name with its case, an actor without
    // animations, and an actor that does not exist.
    const Case cases[] = {
        {"Crane", "Walk", "Animation: Mesh Crane doesn't have Walk animation"},
        {"Statue", "walk", "Animation:: Mesh Statue doesn't have animations"},
        {"Ghost", "walk", "Animation:: Unknown Mesh: Ghost"},
    };
    for (const Case& c : cases)
    {
        // This action is never prepared, so CheckTargets has to find the actor by name itself.
        CCutsceneActionAnimation checked(m_cutscene.get());
        checked.SetActorName(c.actor);
        std::snprintf(checked.AnimationName, sizeof(checked.AnimationName), "%s", c.animation);
        const char* message = checked.CheckTargets();
        ASSERT_NE(message, nullptr) << c.actor;
        EXPECT_STREQ(message, c.message);
    }
}

TEST_F(CutsceneActionAnimationTest, ThePlayerPassesOverAPartWithoutAPlaySpeedOnItsNextRun)
{
    CCutsceneActionAnimation* still = AddAnimation("Crane", "dance", 3.0f);
    // An empty range without a loop, so Begin finds no speed and clears Ready.
    still->Animation_Begin = still->Animation_End = 0.4f;
    CCutsceneActionAnimation* walk = AddAnimation("Crane", "walk", 3.0f);
    walk->StartTime = 0.5f;
    // At 0.25 only the first action is due, as the walk starts at 0.5.
    m_cutscene->Update(0.25f, nullptr, false, false);
    EXPECT_EQ(still->Started, 1) << "the first run plays it at speed 1";
    EXPECT_EQ(still->Ready, 0);
    m_cutscene->Update(1.0f, nullptr, false, false);
    EXPECT_EQ(walk->Started, 1);

    // Back to the first frame: only the playable action begins again.
    m_crane->ResetAnimations();
    // Cleared by hand so that both could begin again; from here on only Ready can hold the first
    // one back.
    still->Started = walk->Started = 0;
    m_cutscene->Update(0.75f, nullptr, false, false);
    EXPECT_EQ(still->Started, 0);
    // The mixer was reset above, so a dance channel here would mean that the action had begun
    // after all.
    EXPECT_EQ(DanceChannel(), nullptr);
    // Shows that the run did begin actions, so the other one was passed over and not merely
    // missed.
    EXPECT_EQ(walk->Started, 1);
}

TEST_F(CutsceneActionAnimationTest, ADeletedActorIsForgottenBetweenBeginAndFinish)
{
    CCutsceneActionAnimation* action = AddAnimation("Crane", "dance", 2.0f);
    action->Begin(false);
    // The action keeps a link to the actor it resolved, and the steps below depend on that link
    // noticing the deletion.
    ASSERT_EQ(action->ActorCache.Get(), m_crane);
    gObjectManager->DeleteObject(m_crane);
    // The object is gone, so the fixture's pointer must not be used again.
    m_crane = nullptr;
    EXPECT_EQ(action->ActorCache.Get(), nullptr) << "the link clears itself";
    action->Finish();
    // Finish returns without touching Started when the link is empty, so a set Started does not
    // prove that the actor still exists.
    EXPECT_EQ(action->Started, 1) << "no actor was left to finish";
    action->ResolveTargets();
    EXPECT_EQ(action->Ready, 0);
    action->ResetTarget();
    // Begin must not set Started without an actor. The 1 left by Finish has been cleared by one of
    // the calls in between.
    action->Begin(false);
    EXPECT_EQ(action->Started, 0);
}
