// The block kinds: the player block locked by PlayerBlock refuses every switch and keeps the
// id asked for as the one PlayerUnBlock returns to; unlocked, only a forced switch leaves
// it; the body is held or let go; the "blck" record.
#include "MovementKindFixture.h"

#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace blockcontrollertest
{
// Notes where the body was put.
class HeldBody : public CPhysicsDoll
{
public:
    // Appends instead of overwriting, so the length of the list tells one hold from two.
    void SetPosition(float x, float y, float z) override { positions.push_back(CVector3(x, y, z)); }
    // The velocity passed in is dropped and only the call is counted, so a test can show that the
    // body was stopped but not with which values.
    void SetVelocity(float, float, float) override { ++stops; }
    std::vector<CVector3> positions;
    int stops = 0;
};
} // namespace blockcontrollertest

// SetUp gives the character all five kinds and makes run the current one, so each test starts from
// a kind that can switch freely. The pointers are the ones character.Add returned; the tests read
// and poke them but never delete them.
class BlockControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        block = character.Add<CPlayerBlockController>();
        stand = character.Add<CBlockController>();
        // Set directly instead of through a switch, so no event is noted before a test begins.
        character.CurrentMovementController = run;
    }

    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CPlayerBlockController* block = nullptr;
    CBlockController* stand = nullptr;
};

// The lock decides here, not the force flag: a forced and an unforced request are both turned
// down, and each overwrites the id to return to.
TEST_F(BlockControllerTest, ALockedBlockRefusesSwitchesAndUnblockTakesTheLastOneAskedFor)
{
    // What PlayerBlock does from run: a forced switch, then the lock with run to return to.
    ASSERT_EQ(run->ChangeMovementController(MM_BLOCK, true), block);
    // Makes run the id to return to. The refused requests below replace it, which is why Unblock
    // ends in walk and not in run.
    block->Lock(MM_RUN);
    block->SetFreeLook(true);
    // Events hands over what was noted since the last call and starts empty again, so the later
    // check for an empty string covers only the refused switches.
    EXPECT_EQ(Events(), "RequestCamera:block ChangeMovementController:block ");

    struct Case
    {
        int32_t id;
        bool force;
    };
    // Sneak is asked for first and walk last, so followId goes run, sneak, walk and the last one
    // wins.
    for (const Case& c : {Case{MM_SNEAK, true}, Case{MM_WALK, false}})
    {
        EXPECT_EQ(block->ChangeMovementController(c.id, c.force), nullptr) << c.id;
        EXPECT_EQ(character.CurrentMovementController, block) << c.id;
        EXPECT_EQ(block->followId, c.id) << c.id << ": remembered";
    }
    EXPECT_EQ(Events(), "") << "a refused switch raises nothing";

    block->Unblock();
    EXPECT_EQ(character.CurrentMovementController, walk);
    // The switch made by Unblock counts as an ordinary one: walk records the block as the kind it
    // came from.
    EXPECT_EQ(walk->previousId, MM_BLOCK);
    EXPECT_EQ(Events(), "RequestCamera:walk ChangeMovementController:walk ");
    // Left through Unblock the block is reset: unlocked, not leavable, back to walk.
    EXPECT_EQ(block->switchLocked, 0);
    EXPECT_EQ(block->canLeave, 0);
    EXPECT_EQ(block->followId, MM_WALK);
    EXPECT_EQ(block->freeLook, 0);
}

// Goes through the character's own calls instead of the controller's, so it also covers how
// PlayerBlock picks the id to return to: the mode that was current, here run.
TEST_F(BlockControllerTest, PlayerBlockTwiceChangesNothingAndRequestsWaitForPlayerUnBlock)
{
    character.PlayerBlock(true);
    ASSERT_EQ(character.CurrentMovementController, block);
    EXPECT_TRUE(character.IsPlayerBlocked());
    EXPECT_EQ(block->followId, MM_RUN);
    EXPECT_EQ(block->freeLook, 1);
    EXPECT_EQ(block->switchLocked, 1);
    // Drops the events of the first block, so the empty string expected below speaks for the
    // second call alone.
    Events();

    // Passes false on purpose: had the second call been carried out, freeLook would drop from 1 to
    // 0 and followId would become the block itself or something else than run.
    character.PlayerBlock(false);
    EXPECT_EQ(block->followId, MM_RUN) << "the second block changes nothing";
    EXPECT_EQ(block->freeLook, 1);
    EXPECT_EQ(Events(), "");

    character.RequestSneakMode();
    EXPECT_EQ(character.CurrentMovementController, block) << "refused while blocked";
    EXPECT_EQ(block->followId, MM_SNEAK);

    // Returns to sneak, the mode refused a moment ago, and not to run, where the block began.
    character.PlayerUnBlock();
    EXPECT_EQ(character.CurrentMovementController, sneak);
    EXPECT_FALSE(character.IsPlayerBlocked());
    character.PlayerUnBlock();
    EXPECT_EQ(character.CurrentMovementController, sneak) << "nothing happens while not blocked";
}

