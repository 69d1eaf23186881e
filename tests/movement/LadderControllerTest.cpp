// The ladder and the ladder jump: entering from below and from above against the ladder's
// markers and the free-space probe, the climbing cycles, the way up, the exits, the block
// after leaving, the jump off with the controller used before the ladder, and the saved
// records byte by byte.
#include "SpecialMovementFixture.h"

#include "mesh/SceneCharacters.h"
#include "scene/FixedChunk.h"
#include "world/CollisionQuery.h"

#include <cmath>

namespace laddercontrollertest
{
// NameLadders() is called from Lua with nothing but the state, so the objects it needs are passed
// through these globals. A test must fill them before the entry frame, which is when the script
// runs. They own nothing.
CBaseCharacterObject* gClimber = nullptr;
CMeshObject* gTop = nullptr;
CMeshObject* gBottom = nullptr;
// The ladder's script names the ladders bounding the climb, the top without exit.
int NameLadders(lua_State*)
{
    // The third argument comes back as noTopExit = 1 on the ladder controller.
    gClimber->SetTopAndBottomLadder(gTop, gBottom, true);
    return 0;
}
} // namespace laddercontrollertest

// Runs the ladder and ladder jump controllers on a character that stands in front of a ladder of
// two markers. The tests call HandleInput() and Move() directly, since the two share the work: in
// the climb and in the jump off, Move() finds that a stage is over and sets the phase, and the
// next HandleInput() acts on it. Enter() takes the entry frame and Climb() goes on to phase 1.
// Both leave an event log that holds just what the test itself causes.
class LadderControllerTest : public SpecialMovementFixture
{
protected:
    // The base class goes first because the character, manager and Lua state used here come from
    // it. The character is registered with the manager and the ladder linked, so TearDown() has to
    // undo both.
    void SetUp() override
    {
        SpecialMovementFixture::SetUp();
        walk = character.Add<CWalkController>();
        ladder = character.Add<CLadderController>();
        ladderJump = character.Add<CLadderJumpController>();
        fall = character.Add<CFallController>();
        character.CurrentMovementController = walk;
        AddToPlayerCharactersList(manager, &character);
        // A ladder 4 units ahead of the character: marker 9 at its foot, 10 at its top,
        // both facing the character.
        ladderObject = MakeLadder(20, {{9, CVector3(0.0f, 0.0f, 4.0f)}, {10, CVector3(0.0f, 50.0f, 4.0f)}});
        // Animation lengths in seconds by kind: 94 and 95 step on from below and above, 92 and 178
        // climb up, 93 and 179 climb down, 96 and 97 step off, 98 jumps off. The idles 91 and 180
        // have no entry. The times the tests wait are chosen just past these lengths.
        character.lengths = {{94, 0.5f},  {95, 0.6f}, {92, 0.4f}, {178, 0.4f}, {93, 0.4f},
                             {179, 0.4f}, {96, 0.3f}, {97, 0.7f}, {98, 0.8f}};
    }

    void TearDown() override
    {
        // Undone before the base class tears down the manager and the scene. The ladder object
        // itself is freed later, with the fixture's members, and must be unlinked by then.
        RemoveFromPlayerCharactersList(manager, &character);
        Unlink(ladderObject.get());
        SpecialMovementFixture::TearDown();
    }

    // Switches from walk to the ladder (as the contact does) and takes the entry frame.
    void Enter()
    {
        // A failed ASSERT in a helper returns from the helper only, and the test that called it
        // goes on. The ladder object is set after the switch and on each entry anew, because
        // leaving the ladder clears it.
        ASSERT_EQ(walk->ChangeMovementController(MM_CLIMB, true), ladder);
        ladder->SetLadderObject(ladderObject.get());
        Events();
        EXPECT_TRUE(ladder->HandleInput(0));
    }

    // On the ladder, climbing (phase 1).
    void Climb()
    {
        Enter();
        // One second is longer than either step-in animation (0.5 s and 0.6 s), so the next frame
        // ends the step-in whichever way the ladder was entered.
        SetNow(Now().tonumber() + 1.0);
        ladder->HandleInput(0);
        ASSERT_EQ(ladder->phase, 1);
        character.played.clear();
        Events();
    }

