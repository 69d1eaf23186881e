// The mimicry action on characters with real mimicry slots: the expression's base name,
// the face it sets and resets, its own conflict test, the editor's choice of mimicry
// animations with and without speech mimicry, and the file's bytes.

#include "cutscene/CutsceneActionMimicry.h"
#include "CutsceneAnimatedActorFixture.h"
#include "CutsceneBytes.h"
#include "CutsceneVariables.h"
#include "TestFiles.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionAnimation.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Plays mimicry actions on a character whose animation slots include several variants of one
// expression. SetUp adds the slots before it makes the hero, and AddMimicry puts a prepared action
// into the fixture's cutscene. The playing tests follow a slot name to its base name and on to the
// pose, second pose and mouth keys that Begin sets on the hero. The editor tests go through
// CheckTargets and UpdateProperties, which fill a choice list that Choices() reads back. Between
// them stand the tests for conflicts, clones, file bytes and the property list.
class CutsceneActionMimicryTest : public CutsceneAnimatedActorFixture
{
protected:
    void SetUp() override
    {
        CutsceneAnimatedActorFixture::SetUp();
        // "walk" lacks the prefix and must never be offered as mimicry. The lengths mostly differ,
        // so a test can tell from a length which slot was taken.
        m_walk = AddCharacterSlot("walk", 1.0f);
        m_smilePose = AddCharacterSlot("Mimicry_smile_pose", 1.5f);
        m_smilePose2 = AddCharacterSlot("Mimicry_smile_pose2", 1.0f);
        m_smileMouth = AddCharacterSlot("Mimicry_smile_mouth", 0.5f);
        // The prefix is in lower case on purpose: this slot is missing from the editor's choices,
        // which shows that case counts there.
        m_angryPose = AddCharacterSlot("mimicry_Angry_pose", 2.0f);
        m_hero = MakeCharacter();
        Rename(m_hero, "Hero");
    }

    CCutsceneActionMimicry* AddMimicry(const char* actor, const char* mimicry, int32_t channel = 0)
    {
        return AddPrepared<CCutsceneActionMimicry>(
            actor,
            [&](CCutsceneActionMimicry& action)
            {
                // Written after the actor's name is set but before the action is prepared, since
                // preparing it looks up the length of this slot.
                std::snprintf(action.MimicryName, sizeof(action.MimicryName), "%s", mimicry);
                action.ConflictChannel = channel;
            });
    }

    static std::vector<std::string> Choices()
    {
        std::vector<std::string> names;
        // The list is static and shared by the mesh actions, so it shows what the latest check or
        // update filled in. It is copied to keep one result apart from the next.
        const char* const* list = CCutsceneMeshAction::GetChoiceList();
        for (int32_t i = 0; i < CCutsceneMeshAction::GetChoiceCount(); ++i)
            names.push_back(list[i]);
        return names;
    }

    int32_t m_walk = -1;
    int32_t m_smilePose = -1;
    int32_t m_smilePose2 = -1;
    int32_t m_smileMouth = -1;
    int32_t m_angryPose = -1;
    CBaseCharacterObject* m_hero = nullptr;
};