// Neither block is locked here, so the force flag alone decides. Both kinds go through the same
// steps, as they must behave alike in this.
TEST_F(BlockControllerTest, AnUnlockedBlockIsLeftOnlyByAForcedSwitch)
{
    for (CMovementController* kind :
         {static_cast<CMovementController*>(block), static_cast<CMovementController*>(stand)})
    {
        // The pass before ended in walk, so run is put back by hand before the next kind is
        // entered.
        character.CurrentMovementController = run;
        ASSERT_EQ(run->ChangeMovementController(kind->id, true), kind);
        EXPECT_EQ(kind->ChangeMovementController(MM_WALK, false), nullptr) << kind->id;
        EXPECT_EQ(kind->ChangeMovementController(MM_WALK, true), walk) << kind->id;
        EXPECT_EQ(kind->canLeave, 0) << kind->id << ": reset on leaving";
    }
    // The standing block leaves the way the player block's Unblock does.
    character.CurrentMovementController = stand;
    // Written by hand because no Lock call has set it; Unblock reads it for the switch and then
    // the reset puts walk back.
    stand->followId = MM_SNEAK;
    stand->Unblock();
    EXPECT_EQ(character.CurrentMovementController, sneak);
    EXPECT_EQ(stand->followId, MM_WALK);
    EXPECT_EQ(stand->canLeave, 0);
}

TEST_F(BlockControllerTest, BothBlocksFollowTheDirectionAndPlayNothing)
{
    // Taken before the loop, so that only animations started by the two blocks would change the
    // count.
    const size_t starts = character.started.size();
    for (CMovementController* kind :
         {static_cast<CMovementController*>(block), static_cast<CMovementController*>(stand)})
    {
        // Cleared first, so the 5 found afterwards must come from this HandleInput call.
        kind->directionKind = 0;
        EXPECT_TRUE(kind->HandleInput(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT)) << kind->id;
        EXPECT_EQ(kind->directionKind, 5) << kind->id;
        EXPECT_FLOAT_EQ(kind->UpdateAnimation(), 0.0f) << kind->id;
    }
    EXPECT_EQ(character.started.size(), starts);
    EXPECT_EQ(Events(), "") << "no player action from a block";
    EXPECT_EQ(block->fasterId, 0);
    EXPECT_EQ(block->slowerId, 0);
    EXPECT_STREQ(block->name, "block");
    EXPECT_STREQ(stand->name, "block");
}

TEST_F(BlockControllerTest, TheBodyIsHeldInPlaceUnlessThePlayerMayLookAround)
{
    auto* body = new blockcontrollertest::HeldBody();
    character.physicsDoll = body;
    // The y of 2 expected from the held body below is the one given here.
    character.FallStart = CVector3(1.0f, 2.0f, 3.0f);
    character.BodyTargetVelocity = CVector3(4.0f, 0.0f, 0.0f);
    // Set beforehand so that the second Move can show that letting go clears it.
    character.MotionFlags = CBaseCharacterObject::kStopped;

    block->freeLook = 0;
    block->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(gMovementPhysicsState.bodyMode, 2);
    ASSERT_EQ(body->positions.size(), 1u);
    EXPECT_FLOAT_EQ(body->positions[0].y, 2.0f) << "held where it was";
    EXPECT_EQ(body->stops, 1);
    EXPECT_FLOAT_EQ(character.BodyTargetVelocity.x, 0.0f);

    // The same call with free look on: the list of positions stays at one entry, so the body is no
    // longer put back.
    block->freeLook = 1;
    block->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(gMovementPhysicsState.bodyMode, 0);
    EXPECT_EQ(character.MotionFlags & CBaseCharacterObject::kStopped, 0);
    EXPECT_EQ(body->positions.size(), 1u) << "let go";

    // Detached before the delete, so the character isn't left with a dangling pointer when the
    // fixture is torn down.
    character.physicsDoll = nullptr;
    delete body;
}

TEST_F(BlockControllerTest, TheBlockRecordHoldsFreeLookAfterTheCommonChunks)
{
    block->freeLook = 1;
    std::vector<uint8_t> bytes = Save(*block);
    const char tag[] = "blck";
    const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(at, bytes.end());
    const auto common = std::search(bytes.begin(), bytes.end(), "$phs", "$phs" + 4);
    EXPECT_LT(common, at) << "after the common chunks";
    // Nine bytes are the tag (4), the payload length (4) and one byte of payload, so nothing may
    // follow this chunk.
    ASSERT_EQ(bytes.end() - at, 9);
    // The first four bytes are the length 1 in little-endian order, the last one is freeLook.
    EXPECT_EQ(std::vector<uint8_t>(at + 4, bytes.end()), (std::vector<uint8_t>{1, 0, 0, 0, 1}));

    CPlayerBlockController loaded(&character);
    Load(loaded, bytes);
    EXPECT_EQ(loaded.freeLook, 1);

    // The standing block writes the common chunks only.
    std::vector<uint8_t> standing = Save(*stand);
    EXPECT_EQ(std::search(standing.begin(), standing.end(), tag, tag + 4), standing.end());
}