    CWalkController* walk = nullptr;
    CLadderController* ladder = nullptr;
    CLadderJumpController* ladderJump = nullptr;
    CFallController* fall = nullptr;
    std::unique_ptr<CMeshObject> ladderObject;
};

TEST_F(LadderControllerTest, EnteringFromBelowStepsOntoTheFootWithTheEventsAt0)
{
    Enter();
    EXPECT_EQ(ladder->entryKind, MM_CLIMB_START_DOWN);
    EXPECT_EQ(Events(), "BlockInventory:nil RequestLaddersInfo:owner OnStartLadderController:0 "
                        "OnPlayerAction:LadderIn HideWeapon:nil ");
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{94}) << "Ladder-Step-In-Down";
    EXPECT_EQ(character.played[0].mask, CBaseCharacterObject::kLowerBodyMask);
    EXPECT_EQ(character.played[0].flags, 0x20002u);
    EXPECT_EQ(character.aiming, std::vector<std::string>{"/0.10"}) << "the blended animation with no name";
    EXPECT_EQ(ladder->canLeave, 0);
    EXPECT_EQ(ladder->ready, 0);
    EXPECT_EQ(ladder->phaseEnd, Now() + 0.5f);
    // The ladder faces the character (180): on it the character faces 0, and it steps to
    // 2.5 units in front of the foot over 0.25 s.
    EXPECT_NEAR(ladder->ladderYaw, 0.0f, 1e-3f);
    // The foot marker is at z = 4 and the character comes from the smaller z, so 2.5 units in
    // front of it is 4 - 2.5 = 1.5. The move takes 0.25 s, half of the step-in animation, and the
    // controller stays in its entry until the animation ends.
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 1.5f, 1e-4f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.y, 0.0f, 1e-4f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, Now() + 0.25f);
    // Row 3 of a frame holds its translation, so m[3][1] is the height: 0 at marker 9 and 50 at
    // marker 10. These two heights bound the climb.
    EXPECT_FLOAT_EQ(ladder->lowerFrame.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(ladder->upperFrame.m[3][1], 50.0f);

    ladder->HandleInput(0);
    EXPECT_EQ(Events(), "") << "still stepping on";
    SetNow(10.5);
    EXPECT_TRUE(ladder->HandleInput(0));
    EXPECT_EQ(Events(), "OnLadderStepIn:0 ");
    EXPECT_EQ(ladder->phase, 1);
}

TEST_F(LadderControllerTest, EnteringFromAboveStepsInWhenTheFreeSpaceProbeAnswersYesWithTheEventsAt1)
{
    struct Probe
    {
        CVector3 point;
        CBaseObject* ignored = nullptr;
        int32_t mask = 0;
    };
    std::vector<Probe> probes;
    bool answer = true;
    // Going by what the test expects, true makes the ladder take the entry from above and false
    // the one from below, whatever the name of the provider suggests. The lambda holds references,
    // so changing answer later works without setting a new provider.
    gPhysicsWorld.SetPointBlockedProvider(
        [&](const CVector3& point, CBaseObject* ignored, int32_t mask)
        {
            probes.push_back({point, ignored, mask});
            return answer;
        });
    // Level with the top marker, where an entry from above comes into question and the probe is
    // asked.
    character.Place(CVector3(0.0f, 50.0f, 0.0f), 0.0f);
    Enter();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].mask, 74);
    EXPECT_EQ(probes[0].ignored, &character);
    const float height = character.GetStandingHeight();
    EXPECT_NEAR(probes[0].point.y, 50.0f - height * 0.5f, 1e-4f) << "lowered by half the height";
    // The top marker is at z = 4, and 4 - 5 = -1. The character itself is ignored by the probe, as
    // its own body may be standing at that point.
    EXPECT_NEAR(probes[0].point.z, -1.0f, 1e-4f) << "5 units out from the top marker";
    EXPECT_EQ(ladder->entryKind, MM_CLIMB_START_UP);
    EXPECT_EQ(Events(), "BlockInventory:nil RequestLaddersInfo:owner OnStartLadderController:1 "
                        "OnPlayerAction:LadderIn HideWeapon:nil ");
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{95}) << "Ladder-Step-In-Up";
    // The character ends one body height below the top marker and, as at the foot, 2.5 units in
    // front of it. HandleInput() has only worked out this target; the move there is started by
    // Move(), which is why stepInMoved is still 0.
    EXPECT_NEAR(ladder->entryTarget.y, 50.0f - height, 1e-3f);
    EXPECT_NEAR(ladder->entryTarget.z, 1.5f, 1e-4f);
    EXPECT_EQ(ladder->stepInMoved, 0);
    // The step-in move starts at its event (0 s into an animation without events).
    ladder->Move(CVector3());
    EXPECT_EQ(ladder->stepInMoved, 1);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.y, 50.0f - height, 1e-3f);
    SetNow(10.65);
    ladder->HandleInput(0);
    EXPECT_EQ(Events(), "OnLadderStepIn:1 ");

    // The same place with the probe answering no: from below after all.
    ladder->ChangeMovementController(MM_WALK, true);
    answer = false;
    // Leaving at 10.65 refuses the ladder until 11.65, so the clock must pass that before Enter()
    // can work again.
    SetNow(12.0);
    Enter();
    EXPECT_EQ(ladder->entryKind, MM_CLIMB_START_DOWN);
    EXPECT_EQ(probes.size(), 2u);
    EXPECT_EQ(Events(), "BlockInventory:nil RequestLaddersInfo:owner OnStartLadderController:0 "
                        "OnPlayerAction:LadderIn HideWeapon:nil ");
}