TEST(CutsceneMimicryName, TheBaseNameDropsThePrefixAndThePartAfterTheLastUnderscore)
{
    struct Case
    {
        const char* slot;
        const char* base;
    };
    // The prefix goes first, then everything from the last underscore of the rest:
    // "Mimicry_very_angry_pose" gives "very_angry_pose" and then "very_angry". "Mimicry_smile"
    // leaves "smile", which has no underscore and stays. "Mimicry__pose" leaves "_pose", whose
    // only underscore comes first; cutting there would leave nothing, so it stays too.
    const Case cases[] = {
        {"Mimicry_smile_pose", "smile"},
        {"Mimicry_smile", "smile"},
        {"Mimicry_angry_pose2", "angry"},
        {"Mimicry_very_angry_pose", "very_angry"},
        {"Mimicry__pose", "_pose"},
        {"Mimicry_", ""},
        // Names too short for the prefix are taken as they are.
        {"Mimicry", "Mimicry"},
        {"smile", "smile"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCutsceneActionMimicry::GetMimicryBaseName(c.slot), c.base) << c.slot;
    EXPECT_EQ(CCutsceneActionMimicry::GetMimicryBaseName(nullptr), "");
}

TEST_F(CutsceneActionMimicryTest, BeginSetsTheFaceAndResetMakesItNeutral)
{
    m_character->JawsDown_Scale = 0.5f;
    CCutsceneActionMimicry* action = AddMimicry("Hero", "Mimicry_smile_pose");
    action->Speech_jaw_scale = 0.8f;
    EXPECT_EQ(action->Ready, 1);
    // The length comes from the named slot, which SetUp made 1.5 s long.
    EXPECT_FLOAT_EQ(action->MimicryLength, 1.5f);
    EXPECT_STREQ(action->GetDisplayName(), "Mimicry @ Hero");

    action->Begin(false);
    ASSERT_NE(m_hero->Mimicry, nullptr);
    EXPECT_EQ(m_hero->Mimicry->poseKey, m_smilePose);
    // One name sets three keys: the base name "smile" leads to the pose, the second pose and the
    // mouth slot, although the action names only the pose.
    EXPECT_EQ(m_hero->Mimicry->secondPoseKey, m_smilePose2);
    EXPECT_EQ(m_hero->Mimicry->mouthKey, m_smileMouth);
    // 0.8 from the action times 0.5 from the template gives 0.4.
    EXPECT_FLOAT_EQ(m_hero->Mimicry->weight, 0.4f) << "Speech_jaw_scale x the template's factor";
    action->Update(0.5f);
    action->Finish();
    EXPECT_EQ(m_hero->Mimicry->poseKey, m_smilePose) << "the face stays";

    action->ResetTarget();
    EXPECT_EQ(m_hero->Mimicry->poseKey, -1);
    EXPECT_EQ(m_hero->Mimicry->mouthKey, -1);
    // The neutral face goes back to the template's factor alone, 0.5, without the action's 0.8.
    EXPECT_FLOAT_EQ(m_hero->Mimicry->weight, 0.5f);

    // A short name from a damaged file is used whole: nothing matches, the face is neutral.
    std::snprintf(action->MimicryName, sizeof(action->MimicryName), "%s", "smi");
    action->Begin(false);
    EXPECT_EQ(m_hero->Mimicry->poseKey, -1);
}

TEST_F(CutsceneActionMimicryTest, OnlyCharactersAreActors)
{
    CMeshObject* statue = MakeMesh(m_skeleton);
    Rename(statue, "Statue");
    // "hero" differs from the real name only in case and is not found, so actor names are matched
    // exactly.
    const struct
    {
        const char* actor;
        uint8_t ready;
        float length;
    } cases[] = {{"Hero", 1, 1.5f}, {"Statue", 0, 0.0f}, {"hero", 0, 0.0f}};
    for (const auto& c : cases)
    {
        CCutsceneActionMimicry* action = AddMimicry(c.actor, "Mimicry_smile_pose");
        EXPECT_EQ(action->Ready, c.ready) << c.actor;
        EXPECT_FLOAT_EQ(action->MimicryLength, c.length) << c.actor;
        // Begin also runs for the actions that are not ready; it must not treat the statue, which
        // is no character, as one.
        action->Begin(false);
    }
    EXPECT_EQ(AddMimicry("Hero", "")->MimicryLength, 0.0f) << "no name, no length";
    CCutsceneActionMimicry unknown(m_cutscene.get());
    unknown.SetActorName("Statue");
    EXPECT_STREQ(unknown.CheckTargets(), "Mimicry:: Unknown Character: Statue");
}

TEST_F(CutsceneActionMimicryTest, MimicryConflictsOnlyOnOneCharactersChannel)
{
    // No "Villain" stands in the scene, so the last of these actions stays unresolved. It must
    // still be told apart from the hero's actions.
    CCutsceneActionMimicry* first = AddMimicry("Hero", "Mimicry_smile_pose", 0);
    CCutsceneActionMimicry* sameChannel = AddMimicry("Hero", "Mimicry_smile_mouth", 0);
    CCutsceneActionMimicry* otherChannel = AddMimicry("Hero", "Mimicry_smile_pose", 1);
    CCutsceneActionMimicry* otherActor = AddMimicry("Villain", "Mimicry_smile_pose", 0);
    CCutsceneActionAnimation body(m_cutscene.get());
    body.SetActorName("Hero");
    EXPECT_EQ(first->GetConflictCategory(), CUTSCENE_CONFLICT_MIMICRY);
    EXPECT_EQ(first->GetKindFlags(), 0x31);
    // Actor and channel decide, not the expression: these two name different slots and still count
    // as the same kind. The test is made in both directions because either action may be the one
    // that is asked.
    EXPECT_TRUE(first->IsSameKind(*sameChannel));
    EXPECT_TRUE(sameChannel->IsSameKind(*first));
    EXPECT_FALSE(first->IsSameKind(*otherChannel));
    EXPECT_FALSE(first->IsSameKind(*otherActor));
    // An animation of the whole body on the same hero is a different kind, whichever of the two is
    // asked.
    EXPECT_FALSE(first->IsSameKind(body));
    EXPECT_FALSE(body.IsSameKind(*first));
}

TEST_F(CutsceneActionMimicryTest, AClonePlaysTheSameFace)
{
    CCutsceneActionMimicry* source = AddMimicry("Hero", "Mimicry_smile_pose", 3);
    source->Length = 2.5f;
    // The switches are turned away from their defaults (1, 0 and 1), so a clone that skipped one
    // of them would be noticed.
    source->Speech_mimicry = 0;
    source->Speech_jaw_scale = 0.7f;
    source->Mimicry_animation_loop = 1;
    source->Mimicry_animation_blend_with_prev = 0;
    source->Mimicry_animation_blend_time = 0.4f;
    // Clone answers a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<CCutsceneAction> made(source->Clone(nullptr));
    auto* copy = dynamic_cast<CCutsceneActionMimicry*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->ActorName, "Hero");
    EXPECT_STREQ(copy->MimicryName, "Mimicry_smile_pose");
    EXPECT_FLOAT_EQ(copy->Length, 2.5f);
    EXPECT_EQ(copy->ConflictChannel, 3);
    EXPECT_EQ(copy->Speech_mimicry, 0);
    EXPECT_FLOAT_EQ(copy->Speech_jaw_scale, 0.7f);
    EXPECT_EQ(copy->Mimicry_animation_loop, 1);
    EXPECT_EQ(copy->Mimicry_animation_blend_with_prev, 0);
    EXPECT_FLOAT_EQ(copy->Mimicry_animation_blend_time, 0.4f);
    // The clone has the same actor and the same channel, so it counts as the same kind as its
    // source.
    EXPECT_TRUE(copy->IsSameKind(*source));
}

