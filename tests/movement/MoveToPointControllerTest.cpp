// The walk to a point: arrival on the first frame, the walk that gets nowhere ending after
// 0.25 s, the 5 s limit, the gait's animation, a walk loaded from a savegame calling no
// function, refused follow-ups returning to the basic movement, the input lock released
// however the walk ends, and the saved chunks.
#include "SpecialMovementFixture.h"

#include "core/Console.h"

#include <string>

// These tests run the walk frame by frame against a clock they set themselves, and read the lock
// calls in game.locks, the animations in character.played and the script calls from Events().
class MoveToPointControllerTest : public SpecialMovementFixture
{
protected:
    void SetUp() override
    {
        SpecialMovementFixture::SetUp();
        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        block = character.Add<CPlayerBlockController>();
        mover = character.Add<CMoveToPointController>();
        // The walk controller is current when a walk to a point starts, which makes it the one to
        // return to when a follow-up is refused.
        character.CurrentMovementController = walk;
        // Animation lengths in seconds by kind: 1, 9 and 73 are the ones the walk, run and sneak
        // gaits play.
        character.lengths = {{1, 1.2f}, {9, 0.7f}, {73, 1.5f}};
    }

    // The script method: to the point in the gait, then to the follow-up.
    void WalkTo(const CVector3& point, int32_t mode, int32_t followUp, const char* callback)
    {
        character.PlayerMoveToPoint(point, mode, followUp, callback);
        ASSERT_EQ(character.CurrentMovementController, mover);
        // The traces of the switch are dropped, but game.locks is kept, so the lock taken at the
        // start still counts in the tests.
        Events();
        character.played.clear();
    }

    // One frame of player control: the input, then the move step.
    void Frame()
    {
        CMovementController* current = character.CurrentMovementController;
        // HandleInput can end the walk and switch controllers. The move step then has to be
        // skipped, or it would run on a controller that has just been left.
        if (current->HandleInput(0) && character.CurrentMovementController == current)
            current->Move(CVector3());
    }

    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CPlayerBlockController* block = nullptr;
    CMoveToPointController* mover = nullptr;
};

TEST_F(MoveToPointControllerTest, ATargetCloserThan3IsReachedOnTheFirstFrame)
{
    WalkTo(CVector3(0.0f, 0.0f, 2.5f), MM_WALK, MM_BLOCK, "Arrived");
    EXPECT_EQ(mover->pending, 1);
    Frame();
    // The function gets 1 for a point reached and 0 for one not reached, and is called before the
    // switch to the follow-up.
    EXPECT_EQ(Events(), "Arrived:1 RequestCamera:block ChangeMovementController:block ");
    EXPECT_EQ(character.CurrentMovementController, block);
    EXPECT_EQ(game.locks, (std::vector<bool>{true, false})) << "locked for the walk, unlocked at its end";
    EXPECT_FALSE(game.inputLocked);
    EXPECT_EQ(mover->GetArrivalCallback(), nullptr) << "reset";
    EXPECT_EQ(mover->phase, 0);
    EXPECT_EQ(mover->pending, 1);
}