TEST_F(LadderControllerTest, TheLaddersScriptNamesTheLaddersThatBoundTheClimb)
{
    auto bottom = MakeLadder(21, {{9, CVector3(0.0f, -20.0f, 4.0f)}});
    auto top = MakeLadder(22, {{10, CVector3(0.0f, 80.0f, 4.0f)}});
    laddercontrollertest::gClimber = &character;
    laddercontrollertest::gTop = top.get();
    laddercontrollertest::gBottom = bottom.get();
    lua_register(L(), "NameLadders", &laddercontrollertest::NameLadders);
    // Replaces the script function that the entry frame calls as RequestLaddersInfo. The C
    // function and the globals must be in place by then. The call reaches SetTopAndBottomLadder()
    // while the entry is still being set up, early enough for the frames to be taken from the
    // named ladders.
    Run("function CBaseObject:RequestLaddersInfo(who) NameLadders() end");
    Enter();
    EXPECT_EQ(ladder->topLadder.GetTarget(), top.get());
    EXPECT_EQ(ladder->noTopExit, 1);
    // The ladder's own markers are at 0 and 50. With the neighbours named, the climb spans -20 to
    // 80 over three objects.
    EXPECT_FLOAT_EQ(ladder->lowerFrame.m[3][1], -20.0f) << "the bottom ladder's marker 9";
    EXPECT_FLOAT_EQ(ladder->upperFrame.m[3][1], 80.0f) << "the top ladder's marker 10";
    Unlink(bottom.get());
    Unlink(top.get());
}

TEST_F(LadderControllerTest, WithoutLadderObjectsTheMarkersReadAsTheDefaultFrame)
{
    // Enter() is not used here: it would set the normal ladder object, and this test needs the
    // controller without one.
    ASSERT_EQ(walk->ChangeMovementController(MM_CLIMB, true), ladder);
    EXPECT_EQ(ladder->ChooseEntry(), MM_CLIMB_START_DOWN) << "no ladder object";
    auto bare = MakeLadder(23, {});
    ladder->SetLadderObject(bare.get());
    EXPECT_EQ(ladder->ChooseEntry(), MM_CLIMB_START_DOWN);
    // A missing marker gives a frame at height 1000, not an error or the origin. The entry choice
    // then falls back to the one from below.
    EXPECT_FLOAT_EQ(ladder->GetLadderMarker(true).m[3][1], 1000.0f);
    EXPECT_FLOAT_EQ(ladder->GetLadderMarkerB(false).m[3][1], 1000.0f);
    EXPECT_FLOAT_EQ(ladder->lowerFrame.m[3][1], 1000.0f);
    Unlink(bare.get());
}