TEST_F(CutsceneActionMimicryTest, TheFileKeepsTheNamesAndFlags)
{
    CCutsceneActionMimicry* action = AddMimicry("Hero", "Mimicry_smile_pose", 2);
    action->StartTime = 1.0f;
    action->Length = 1.5f;
    action->Speech_mimicry = 0;
    action->Speech_jaw_scale = 0.75f;
    action->Mimicry_animation_loop = 1;
    action->Mimicry_animation_blend_with_prev = 0;
    action->Mimicry_animation_blend_time = 0.25f;

    namespace kit = cutscenebytes;
    TempFolder folder("cutscene_mimicry");
    ASSERT_TRUE(folder.Made());
    CCutscene again(true);
    // The second cutscene reads with its targets prepared, so the hero must still be in the scene
    // under that name.
    const std::string bytes = kit::WriteReadAndRewrite(*m_cutscene, again, folder.Path());
    // The actor's name is stored twice, once as a fixed field of 60 bytes and once as terminated
    // text. The switches take four bytes each.
    const std::string golden =
        kit::CommonChunks("Mimicry", 1.0f, 1.5f, 0) + kit::Chunk("AarN", kit::Field("Hero", 60)) +
        kit::Chunk("Acci", kit::Value<int32_t>(2)) + kit::Chunk("MYcn", kit::Text("Hero")) +
        kit::Chunk("MYsm", kit::Value<int32_t>(0)) + kit::Chunk("MYsj", kit::Value(0.75f)) +
        kit::Chunk("MYal", kit::Value<int32_t>(1)) + kit::Chunk("MYab", kit::Value<int32_t>(0)) +
        kit::Chunk("MYmn", kit::Text("Mimicry_smile_pose")) + kit::Chunk("MYbt", kit::Value(0.25f));
    // The search includes the outer chunk's header and with it the size, so an extra or missing
    // chunk inside would fail as well as a changed value.
    EXPECT_NE(bytes.find(kit::Chunk("AcDt", golden)), std::string::npos) << "the action's chunks, in order";

    ASSERT_EQ(again.GetActions().size(), 1u);
    auto* read = dynamic_cast<CCutsceneActionMimicry*>(again.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->ActorName, "Hero");
    EXPECT_STREQ(read->MimicryName, "Mimicry_smile_pose");
    EXPECT_EQ(read->ConflictChannel, 2);
    EXPECT_EQ(read->Speech_mimicry, 0);
    EXPECT_FLOAT_EQ(read->Speech_jaw_scale, 0.75f);
    EXPECT_EQ(read->Mimicry_animation_loop, 1);
    EXPECT_EQ(read->Mimicry_animation_blend_with_prev, 0);
    EXPECT_FLOAT_EQ(read->Mimicry_animation_blend_time, 0.25f);
    // The length of the animation is not among the chunks above; it was looked up again from the
    // hero's slot while reading.
    EXPECT_FLOAT_EQ(read->MimicryLength, 1.5f);
    EXPECT_EQ(read->Ready, 1);

    // Every cut of the file reads without harm; the names stay terminated.
    kit::ReadEveryFileCut(
        bytes, folder.Path(), 5,
        [](CCutsceneAction& kept)
        {
            auto* mimicry = dynamic_cast<CCutsceneActionMimicry*>(&kept);
            ASSERT_NE(mimicry, nullptr);
            // A length below the size of the field means that a terminating zero lies inside it.
            EXPECT_LT(std::strlen(mimicry->MimicryName), CCutsceneActionMimicry::kMimicryNameSize);
            EXPECT_LT(std::strlen(mimicry->ActorName), size_t(CCutsceneMeshAction::kActorNameSize));
            // Whatever survived the cut is played too, so Begin has to cope with a missing actor
            // or an empty name.
            mimicry->Begin(false);
        });
}