TEST_F(MoveToPointControllerTest, TenUnitsAwayWithoutSpeedTheWalkEndsAfterAQuarterSecondUnreached)
{
    WalkTo(CVector3(0.0f, 0.0f, 10.0f), MM_WALK, MM_BLOCK, "Arrived");
    Frame();
    EXPECT_EQ(mover->phase, 1);
    EXPECT_TRUE(game.inputLocked);
    EXPECT_FLOAT_EQ(mover->distance, 10.0f);
    // The direction has unit length: (0, 0, 10) over a distance of 10.
    EXPECT_FLOAT_EQ(mover->direction.z, 1.0f);
    EXPECT_EQ(mover->walkStart, Now());
    EXPECT_EQ(character.played[0].kind, 1) << "Walk-F";
    EXPECT_EQ(character.played[0].mask, CBaseCharacterObject::kLowerBodyMask);
    SetNow(10.2);
    Frame();
    EXPECT_EQ(mover->phase, 1) << "0.2 s without speed";
    EXPECT_EQ(Events(), "");
    // The quarter second is inclusive: the walk started at 10.0, and exactly 0.25 s later it
    // counts as stuck.
    SetNow(10.25);
    Frame();
    EXPECT_EQ(mover->phase, 2) << "a quarter second without speed";
    // Giving up takes two frames: one sets phase 2, and the next calls the function and switches.
    Frame();
    // An unreached point leads to the controller of the gait, here walk, and not to the block
    // follow-up.
    EXPECT_EQ(Events(), "Arrived:0 RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(character.CurrentMovementController, walk) << "to modeId";
    EXPECT_FALSE(game.inputLocked);
}

TEST_F(MoveToPointControllerTest, APlayerMovingFastWalksOnUntilFiveSeconds)
{
    WalkTo(CVector3(0.0f, 0.0f, 100.0f), MM_RUN, MM_BLOCK, nullptr);
    // The walk reads the player's speed from this vector, so setting it stands in for real
    // movement.
    gMovementPhysicsState.reserved228[0] = CVector3(5.0f, 0.0f, 4.5f);
    Frame();
    // Steps of 0.5 are exact in floating point, so the last frame falls on 15.0 exactly. Five full
    // seconds still walk on, and only 15.01 is over the limit.
    for (double t = 10.5; t <= 15.0; t += 0.5)
    {
        SetNow(t);
        Frame();
        ASSERT_EQ(mover->phase, 1) << t;
    }
    EXPECT_EQ(character.played.back().kind, 9) << "Run-F";
    SetNow(15.01);
    Frame();
    EXPECT_EQ(mover->phase, 2);
    Frame();
    EXPECT_EQ(character.CurrentMovementController, run);
    EXPECT_EQ(Events(), "RequestCamera:run ChangeMovementController:run ") << "no function: only the switch";

    // Slow after being fast: the quarter second counts from the last fast frame.
    gMovementPhysicsState.reserved228[0] = CVector3(6.0f, 0.0f, 3.0f);
    // The walk has ended, so its times are set by hand and IsStillMoving is asked directly. A
    // fresh walkStart keeps the 5 s limit out of the result.
    mover->walkStart = Now();
    mover->stuckSince = CGameTime::ZERO;
    EXPECT_TRUE(mover->IsStillMoving());
    // This speed, about 6.08 long, counts as slow, while the one before, about 6.71, counted as
    // fast.
    gMovementPhysicsState.reserved228[0] = CVector3(6.0f, 0.0f, 1.0f);
    SetNow(Now().tonumber() + 0.2);
    EXPECT_TRUE(mover->IsStillMoving());
    // Now 0.25 s have passed since the last fast call, which is enough to count as stuck.
    SetNow(Now().tonumber() + 0.05);
    EXPECT_FALSE(mover->IsStillMoving());
    // The physics state is global, so the speed is put back to zero at the end.
    gMovementPhysicsState.reserved228[0] = CVector3();
}

TEST_F(MoveToPointControllerTest, AfterLoadingMidWalkNoFunctionIsCalled)
{
    WalkTo(CVector3(0.0f, 0.0f, 10.0f), MM_SNEAK, MM_RUN, "Arrived");
    Frame();
    ASSERT_EQ(mover->phase, 1);
    std::vector<uint8_t> bytes = Save(*mover);

    Character other;
    other.Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
    other.SetID(8);
    auto* otherSneak = other.Add<CSneakController>();
    other.Add<CRunController>();
    auto* loaded = other.Add<CMoveToPointController>();
    // A function is set before loading, so the null checked below shows that Load cleared it.
    loaded->SetArrivalCallback("Arrived");
    other.CurrentMovementController = loaded;
    Load(*loaded, bytes);
    EXPECT_EQ(loaded->GetArrivalCallback(), nullptr);
    EXPECT_EQ(loaded->modeId, MM_SNEAK);
    EXPECT_EQ(loaded->arrivedId, MM_RUN);
    EXPECT_FLOAT_EQ(loaded->target.z, 10.0f);
    EXPECT_EQ(loaded->phase, 1);
    EXPECT_TRUE(loaded->HoldsInputLock()) << "the walk under way holds the lock";

    Events();
    game.locks.clear();
    // One second is well past the quarter second without speed: the first call marks the walk as
    // ended and the second HandleInput makes the switch.
    SetNow(11.0);
    if (loaded->HandleInput(0))
        loaded->Move(CVector3());
    loaded->HandleInput(0);
    EXPECT_EQ(other.CurrentMovementController, otherSneak);
    EXPECT_EQ(Events(), "RequestCamera:sneak ChangeMovementController:sneak ") << "no Arrived";
    // One unlock and no new lock: the loaded walk takes over the lock and gives it back.
    EXPECT_EQ(game.locks, std::vector<bool>{false});
}

TEST_F(MoveToPointControllerTest, RefusedFollowUpsReturnToTheBasicMovementWithALoggedLine)
{
    // One walk whose follow-up is refused; animation is the kind its gait has to play first.
    struct Case
    {
        const char* what;
        CVector3 point;
        int32_t mode;
        int32_t followUp;
        int32_t animation;
    };
    // The tunnel walks: in, with the current kind's gait and follow-up 14; out, sneaking in
    // the tunnel (16) with follow-up 15. Neither controller exists.
    const Case cases[] = {
        {"reached, follow-up 14", CVector3(0.0f, 0.0f, 1.0f), MM_WALK, MM_TUNEL_JUMP_IN, 1},
        {"reached, follow-up 15", CVector3(1.0f, 0.0f, 0.0f), MM_SNEAK_TUNEL, MM_TUNEL_JUMP_OUT, 73},
        {"not reached, gait 16", CVector3(0.0f, 0.0f, 20.0f), MM_SNEAK_TUNEL, MM_TUNEL_JUMP_OUT, 73},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        character.CurrentMovementController = walk;
        WalkTo(c.point, c.mode, c.followUp, nullptr);
        console.TakeLines();
        game.locks.clear();
        Frame();
        // A point in reach ends on the first frame, and the later ones run on the walk controller.
        // The far point needs all three: start, give up after 0.3 s, switch.
        SetNow(Now().tonumber() + 0.3);
        Frame();
        Frame();
        EXPECT_EQ(character.CurrentMovementController, walk) << "back where the walk started";
        EXPECT_EQ(character.played.front().kind, c.animation);
        EXPECT_EQ(game.locks, (std::vector<bool>{true, false}));
        bool logged = false;
        for (const ConsoleLine& line : console.TakeLines())
            logged = logged || line.text.find("refused after the walk to a point") != std::string::npos;
        EXPECT_TRUE(logged);
        Frame();
        // The count is still the lock and unlock from the walk itself, so a refused follow-up is
        // not tried again on later frames.
        EXPECT_EQ(game.locks.size(), 2u) << "no lock toggling afterwards";
        SetNow(Now().tonumber() + 1.0);
    }
}

TEST_F(MoveToPointControllerTest, LeavingBeforeTheEndReleasesTheInputLockItTook)
{
    WalkTo(CVector3(0.0f, 0.0f, 10.0f), MM_WALK, MM_BLOCK, "Arrived");
    Frame();
    ASSERT_TRUE(game.inputLocked);
    character.PlayerBlock(false);
    EXPECT_EQ(character.CurrentMovementController, block);
    EXPECT_FALSE(game.inputLocked) << "a block cuts the walk short";
    EXPECT_FALSE(mover->HoldsInputLock());
    Events();

    // The block refuses to be left while this is set, so it is cleared before the second walk.
    block->switchLocked = 0;
    character.CurrentMovementController = walk;
    WalkTo(CVector3(0.0f, 0.0f, 10.0f), MM_WALK, MM_BLOCK, nullptr);
    Frame();
    ASSERT_TRUE(game.inputLocked);
    mover->Reset();
    EXPECT_FALSE(game.inputLocked) << "a reset releases it too";

    // A lock this controller did not take is left alone.
    game.locks.clear();
    // The reset above already gave the lock back, so neither call may unlock again: the input
    // could be locked by someone else.
    mover->OnLeave();
    mover->Reset();
    EXPECT_TRUE(game.locks.empty());
}

TEST_F(MoveToPointControllerTest, TheSavedChunksHoldTheRecordWithAnEmptyCallbackSlotAndTheIds)
{
    mover->SetArrivalCallback("Arrived");
    mover->pending = 0;
    mover->distance = 12.5f;
    mover->target = CVector3(1.0f, 2.0f, 3.0f);
    mover->direction = CVector3(0.0f, 0.0f, 1.0f);
    mover->stuckSince = CGameTime(2.0);
    mover->walkStart = CGameTime(1.0);
    mover->modeId = MM_SNEAK;
    mover->arrivedId = MM_RUN;
    std::vector<uint8_t> bytes = Save(*mover);
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(record.size(), 56u);
    EXPECT_EQ(LeInt(record, 0), 0);
    // A function was set above, yet the slot is written as zero, so no memory address gets into
    // the savegame.
    EXPECT_EQ(LeInt(record, 4), 0) << "the old pointer slot";
    EXPECT_EQ(record[8], 0);
    EXPECT_EQ(record[9] | record[10] | record[11], 0) << "padding";
    EXPECT_FLOAT_EQ(LeFloat(record, 12), 12.5f);
    EXPECT_FLOAT_EQ(LeFloat(record, 16), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 24), 3.0f);
    // The direction starts at 28, after the target, which puts its z at 36.
    EXPECT_FLOAT_EQ(LeFloat(record, 36), 1.0f);
    EXPECT_EQ(LeTicks(record, 40), CGameTime(2.0).GetTicks());
    EXPECT_EQ(LeTicks(record, 48), CGameTime(1.0).GetTicks());
    const std::vector<uint8_t> mode = ChunkPayload(bytes, "mmod");
    const std::vector<uint8_t> arrived = ChunkPayload(bytes, "nmod");
    const std::vector<uint8_t> script = ChunkPayload(bytes, "$sch");
    ASSERT_EQ(mode.size(), 4u);
    ASSERT_EQ(arrived.size(), 4u);
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(LeInt(mode, 0), MM_SNEAK);
    EXPECT_EQ(LeInt(arrived, 0), MM_RUN);
    EXPECT_EQ(LeInt(script, 0), -1) << "no script object";
    const auto own = std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4);
    const auto modeAt = std::search(bytes.begin(), bytes.end(), "mmod", "mmod" + 4);
    const auto arrivedAt = std::search(bytes.begin(), bytes.end(), "nmod", "nmod" + 4);
    const auto scriptAt = std::search(bytes.begin(), bytes.end(), "$sch", "$sch" + 4);
    // The order is fixed as well: the record, the gait, the follow-up, then the script object.
    EXPECT_LT(own, modeAt);
    EXPECT_LT(modeAt, arrivedAt);
    EXPECT_LT(arrivedAt, scriptAt);
}

TEST_F(MoveToPointControllerTest, TheKindStartsLockedToForcedSwitchesWithItsDefaults)
{
    EXPECT_STREQ(mover->name, "movetopoint");
    EXPECT_EQ(mover->canLeave, 0);
    EXPECT_EQ(mover->modeId, MM_WALK);
    EXPECT_EQ(mover->pending, 1);
    // The default distance is far above the arrival limit of 3, so a walk that has not measured
    // yet does not look arrived.
    EXPECT_FLOAT_EQ(mover->distance, 5000.0f);
    // Entering needs no force; only leaving does, because canLeave is 0.
    EXPECT_EQ(walk->ChangeMovementController(MM_TOPOINT, false), mover);
    EXPECT_EQ(mover->ChangeMovementController(MM_WALK, false), nullptr) << "only a forced switch leaves it";
    EXPECT_TRUE(character.IsPlayerMoving());
}