TEST_F(LadderControllerTest, ClimbingAlternatesTheTwoCyclesAndAnIdleDoesNotChangeWhichComesNext)
{
    Climb();
    struct Step
    {
        int32_t flags;
        int32_t kind;
    };
    // Each step waits for the climbing animation before to end.
    const Step steps[] = {{0x1, 92},        {0x1, 178}, {0, 91},    {0x1, 92},      {0, 180},
                          {0x1 | 0x4, 178}, {0x2, 93},  {0x2, 179}, {0x2 | 0x8, 93}};
    for (const Step& step : steps)
    {
        character.played.clear();
        ladder->HandleInput(step.flags);
        ASSERT_EQ(character.played.size(), 1u) << step.kind;
        EXPECT_EQ(character.played[0].kind, step.kind);
        const bool idle = step.kind == 91 || step.kind == 180;
        EXPECT_EQ(character.played[0].flags, idle ? 0x20003u : 0x20002u) << step.kind;
        // Only a cycle holds back the next animation until its 0.4 s are over. After an idle the
        // clock is not moved, and the next step must start its cycle at once.
        if (!idle)
        {
            EXPECT_FLOAT_EQ(ladder->climbDuration, 0.4f);
            EXPECT_EQ(ladder->climbAnimEnd, Now() + 0.4f);
            character.played.clear();
            ladder->HandleInput(step.flags);
            EXPECT_TRUE(character.played.empty()) << "nothing new while the cycle plays";
            SetNow(Now().tonumber() + 0.45);
        }
    }
    // The last step went down, so the sign is negative. Move() multiplies this speed by the frame
    // time.
    EXPECT_FLOAT_EQ(ladder->climbSpeed, -20.0f) << "down at the template's default speed";
}

TEST_F(LadderControllerTest, TheWayUpIsTheFreeWayAnswerAndEveryOtherDirectionMoves)
{
    Climb();
    // Move() covers speed times this elapsed time, so 0.1 s at 20 units a second gives a step of 2
    // units.
    gFrameClock.CurrentFrameElapsedTime = 0.1f;
    struct Asked
    {
        CVector3 from;
        CVector3 to;
        float radius;
        int32_t flags;
    };
    std::vector<Asked> asked;
    bool free = false;
    gPhysicsWorld.SetFreeWayProvider(
        [&](const CVector3& from, const CVector3& to, float radius, float, const CCollisionQuery& query)
        {
            asked.push_back({from, to, radius, query.flags});
            return free;
        });
    // FallStart is where these checks read the body's position. It starts at 0, so the distance
    // climbed can be read from y directly.
    character.FallStart = CVector3(0.0f, 0.0f, 0.0f);
    ladder->HandleInput(0x1);
    ladder->Move(CVector3());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0].from.y, 5.0f, 1e-4f);
    EXPECT_NEAR(asked[0].to.y, 20.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(asked[0].from.z), 3.0f, 1e-4f) << "3 units along the ladder's yaw";
    EXPECT_FLOAT_EQ(asked[0].radius, 3.0f);
    EXPECT_EQ(asked[0].flags, 202);
    EXPECT_FLOAT_EQ(character.FallStart.y, 0.0f) << "blocked above: the body stays";
    EXPECT_EQ(gMovementPhysicsState.bodyMode, 2);

    free = true;
    // The same climbing cycle goes on without another HandleInput(). The provider is asked again
    // on each Move() upwards, so a way that becomes free is used on the next frame.
    ladder->Move(CVector3());
    EXPECT_NEAR(character.FallStart.y, 2.0f, 1e-3f) << "20 units a second for 0.1 s";
    EXPECT_EQ(ladder->phase, 1) << "far from both ends";

    // The upward cycle of 0.4 s has to be over before the down key can start one of its own.
    SetNow(Now().tonumber() + 0.45);
    gFrameClock.CurrentFrameElapsedTime = 0.1f;
    ladder->HandleInput(0x2);
    ladder->Move(CVector3());
    EXPECT_EQ(asked.size(), 2u) << "only the way up is probed";
    // From 2 the body goes down by 20 * 0.1 = 2, back to 0, even though the ask count shows that
    // no probe was made.
    EXPECT_NEAR(character.FallStart.y, 0.0f, 1e-3f);
}