TEST_F(CutsceneActionMimicryTest, ThePropertyListNamesTheCharacterAndTheFace)
{
    // The cutscene schemas are registered before the property lists are built, since the build has
    // to include them.
    RegisterCutsceneSchemas();
    BuildPropertySchemas();
    CCutsceneActionMimicry action(m_cutscene.get());
    EXPECT_EQ(
        cutscenevariables::VariableNames(action),
        (std::vector<std::string>{"StartTime", "Length", "CharacterName", "Mimicry", "Speech_mimicry",
                                  "Speech_jaw_scale", "Mimicry_animation_loop",
                                  "Mimicry_animation_blend_with_prev", "Mimicry_animation_blend_time"}));
    action.SetActorName("Hero");
    // Apart from the name these are the defaults of a new action. "Mimicry" prints as a number
    // because it is a position in the choice list, not the slot's name.
    const std::vector<std::pair<const char*, const char*>> values = {
        {"CharacterName", "Hero"},
        {"Mimicry", "0"},
        {"Speech_mimicry", "1"},
        {"Speech_jaw_scale", "1.000000"},
        {"Mimicry_animation_loop", "0"},
        {"Mimicry_animation_blend_with_prev", "1"},
        {"Mimicry_animation_blend_time", "-1.000000"}};
    for (const auto& [name, text] : values)
        EXPECT_EQ(cutscenevariables::PrintVariable(action, name), text) << name;
}

