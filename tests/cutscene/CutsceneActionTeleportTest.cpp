// The teleport action: the actor is placed at its start (also when the action is already
// over), the editor takes the actor's place, the length stays 0, and the place survives
// the file.
#include "CutsceneActorFixture.h"

#include "../characters/CharacterGameHost.h"
#include "core/BoundingBox.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "mesh/SceneCharacters.h"

#include <gtest/gtest.h>

// Drives teleport actions by hand against the scene built by the fixture, then reads the outcome
// from the mesh object, the action's own fields or the calls the host recorded. The link between
// action and actor is a name, so a test sets a name or selects an object before it calls Begin or
// PlaceFromEditor. The fixture pauses the game clock and clears the shared check text before and
// after a test. The class adds no members and gives these tests their suite name.
class CutsceneActionTeleportTest : public CutsceneActorFixture
{
};

TEST_F(CutsceneActionTeleportTest, BeginPlacesTheActorEvenWhenTheActionIsOver)
{
    CMeshObject* crane = Mesh("Crane");
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    teleport.SetActorName("Crane");
    teleport.TeleportPosition = CVector3(4.0f, 5.0f, 6.0f);
    teleport.TeleportRotation = Vector(0.0f, 90.0f, 0.0f, 1.0f);
    for (bool alreadyOver : {false, true})
    {
        SCOPED_TRACE(alreadyOver);
        // Sends the actor back to the origin before each pass. Otherwise the second pass would
        // find it still at (4, 5, 6) from the first and succeed even if Begin(true) moved nothing.
        crane->Teleport3(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), true);
        teleport.Begin(alreadyOver);
        CVector3 position;
        CVector3 rotation;
        crane->GetPositionCopy(position);
        crane->GetRotationCopy(rotation);
        EXPECT_FLOAT_EQ(position.x, 4.0f);
        EXPECT_FLOAT_EQ(position.y, 5.0f);
        EXPECT_FLOAT_EQ(position.z, 6.0f);
        EXPECT_FLOAT_EQ(rotation.y, 90.0f);
    }
    // The test makes no object of this name, so the calls below run without an actor. Nothing is
    // compared; they only have to return.
    teleport.SetActorName("Nobody");
    teleport.Begin(false);
    teleport.Update(1.0f);
    teleport.Finish();
    teleport.ResetTarget();
}

TEST_F(CutsceneActionTeleportTest, TheCharacterFacingBecomesTheRotation)
{
    m_hero->Teleport3(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 45.0f, 0.0f), true);
    // The selection is what leads the action to the hero: no actor name is set before
    // PlaceFromEditor, yet ActorName must hold "Hero" afterwards.
    m_hero->Select(SELMODE_SELECT);
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    // Null is the answer for success; on failure the gathered check text is printed.
    EXPECT_EQ(teleport.PlaceFromEditor(nullptr), nullptr) << CCutsceneAction::GetCheckText();
    EXPECT_STREQ(teleport.ActorName, "Hero");
    EXPECT_FLOAT_EQ(teleport.TeleportPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(teleport.TeleportPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(teleport.TeleportPosition.z, 3.0f);
    CVector3 facing;
    m_hero->GetRotationCopy(facing);
    EXPECT_FLOAT_EQ(teleport.TeleportRotation.y, facing.y);
    EXPECT_FLOAT_EQ(teleport.TeleportRotation.x, 0.0f);
    EXPECT_FLOAT_EQ(teleport.TeleportRotation.w, 1.0f);
}

TEST_F(CutsceneActionTeleportTest, ATeleportHasNoLength)
{
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    EXPECT_FALSE(teleport.HasAdjustableLength());
    teleport.Length = 2.0f;
    // The saved length is changed too, because UpdateProperties puts a fixed length back from it:
    // a plain restore would leave 2 here, while a teleport must end with 0 in both.
    teleport.SavedLength = 2.0f;
    teleport.UpdateProperties();
    EXPECT_EQ(teleport.Length, 0.0f);
    EXPECT_EQ(teleport.SavedLength, 0.0f);
    EXPECT_EQ(teleport.GetKindFlags(), 0x31);
    EXPECT_EQ(teleport.GetConflictCategory(), 1);
}

TEST_F(CutsceneActionTeleportTest, ThePlaceSurvivesTheFileAndTheClone)
{
    CCutscene cutscene(true);
    auto teleport = Make<CCutsceneActionTeleport>("Teleport", cutscene);
    teleport->SetActorName("Crane");
    teleport->StartTime = 3.0f;
    teleport->TeleportPosition = CVector3(-1.0f, 2.5f, 7.0f);
    teleport->TeleportRotation = Vector(10.0f, 20.0f, 30.0f, 1.0f);
    EXPECT_STREQ(teleport->GetDisplayName(), "TELEPORT@ Crane");
    CBoundingBox box;
    teleport->GetBoundingBox(box);
    // The box reaches 5 units from the place: -1 - 5 = -6 on x, and 7 + 5 = 12 on z.
    EXPECT_FLOAT_EQ(box.min.x, -6.0f);
    EXPECT_FLOAT_EQ(box.max.z, 12.0f);

    // CopiesOf takes the action over, so `teleport` is null from here on. The copies belong to the
    // fixture, which frees them in TearDown.
    for (CCutsceneActionTeleport* copy : CopiesOf(std::move(teleport)))
    {
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->ActorName, "Crane");
        EXPECT_EQ(copy->StartTime, 3.0f);
        EXPECT_EQ(copy->TeleportPosition.y, 2.5f);
        EXPECT_EQ(copy->TeleportPosition.z, 7.0f);
        EXPECT_EQ(copy->TeleportRotation.x, 10.0f);
        EXPECT_EQ(copy->TeleportRotation.z, 30.0f);
        EXPECT_EQ(copy->TeleportRotation.w, 1.0f);
    }
}

TEST_F(CutsceneActionTeleportTest, ThePlayerCameraFollowsATeleportedPlayer)
{
    CharacterGameHost host;
    AddToPlayerCharactersList(*gObjectManager, m_hero);
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    teleport.SetActorName("Hero");
    teleport.TeleportPosition = CVector3(8.0f, 0.0f, 8.0f);
    struct Case
    {
        bool freeCamera;
        std::vector<std::string> told;
    };
    const Case cases[] = {{true, {"camera"}}, {false, {}}};
    for (const Case& c : cases)
    {
        host.freeCamera = c.freeCamera;
        // The host's record outlives a pass; without this the "camera" of the first case would
        // still be there when the second expects an empty list.
        host.told.clear();
        teleport.Begin(true);
        EXPECT_EQ(host.told, c.told) << "free camera " << c.freeCamera;
    }
}