TEST_F(LadderControllerTest, AtTheTopTheClimbLeavesUpOrWithNoTopExitAtTheSide)
{
    gPhysicsWorld.SetFreeWayProvider(
        [](const CVector3&, const CVector3&, float, float, const CCollisionQuery&) { return true; });
    for (bool noExit : {false, true})
    {
        SCOPED_TRACE(noExit ? "no top exit" : "top exit");
        character.Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
        Climb();
        // Set after Climb(), directly on the field, in place of the script call that names the
        // ladders during the entry.
        ladder->noTopExit = noExit ? 1 : 0;
        // 10 units below the upper marker at 50 already counts as the top, so the next Move()
        // upwards ends the climb.
        character.Place(CVector3(0.0f, 40.0f, 2.0f), 0.0f);
        ladder->HandleInput(0x1);
        ladder->Move(CVector3());
        EXPECT_EQ(ladder->phase, 2);
        EXPECT_EQ(ladder->entryKind, noExit ? MM_CLIMB_END_DOWN : MM_CLIMB_END_UP);
        if (noExit)
        {
            // Beside: from where the character is, 5 out along the ladder's yaw, over 0.4 s.
            EXPECT_NEAR(gMovementPhysicsState.moveTarget.y, 40.0f, 1e-3f);
            // The character stands at z = 2, and 2 - 5 = -3. Its height stays at 40, because this
            // exit leads off sideways and not over the edge.
            EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, -3.0f, 1e-3f);
            EXPECT_EQ(gMovementPhysicsState.moveEnd, Now() + 0.4f);
        }
        else
        {
            // Over the top: 5 along the character's facing beyond the upper end.
            EXPECT_NEAR(gMovementPhysicsState.moveTarget.y, 50.0f, 1e-3f);
            // The top marker is at z = 4, and 4 + 5 = 9, on the far side of the ladder and at the
            // height of the marker.
            EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 9.0f, 1e-3f);
        }
        character.played.clear();
        Events();
        // Move() chose the exit (phase 2); this call starts its animation, 96 or 97, and goes to
        // phase 3.
        ladder->HandleInput(0);
        EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{noExit ? 96 : 97});
        EXPECT_EQ(Events(), "OnPlayerAction:LadderOut ");
        EXPECT_EQ(ladder->phase, 3);
        // Longer than both exits, 0.3 s and 0.7 s. The controller hands over on this frame, and
        // HandleInput() reports that with false.
        SetNow(Now().tonumber() + 1.0);
        EXPECT_FALSE(ladder->HandleInput(0));
        ASSERT_EQ(character.CurrentMovementController, walk);
        Events();
        // Past the second in which the ladder refuses a new entry. Without this wait Climb() would
        // fail on the second round.
        SetNow(Now().tonumber() + 2.0);
    }
}

TEST_F(LadderControllerTest, LeavingReturnsToThePreviousControllerAndRefusesTheLadderForOneSecond)
{
    Climb();
    const CGameTime climbed = Now();
    // One unit below the foot marker at 0, so the step down finds the lower end passed.
    character.Place(CVector3(0.0f, -1.0f, 2.0f), 0.0f);
    ladder->HandleInput(0x2);
    ladder->Move(CVector3());
    ASSERT_EQ(ladder->phase, 2) << "below the foot: off at the bottom";
    EXPECT_EQ(ladder->entryKind, MM_CLIMB_END_DOWN);
    EXPECT_GE(gMovementPhysicsState.moveEnd, climbed + 0.1f) << "at least 0.1 s";
    ladder->HandleInput(0);
    // The exit animation 96 lasts 0.3 s, so 0.35 s later the ladder gives control back.
    SetNow(Now().tonumber() + 0.35);
    Events();
    EXPECT_FALSE(ladder->HandleInput(0));
    const CGameTime left = Now();
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(ladder->blockedUntil, left + 1.0f);
    EXPECT_EQ(ladder->ready, 1);
    EXPECT_EQ(ladder->ladderObject.GetTarget(), nullptr) << "leaving resets the ladder";

    SetNow(left.tonumber() + 0.99);
    // The block holds even against a forced switch, and a refused switch leaves no events. It ends
    // at exactly one second: 0.99 s is refused, 1.0 s accepted.
    EXPECT_EQ(walk->ChangeMovementController(MM_CLIMB, true), nullptr);
    EXPECT_EQ(Events(), "");
    SetNow(left.tonumber() + 1.0);
    EXPECT_EQ(walk->ChangeMovementController(MM_CLIMB, true), ladder);
}