TEST_F(CutsceneActionMimicryTest, TheEditorChoosesAmongTheCharactersMimicry)
{
    // Speech mimicry leaves out the second pose variants; the prefix is exact.
    CCutsceneActionMimicry* action = AddMimicry("Hero", "");
    // A null answer means there is nothing to report, but the call also changes the action: it
    // fills the choice list and settles the name, position and length checked below.
    EXPECT_EQ(action->CheckTargets(), nullptr);
    // The choices are sorted by name, not in the order SetUp added the slots, where the mouth came
    // after the poses.
    EXPECT_EQ(Choices(), (std::vector<std::string>{"Mimicry_smile_mouth", "Mimicry_smile_pose"}));
    EXPECT_STREQ(action->MimicryName, "Mimicry_smile_mouth") << "an empty name takes the first";
    EXPECT_EQ(action->Mimicry, 0);
    EXPECT_FLOAT_EQ(action->MimicryLength, 0.5f);

    // Without speech mimicry every variant is offered; the chosen name keeps its place.
    action->Speech_mimicry = 0;
    action->UpdateProperties();
    EXPECT_EQ(Choices(),
              (std::vector<std::string>{"Mimicry_smile_mouth", "Mimicry_smile_pose", "Mimicry_smile_pose2"}));
    // The mouth slot is still first in the longer list, so its position does not move.
    EXPECT_EQ(action->Mimicry, 0);

    // A new choice takes its name and, while not looping, its length.
    action->Mimicry = 1;
    action->UpdateProperties();
    EXPECT_STREQ(action->MimicryName, "Mimicry_smile_pose");
    EXPECT_FLOAT_EQ(action->MimicryLength, 1.5f);
    EXPECT_FLOAT_EQ(action->Length, 1.5f);
    // Both lengths follow the choice, so the new length also replaces the saved one.
    EXPECT_FLOAT_EQ(action->SavedLength, 1.5f);

    // While looping the length is the editor's; switching looping off takes the animation's.
    action->Mimicry_animation_loop = 1;
    action->Mimicry = 2;
    action->UpdateProperties();
    EXPECT_STREQ(action->MimicryName, "Mimicry_smile_pose2");
    // The slot just chosen lasts 1.0 s, but a looping animation does not decide the action's
    // length, so the earlier 1.5 stays.
    EXPECT_FLOAT_EQ(action->Length, 1.5f);
    action->Length = 7.0f;
    action->UpdateProperties();
    EXPECT_FLOAT_EQ(action->Length, 7.0f);
    action->Mimicry_animation_loop = 0;
    action->UpdateProperties();
    // The 7 s from the editor give way to the 1.0 s of the slot chosen while looping.
    EXPECT_FLOAT_EQ(action->Length, 1.0f);

    // A name the character lacks is reported and replaced by the first choice.
    std::snprintf(action->MimicryName, sizeof(action->MimicryName), "%s", "Mimicry_sad_pose");
    // The message still holds the rejected name, although the same call has already put the first
    // choice in its place.
    EXPECT_STREQ(action->CheckTargets(), "Mimicry: Character Hero doesn't have mimicry Mimicry_sad_pose");
    EXPECT_STREQ(action->MimicryName, "Mimicry_smile_mouth");

    // A character without mimicry slots.
    CBaseCharacterTemplate* plain = AddCharacterSkeletonTemplate(81, "plain_int");
    // Made from a template of its own, because the hero's template carries the mimicry slots.
    CBaseCharacterObject* extra = MakeCharacter(plain);
    Rename(extra, "Extra");
    CCutsceneActionMimicry bare(m_cutscene.get());
    bare.SetActorName("Extra");
    EXPECT_STREQ(bare.CheckTargets(), "Mimicry:: Character Extra doesn't have mimicry animations");
}