TEST_F(LadderControllerTest, TheJumpKeyLeavesForTheLadderJumpWithTheControllerBeforeTheLadder)
{
    Climb();
    // The jump key wins over the up key held with it. The ladder jump takes over the ladder's own
    // previousId; with the ladder's id there, the fall that follows would have no basic kind to
    // return to.
    EXPECT_FALSE(ladder->HandleInput(0x40 | 0x1));
    EXPECT_EQ(character.CurrentMovementController, ladderJump);
    EXPECT_EQ(ladderJump->previousId, MM_WALK) << "the ladder's, not the ladder itself";
    EXPECT_EQ(Events(),
              "UnBlockInventory:nil RequestCamera:ladder_jump ChangeMovementController:ladder_jump ");
    EXPECT_EQ(ladderJump->canLeave, 0);
}

TEST_F(LadderControllerTest, TheLadderJumpPlaysItsAnimationPushesBackAndHandsOverToTheFall)
{
    Climb();
    ladder->HandleInput(0x40);
    ASSERT_EQ(character.CurrentMovementController, ladderJump);
    Events();
    character.played.clear();
    character.Place(CVector3(0.0f, 20.0f, 1.5f), 0.0f);
    // Set on purpose, so that the check after the jump can show the flag being cleared on the way
    // into the fall.
    character.MotionFlags = CBaseCharacterObject::kOnGround;
    EXPECT_TRUE(ladderJump->HandleInput(0));
    EXPECT_EQ(Events(), "BlockInventory:nil ");
    EXPECT_EQ(character.PlayedKinds(), std::vector<int32_t>{98}) << "Ladder-Jump-Out";
    EXPECT_EQ(character.played[0].flags, 0u);
    EXPECT_EQ(ladderJump->animationId, 98);
    EXPECT_EQ(ladderJump->phase, 1);
    EXPECT_EQ(ladderJump->ready, 0);
    EXPECT_EQ(ladderJump->phaseEnd, Now() + 0.8f);
    // Back 2 units from the ladder and up half the body's height.
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, -0.5f, 1e-4f);
    // 2.5 * CollisionHeightTiles is half the body's height, added to the 20 the character stands
    // at. Backwards it goes from z = 1.5 to -0.5.
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.y, 20.0f + 2.5f * character.CollisionHeightTiles, 1e-4f);

    ladderJump->Move(CVector3());
    EXPECT_EQ(ladderJump->phase, 1) << "the animation plays";
    // The animation lasts 0.8 s. Move() notices its end and sets phase 2, but the controller
    // changes only in the HandleInput() that follows, so both calls are needed in this order.
    SetNow(Now().tonumber() + 0.85);
    ladderJump->Move(CVector3());
    EXPECT_EQ(ladderJump->phase, 2);
    ladderJump->HandleInput(0);
    EXPECT_EQ(character.CurrentMovementController, fall);
    EXPECT_EQ(gMovementPhysicsState.collisionMode, 5);
    EXPECT_EQ(character.MotionFlags & CBaseCharacterObject::kOnGround, 0) << "off the ground";
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:Fall ChangeMovementController:Fall ");
    EXPECT_EQ(ladderJump->ready, 1) << "reset";
    EXPECT_EQ(ladderJump->phase, 0);
    // The fall plays the jump's two falling animations and returns to the controller used
    // before the ladder.
    EXPECT_EQ(fall->followId, MM_WALK);
    EXPECT_EQ(fall->stage, 0);
    EXPECT_EQ(fall->animationList.size(), 2u);
    // FindId() separates two kinds of failure: -1 for a name that is registered but not found in
    // the mesh, 0 for a name never registered. The check with "Other" shows that -1 is not simply
    // the answer to an unknown name.
    EXPECT_EQ(fall->nameTable.FindId("Ladder_Jump_Out_idle"), -1) << "registered; the mesh lacks it";
    EXPECT_EQ(fall->nameTable.FindId("Ladder_Jump_Out_end"), -1);
    EXPECT_EQ(fall->nameTable.FindId("Other"), 0) << "not registered";

    // Entered from a kind other than run, walk or sneak, the fall ends in sneak.
    auto* sneak = character.Add<CSneakController>();
    (void)sneak;
    // Puts the jump back directly, without a switch, so that previousId can be chosen freely. The
    // reset left it at phase 0, and the next HandleInput() starts the animation anew; one second
    // then covers its 0.8 s.
    character.CurrentMovementController = ladderJump;
    ladderJump->previousId = MM_WALL_WALK;
    ladderJump->HandleInput(0);
    SetNow(Now().tonumber() + 1.0);
    ladderJump->Move(CVector3());
    ladderJump->HandleInput(0);
    ASSERT_EQ(character.CurrentMovementController, fall);
    EXPECT_EQ(fall->followId, MM_SNEAK);
}

TEST_F(LadderControllerTest, TheLadderRecordIs224BytesAtItsOffsetsAndLoadsBack)
{
    // The values differ from field to field where they can, so a field written at the wrong offset
    // or skipped shows up in the comparison. Three elements of the two frames are set to show the
    // order of rows and columns.
    ladder->heightOffset = 2.0f;
    ladder->stepInEventTime = CGameTime(1.5);
    ladder->entryTarget = CVector3(1.0f, 2.0f, 3.0f);
    ladder->entryKind = MM_CLIMB_START_UP;
    ladder->startYaw = 90.0f;
    ladder->ladderYaw = 270.0f;
    ladder->climbSpeed = -20.0f;
    ladder->climbAnimEnd = CGameTime(3.0);
    ladder->lowerFrame.m[3][1] = 7.0f;
    ladder->upperFrame.m[3][1] = 50.0f;
    ladder->upperFrame.m[0][1] = 0.5f;
    ladder->noTopExit = 1;
    ladder->climbDuration = 0.4f;
    ladder->stepInMoved = 1;
    ladder->ready = 0;
    ladder->climbAlternate = 2;
    ladder->blockedUntil = CGameTime(12.0);
    std::vector<uint8_t> bytes = Save(*ladder);

    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(record.size(), 224u);
    EXPECT_EQ(LeInt(record, 0), 0);
    EXPECT_FLOAT_EQ(LeFloat(record, 4), 2.0f);
    EXPECT_EQ(LeTicks(record, 8), CGameTime(1.5).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(record, 16), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 24), 3.0f);
    // 34 is the number of MM_CLIMB_START_UP as it is stored. Changing the enum's values would
    // change the meaning of saved records.
    EXPECT_EQ(LeInt(record, 28), 34);
    EXPECT_FLOAT_EQ(LeFloat(record, 36), 90.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 40), 270.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 44), -20.0f);
    EXPECT_EQ(LeTicks(record, 48), CGameTime(3.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(record, 56), 1.0f) << "lowerFrame by rows";
    // A frame is 16 floats by rows, so m[3][1] is float 3 * 4 + 1 = 13, at 56 + 52 = 108. The
    // frame takes 64 bytes, which puts the upper one at 120 and the flag after it at 184.
    EXPECT_FLOAT_EQ(LeFloat(record, 56 + 13 * 4), 7.0f) << "its translation y";
    EXPECT_FLOAT_EQ(LeFloat(record, 120 + 1 * 4), 0.5f);
    EXPECT_FLOAT_EQ(LeFloat(record, 120 + 13 * 4), 50.0f);
    EXPECT_EQ(record[184], 1);
    // Joined with OR, the three bytes give 0 only if each of them is 0. The padding brings the
    // float after it to offset 188, a multiple of 4.
    EXPECT_EQ(record[185] | record[186] | record[187], 0) << "padding";
    EXPECT_FLOAT_EQ(LeFloat(record, 188), 0.4f);
    EXPECT_EQ(record[192], 1);
    for (size_t i = 193; i < 208; ++i)
        EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[208], 0);
    EXPECT_EQ(record[209] | record[210] | record[211], 0) << "padding";
    EXPECT_EQ(LeInt(record, 212), 2);
    // The last field: 8 bytes from 216 end the record at 224.
    EXPECT_EQ(LeTicks(record, 216), CGameTime(12.0).GetTicks());
    const auto common = std::search(bytes.begin(), bytes.end(), "mv_C", "mv_C" + 4);
    const auto own = std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4);
    EXPECT_LT(common, own) << "the common chunks first";

    Character other;
    // A controller on a character of its own, so the values checked below can come only from the
    // bytes.
    auto* loaded = other.Add<CLadderController>();
    Load(*loaded, bytes);
    EXPECT_FLOAT_EQ(loaded->heightOffset, 2.0f);
    EXPECT_EQ(loaded->stepInEventTime, CGameTime(1.5));
    EXPECT_FLOAT_EQ(loaded->entryTarget.y, 2.0f);
    EXPECT_EQ(loaded->entryKind, 34);
    EXPECT_FLOAT_EQ(loaded->upperFrame.m[3][1], 50.0f);
    EXPECT_FLOAT_EQ(loaded->upperFrame.m[0][1], 0.5f);
    EXPECT_EQ(loaded->noTopExit, 1);
    EXPECT_EQ(loaded->ready, 0);
    EXPECT_EQ(loaded->climbAlternate, 2);
    EXPECT_EQ(loaded->blockedUntil, CGameTime(12.0));
    EXPECT_EQ(gMovementPhysicsState.collisionMode, -1);
}

TEST_F(LadderControllerTest, AShortLadderRecordIsRefusedAndChangesNothing)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // The qualified call writes the common chunks alone and not the ladder's own, so that a record
    // one byte short of 224 can be added by hand behind them.
    ladder->CMovementController::Serialize();
    uint8_t shortRecord[223] = {};
    // Offset 212 is climbAlternate, and the zero at 208 is ready. If the short record were read,
    // the fields would become 2 and 0; the test sets both to 1 before loading and expects them to
    // stay so.
    shortRecord[212] = 2;
    SerializeFixedChunk(gChunkSaver, "mvM1", shortRecord, 223, "test");
    ASSERT_TRUE(gChunkSaver.Close());
    ladder->climbAlternate = 1;
    ladder->ready = 1;
    Load(*ladder, bytes);
    EXPECT_EQ(ladder->climbAlternate, 1);
    EXPECT_EQ(ladder->ready, 1);
}

TEST_F(LadderControllerTest, TheLadderJumpRecordIs32BytesAtItsOffsetsAndLoadsBack)
{
    ladderJump->ready = 0;
    ladderJump->startEventTime = CGameTime(4.25);
    ladderJump->stopEventTime = CGameTime(5.5);
    std::vector<uint8_t> bytes = Save(*ladderJump);
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    // The fields checked end at 24 + 8 = 32. The flag at 8 is ready, set to 0 because a new
    // controller has 1, and the zeros behind it bring the first time to offset 16.
    ASSERT_EQ(record.size(), 32u);
    EXPECT_EQ(LeInt(record, 0), 0);
    EXPECT_EQ(LeInt(record, 4), 0);
    EXPECT_EQ(record[8], 0);
    for (size_t i = 9; i < 16; ++i)
        EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(LeTicks(record, 16), CGameTime(4.25).GetTicks());
    EXPECT_EQ(LeTicks(record, 24), CGameTime(5.5).GetTicks());

    Character other;
    auto* loaded = other.Add<CLadderJumpController>();
    Load(*loaded, bytes);
    EXPECT_EQ(loaded->ready, 0);
    EXPECT_EQ(loaded->startEventTime, CGameTime(4.25));
    EXPECT_EQ(loaded->stopEventTime, CGameTime(5.5));
}

TEST_F(LadderControllerTest, TheKindsStartWithTheirBaseValues)
{
    // Read before any switch, so these are the values from construction. The ladder may be left
    // until its entry sets canLeave to 0, while the ladder jump starts with 0. climbAlternate 1 is
    // why the first cycle upwards is 92. The names also appear in the events, as in
    // "RequestCamera:ladder_jump".
    EXPECT_STREQ(ladder->name, "Ladder");
    EXPECT_EQ(ladder->locksOnEnter, 1);
    EXPECT_EQ(ladder->canLeave, 1);
    EXPECT_EQ(ladder->requestCamera, 0);
    EXPECT_EQ(ladder->kindMarker, 1);
    EXPECT_EQ(ladder->ready, 1);
    EXPECT_EQ(ladder->climbAlternate, 1);
    EXPECT_STREQ(ladderJump->name, "ladder_jump");
    EXPECT_EQ(ladderJump->canLeave, 0);
    EXPECT_EQ(ladderJump->locksOnEnter, 1);
    EXPECT_EQ(ladderJump->requestCamera, 1);
    EXPECT_EQ(ladderJump->ready, 1);
}
