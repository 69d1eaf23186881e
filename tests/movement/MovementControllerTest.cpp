// The movement controller base: the switch between a character's controllers with its
// refusals and script events, the calls into the owner, the common persistence, and the
// shared movement state block.
#include "script/ScriptHostFixture.h"

#include "../characters/CharacterAnimationFixture.h"
#include "../characters/CharacterGameHost.h"
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/ByteOrder.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "movement/PhysicsJoint.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace movementcontrollertest
{
// A character with the controllers a test gives it, sorted by id as the character keeps
// them, and with the aiming calls the idle targeting makes recorded.
class Character : public CBaseCharacterObject
{
public:
    // Builds a controller of the asked kind on this character and hands ownership to
    // MovementControllers; the returned raw pointer is for the test's use and lives as long as the
    // character keeps the controller. The sort moves the unique_ptrs and not the controllers, so
    // pointers returned by earlier calls stay valid, and a test may add kinds in whatever order it
    // likes.
    template <typename Kind> Kind* Add()
    {
        auto made = std::make_unique<Kind>(this);
        // The raw pointer has to be read before the move below, which leaves made empty.
        Kind* kind = made.get();
        MovementControllers.push_back(std::move(made));
        std::sort(MovementControllers.begin(), MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
        return kind;
    }
    // Records the call instead of aiming. std::to_string writes six decimals, so a blend of 0.3
    // becomes "0.300000" and is cut to its first four characters, which gives an entry such as
    // "shoot/0.30".
    void SetTargettingMode(const char* animationName, float blend) override
    {
        aiming.push_back(std::string(animationName) + "/" + std::to_string(blend).substr(0, 4));
    }
    std::vector<std::string> aiming;
};

// Counts its leave, enter and reset calls, and can block its activation.
class Probe : public CMovementController
{
public:
    Probe(CBaseCharacterObject* owner, int32_t kind, const char* kindName)
        : CMovementController(owner, kind, kindName)
    {
    }
    void OnLeave() override { log += "leave" + std::to_string(id) + " "; }
    void OnEnter() override { log += "enter" + std::to_string(id) + " "; }
    // Runs the base reset first, so the probe loses its state as a real controller does, and then
    // logs. In a switch the entry therefore appears between the leave of the old controller and
    // the enter of the new one.
    void Reset() override
    {
        CMovementController::Reset();
        log += "reset" + std::to_string(id) + " ";
    }
    bool IsActivationBlocked() override { return blocked; }
    bool blocked = false;
    // Shared by the probes on purpose: two controllers write into one string, so the order of
    // calls across both can be compared at once. SetUp empties it, because a static outlives the
    // single test.
    static std::string log;
};
std::string Probe::log;
} // namespace movementcontrollertest

using movementcontrollertest::Character;
using movementcontrollertest::Probe;

// Runs a character against a Lua host and a clock that stands still. SetUp replaces the listed
// CBaseObject script methods with closures that append to the Lua global events, and the tests
// read that string through Events(). The timer and gMovementPhysicsState are global, so whatever a
// test changes there has to be put back, either in TearDown or at the end of the test.
class MovementControllerTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // Pause state and time are kept because the timer is shared with other tests. With the
        // clock paused, time moves by SetNow, which lets a test compare exact times such as now +
        // 0.25.
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        gGlobalTimer.SetPauseState(1);
        SetNow(10.0);
        Probe::log.clear();
        // Every event the controllers raise is noted as "name:argument".
        Run("events = '' "
            "local function note(name) return function(self, a) events = events .. name .. ':' .. "
            "tostring(a) .. ' ' end end "
            "for _, n in ipairs({'RequestCamera', 'ChangeMovementController', 'RequestPipeJump', "
            "'OnPlayerAction', "
            "'BlockInventory', 'UnBlockInventory', 'MarkIdleTargeting', 'StopIdleTargeting', "
            "'OnStopTeleportObject', "
            "'SelectTarget_EndSelectPoint', 'SelectTarget_SelectTargetPoint', 'OnHitGround'}) do "
            "CBaseObject[n] = note(n) end");
        character.SetID(7);
    }

    // Puts the globals back before the host goes down. The pipe-jump request is cleared here
    // because a request left set would turn the jumps of a later test into script events.
    void TearDown() override
    {
        gMovementPhysicsState.pipeJumpRequest = 0;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // Returns what was raised since the last call and empties the record in the same Lua chunk,
    // copying before clearing. Calling it without using the result is how a test drops events from
    // its own preparation. A handler called without an argument is noted as "name:nil", since
    // tostring(nil) gives "nil".
    std::string Events()
    {
        Run("e = events events = ''");
        return GlobalText("e");
    }

    // Declared before the character, so the host is built first and destroyed last, and the
    // character finds it in place for its whole life.
    CharacterGameHost game;
    Character character;
    int m_savedPause = 0;
    CGameTime m_savedTime;
};

// Follows one chain of switches, walk to run to walk to jump and back, and checks what moves to
// the new controller, what is wiped from the old one and which script events each step raises.
TEST_F(MovementControllerTest, ASwitchLeavesResetsEntersAndRaisesTheCameraAndChangeEvents)
{
    auto* walk = character.Add<CWalkController>();
    auto* run = character.Add<CRunController>();
    auto* jump = character.Add<CJumpRunController>();
    character.CurrentMovementController = walk;
    // Three values with different fates: the direction kind and the speed ramp are copied to the
    // controller switched to, while subState belongs to walk alone and has to be back at 0 after
    // its reset.
    walk->directionKind = 5;
    walk->speedFader.SetValue(0.75f);
    walk->subState = 3;

    EXPECT_EQ(walk->ChangeMovementController(MM_RUN, false), run);
    EXPECT_EQ(character.CurrentMovementController, run);
    EXPECT_EQ(run->previousId, MM_WALK);
    EXPECT_EQ(run->directionKind, 5) << "the direction carries over";
    EXPECT_FLOAT_EQ(run->speedFader.GetValue(), 0.75f) << "so does the speed ramp";
    EXPECT_EQ(walk->subState, 0) << "the old one is reset";
    EXPECT_FLOAT_EQ(walk->speedFader.GetValue(), 0.0f);
    EXPECT_EQ(Events(), "RequestCamera:run ChangeMovementController:run OnPlayerAction:run ");

    EXPECT_EQ(run->ChangeMovementController(MM_WALK, false), walk);
    EXPECT_EQ(Events(), "RequestCamera:walk ChangeMovementController:walk ")
        << "run to walk is no run action";

    // A jump asks for no camera, is no basic kind and locks itself on entering.
    EXPECT_EQ(walk->ChangeMovementController(MM_JUMP, false), jump);
    EXPECT_EQ(Events(), "ChangeMovementController:jump_run ");
    EXPECT_EQ(jump->canLeave, 0);
    EXPECT_EQ(jump->ChangeMovementController(MM_WALK, false), nullptr)
        << "an unforced switch away is refused";
    EXPECT_EQ(Events(), "");
    EXPECT_EQ(jump->ChangeMovementController(MM_WALK, true), walk) << "a forced one goes through";
    // The previous id is the kind just left, even when that is a jump and no basic kind; code that
    // wants to return to basic movement has to check it, as ReturnToBasicMovement does.
    EXPECT_EQ(walk->previousId, MM_JUMP);
}

TEST_F(MovementControllerTest, TheSwitchCallsLeaveThenResetOnTheOldAndEnterOnTheNew)
{
    // The probes are created raw because Add builds a kind from the owner alone, and the character
    // takes ownership in the emplace_back calls. Nothing sorts the list here, so they are appended
    // in ascending id, 1 and then 9.
    auto* first = new Probe(&character, 1, "first");
    auto* second = new Probe(&character, 9, "second");
    character.MovementControllers.emplace_back(first);
    character.MovementControllers.emplace_back(second);
    character.CurrentMovementController = first;
    ASSERT_EQ(first->ChangeMovementController(9, false), second);
    // The reset follows the leave, so OnLeave still sees the state it may need to wind up, and the
    // new controller is entered when the old one is already clean.
    EXPECT_EQ(Probe::log, "leave1 reset1 enter9 ");
}

TEST_F(MovementControllerTest, RefusedSwitchesChangeNothingAndRaiseNothing)
{
    auto* run = character.Add<CRunController>();
    auto* ladder = character.Add<CLadderController>();
    auto* blocked = new Probe(&character, 9, "blocked");
    character.MovementControllers.push_back(std::unique_ptr<CMovementController>(blocked));
    blocked->blocked = true;
    character.CurrentMovementController = run;

    // One reason for a refusal per row. Each row asks with force set, so none of them can be
    // mistaken for the plain refusal of an unforced switch away from a locked-in kind.
    struct Case
    {
        const char* what;
        int32_t id;
        bool force;
        uint8_t locked;
        bool firstPerson;
    };
    const Case cases[] = {
        {"no controller of that id", 17, true, 0, false},
        {"activation blocked", 9, true, 0, false},
        {"locked, even forced", MM_CLIMB, true, 1, false},
        {"first-person camera, even forced", MM_CLIMB, true, 0, true},
    };
    for (const Case& c : cases)
    {
        // Both conditions are written afresh for each row, so the lock of the third row does not
        // hide the camera as the cause in the fourth.
        run->switchLocked = c.locked;
        game.firstPersonCamera = c.firstPerson;
        EXPECT_EQ(run->ChangeMovementController(c.id, c.force), nullptr) << c.what;
        EXPECT_EQ(character.CurrentMovementController, run) << c.what;
        EXPECT_EQ(Events(), "") << c.what;
        EXPECT_EQ(Probe::log, "") << c.what;
    }
    // The same request as in the last two rows, now with both conditions lifted. That it goes
    // through shows the ladder itself was available and that the refusals left nothing behind.
    run->switchLocked = 0;
    game.firstPersonCamera = false;
    EXPECT_EQ(run->ChangeMovementController(MM_CLIMB, true), ladder) << "free again";
    // Made without an owner, this controller has no list in which to look up the target, so the
    // answer is null even with force.
    CMovementController search;
    EXPECT_EQ(search.ChangeMovementController(MM_RUN, true), nullptr) << "a controller without owner";
}

// The two requests are crossed on purpose: the roll is refused although it is forced, while sneak
// is granted without force. In this camera the kind decides and not the force flag.
TEST_F(MovementControllerTest, InTheFirstPersonCameraOnlyTheBasicKindsCanBeSwitchedTo)
{
    auto* run = character.Add<CRunController>();
    auto* sneak = character.Add<CSneakController>();
    character.Add<CRollController>();
    character.CurrentMovementController = run;
    game.firstPersonCamera = true;
    EXPECT_EQ(run->ChangeMovementController(MM_ROLL, true), nullptr);
    EXPECT_EQ(run->ChangeMovementController(MM_SNEAK, false), sneak);
}

TEST_F(MovementControllerTest, APipeJumpRequestTurnsAJumpIntoTheScriptRequest)
{
    auto* run = character.Add<CRunController>();
    character.Add<CJumpRunController>();
    auto* jumpWalk = character.Add<CJumpWalkController>();
    auto* walk = character.Add<CWalkController>();
    character.CurrentMovementController = run;
    // Set once for both passes of the loop. The second jump is still turned into a script request,
    // so a switch reads this flag without using it up; whoever sets it has to clear it.
    gMovementPhysicsState.pipeJumpRequest = 1;
    for (int32_t jump : {MM_JUMP, MM_JUMP_WALK})
    {
        EXPECT_EQ(run->ChangeMovementController(jump, true), nullptr);
        EXPECT_EQ(character.CurrentMovementController, run);
        EXPECT_EQ(Events(), "RequestPipeJump:nil ");
    }
    EXPECT_EQ(run->ChangeMovementController(MM_WALK, false), walk) << "other kinds are not held up";
    gMovementPhysicsState.pipeJumpRequest = 0;
    // Drops the events of the switch to walk. With the request cleared, the jump that was refused
    // above is now an ordinary switch.
    Events();
    EXPECT_EQ(walk->ChangeMovementController(MM_JUMP_WALK, false), jumpWalk);
}

// The block starts out set to return to sneak. The refused request for run overwrites that id, so
// Unblock goes to run: the latest wish made during the block wins over the one given to Lock.
TEST_F(MovementControllerTest, ALockedPlayerBlockRemembersTheRefusedIdAndReturnsThereOnRelease)
{
    auto* block = character.Add<CPlayerBlockController>();
    auto* sneak = character.Add<CSneakController>();
    auto* run = character.Add<CRunController>();
    character.CurrentMovementController = block;
    block->Lock(MM_SNEAK);
    EXPECT_EQ(block->ChangeMovementController(MM_RUN, true), nullptr);
    EXPECT_EQ(block->followId, MM_RUN) << "the asked id is where the block returns to";
    block->Unblock();
    EXPECT_EQ(character.CurrentMovementController, run);
    // Unblock has to lift the lock before it switches, since a locked controller refuses even a
    // forced switch. The reset that comes with leaving then restores the block's own defaults,
    // which are canLeave 0 and a follow id of walk.
    EXPECT_EQ(block->switchLocked, 0);
    EXPECT_EQ(block->canLeave, 0) << "reset after leaving";
    EXPECT_EQ(block->followId, MM_WALK);
    (void)sneak;

    // The block kinds leave only when forced.
    EXPECT_EQ(run->ChangeMovementController(MM_BLOCK, false), block);
    EXPECT_EQ(block->ChangeMovementController(MM_RUN, false), nullptr);
    EXPECT_EQ(block->ChangeMovementController(MM_RUN, true), run);
}

// Covers the two ways off the wall and the choice of where to go. An unforced LeaveWall needs
// phase 1 and merely moves on to phase 2, while a forced one switches at once. The target is the
// kind the wall was entered from if that is basic, otherwise sneak.
TEST_F(MovementControllerTest, ReturningToBasicMovementGoesToTheBasicKindEnteredFromOrSneak)
{
    auto* run = character.Add<CRunController>();
    auto* sneak = character.Add<CSneakController>();
    auto* wall = character.Add<CWallWalkController>();
    character.CurrentMovementController = run;
    ASSERT_EQ(run->ChangeMovementController(MM_WALL_WALK, true), wall);
    wall->LeaveWall(false);
    EXPECT_EQ(wall->phase, 0) << "an unforced leave waits for the character to be on the wall";
    // Phase 1 with the first update done is set by hand, standing in for the updates that would
    // bring the character onto the wall.
    wall->phase = 1;
    wall->firstUpdate = 0;
    wall->LeaveWall(false);
    EXPECT_EQ(wall->phase, 2) << "an unforced leave starts the leaving phase";
    EXPECT_EQ(character.CurrentMovementController, wall);
    wall->LeaveWall(true);
    EXPECT_EQ(character.CurrentMovementController, run);
    ASSERT_EQ(run->ChangeMovementController(MM_WALL_WALK, true), wall);
    // Overwrites the remembered kind with one that is not basic. Run was the real origin, yet the
    // return now goes to sneak, so the choice rests on previousId alone.
    wall->previousId = MM_TOPOINT;
    EXPECT_EQ(wall->ReturnToBasicMovement(), sneak);
}

TEST_F(MovementControllerTest, BasicKindsInventoryAndIdleTargetingCallTheOwner)
{
    auto* sneak = character.Add<CSneakController>();
    auto* run = character.Add<CRunController>();
    EXPECT_TRUE(run->IsBasicMovement());
    EXPECT_TRUE(sneak->IsBasicMovement());
    // Walks the ids from 0 to 35, so a kind wrongly counted as basic shows up by its number. The
    // basic set matters beyond this query: it limits first-person switches and decides where a
    // return to basic movement ends.
    for (int32_t kind = 0; kind <= 35; ++kind)
        EXPECT_EQ(CMovementController::IsBasicMovementId(kind), kind == 1 || kind == 5 || kind == 6) << kind;

    run->BlockInventory(true);
    run->BlockInventory(false);
    EXPECT_EQ(Events(), "BlockInventory:nil UnBlockInventory:nil ");

    // Whether the idle aim is on is a static shared by the controllers, not a field of one of
    // them. The second mark finds it on and does nothing, so it raises no second event and makes
    // no second aiming call.
    run->MarkIdleTargeting(0.3f);
    run->MarkIdleTargeting(0.3f);
    EXPECT_EQ(Events(), "MarkIdleTargeting:nil ") << "once while on";
    EXPECT_TRUE(CMovementController::IsIdleTargetingOn());
    // The second argument decides whether the script is told. The first call ends the aim quietly;
    // the next one would have told the script but finds the aim already off.
    run->StopIdleTargeting(true, false);
    run->StopIdleTargeting(true, true);
    EXPECT_EQ(Events(), "") << "off without notice, then nothing to stop";
    sneak->MarkIdleTargeting(0.2f);
    sneak->StopIdleTargeting(true, true);
    EXPECT_EQ(Events(), "MarkIdleTargeting:nil StopIdleTargeting:nil ");
    // Four aiming calls for two marks and two effective stops. A mark passes on its own blend
    // time, 0.3 or 0.2, and picks "shoot" or "shootsneak" by the controller's kind, while a stop
    // goes back to "idle" over 0.1.
    EXPECT_EQ(character.aiming,
              (std::vector<std::string>{"shoot/0.30", "idle/0.10", "shootsneak/0.20", "idle/0.10"}));
}

TEST_F(MovementControllerTest, ALandingReportsFallsOfMoreThan30UnitsWhileContactWasMarked)
{
    auto* run = character.Add<CRunController>();
    // Row 3, column 1 of the render matrix is the height of the character. With the ground at 0,
    // the height the fall started from equals the drop.
    character.renderMatrix.m[3][1] = 0.0f;
    struct Case
    {
        float from;
        bool marked;
        const char* events;
    };
    // The limit itself does not count: a drop of 30 is passed over and 30.5 is reported, with the
    // drop as the event's argument. The middle row has the height but no contact mark, so both
    // conditions are needed. 30.5 is exact in a float, which keeps the printed text stable.
    const Case cases[] = {{30.0f, true, ""}, {30.5f, false, ""}, {30.5f, true, "OnHitGround:30.5 "}};
    for (const Case& c : cases)
    {
        gMovementPhysicsState.fallStart = CVector3(0.0f, c.from, 0.0f);
        gMovementPhysicsState.contactFlag = c.marked ? 1 : 0;
        run->OnLanded();
        EXPECT_EQ(Events(), c.events) << c.from;
    }
    character.renderMatrix.m[3][1] = 12.0f;
    // Starts the fall at the current height of 12 and writes it in two places, the shared state
    // and the character that owns that state. OnLanded later measures the drop from the shared
    // one.
    run->BeginFallTracking();
    EXPECT_FLOAT_EQ(gMovementPhysicsState.fallStart.y, 12.0f);
    EXPECT_FLOAT_EQ(character.FallStart.y, 12.0f) << "the state's owner holds there";
}

// Walks through the setters of several kinds in turn. The common pattern is that a request counts
// in one phase or with complete arguments and is otherwise ignored without a trace.
TEST_F(MovementControllerTest, TheKindsTakeWhatTheCharacterHandsThem)
{
    auto* takeHealth = character.Add<CTakeHealthController>();
    takeHealth->phase = 1;
    takeHealth->phaseStart = CGameTime(5.0);
    // Ending works from phase 1: it moves to phase 2, zeroes the phase start and stores how to
    // leave. The second request comes in phase 2 and is ignored, so the first choice of
    // exitWithAnimation stands.
    takeHealth->RequestEnd(true);
    EXPECT_EQ(takeHealth->phase, 2);
    EXPECT_EQ(takeHealth->phaseStart, CGameTime::ZERO);
    EXPECT_EQ(takeHealth->exitWithAnimation, 1);
    takeHealth->RequestEnd(false);
    EXPECT_EQ(takeHealth->exitWithAnimation, 1) << "nothing once leaving";

    auto* toPoint = character.Add<CMoveToPointController>();
    toPoint->SetTarget(CVector3(1.0f, 2.0f, 3.0f), MM_SNEAK, MM_RUN);
    EXPECT_EQ(toPoint->modeId, MM_SNEAK);
    EXPECT_EQ(toPoint->arrivedId, MM_RUN);
    toPoint->SetArrivalCallback("Arrived");
    EXPECT_STREQ(toPoint->GetArrivalCallback(), "Arrived");
    toPoint->SetArrivalCallback("");
    EXPECT_EQ(toPoint->GetArrivalCallback(), nullptr);

    auto ladderObject = MakeObject(20, "Ladder");
    auto top = MakeObject(21, "Top");
    auto* ladder = character.Add<CLadderController>();
    ladder->SetLadderObject(ladderObject.get());
    // The missing bottom makes the whole call void, and topLadder keeps the ladder object that
    // SetLadderObject put there. With both ends given, the call below takes the new top and stores
    // its last argument in noTopExit.
    ladder->SetTopAndBottomLadder(top.get(), nullptr, true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), ladderObject.get()) << "both ends are needed";
    ladder->SetTopAndBottomLadder(top.get(), ladderObject.get(), true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), top.get());
    EXPECT_EQ(ladder->noTopExit, 1);

    auto* jump = character.Add<CJumpWalkController>();
    // The start angle is given from the horizontal but stored from the vertical: 60 becomes 90 -
    // 60 = 30.
    jump->SetJumpParameters(40.0f, 9.8f, 60.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpVelocityScalar, 40.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpAngleFromVertical, 30.0f);

    auto* teleport = character.Add<CTeleportController>();
    teleport->StopTeleport();
    EXPECT_EQ(Events(), "") << "only in the main phase";
    // Phase 1 is the one in which a teleport can be stopped. The same call that did nothing above
    // now moves on to phase 2 and raises OnStopTeleportObject.
    teleport->phase = 1;
    teleport->StopTeleport();
    EXPECT_EQ(teleport->phase, 2);
    auto* select = character.Add<CSelectTargetController>();
    // Actions 1 and 3 leave the selection in state 0, and action 2 takes it to state 5. The three
    // calls together raise two events.
    select->SelectTargetAction(1);
    select->SelectTargetAction(3);
    EXPECT_EQ(select->selectState, 0);
    select->SelectTargetAction(2);
    EXPECT_EQ(select->selectState, 5);
    EXPECT_EQ(Events(),
              "OnStopTeleportObject:nil SelectTarget_SelectTargetPoint:nil SelectTarget_EndSelectPoint:nil ");
}

// Writes one controller and the shared state, then reads them into a controller of another
// character. The fields are set to values a new controller would not have, so a field missing from
// the record would show after loading.
TEST_F(MovementControllerTest, TheCommonChunksRoundTripAndTheCollisionModeIsAppliedAgain)
{
    auto* lean = character.Add<CLeanController>();
    lean->switchLocked = 1;
    lean->fasterId = 5;
    lean->stateTime = CGameTime(2.5);
    lean->phase = 2;
    lean->desiredMove = CVector3(1.0f, -2.0f, 3.0f);
    lean->headingHold = 1;
    lean->noiseMultiplier = 0.25f;
    lean->subState = 77;
    lean->previousId = 6;
    gMovementPhysicsState.collisionMode = 2;
    gMovementPhysicsState.fallStart = CVector3(4.0f, 5.0f, 6.0f);
    gMovementPhysicsState.pipeJumpRequest = 1;
    gMovementPhysicsState.rampRestartFlag = 1;

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    lean->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    // Saving ends by setting the collision mode to -1, so the next SetCollisionMode finds no equal
    // mode and applies its sizes again. The record still holds the mode from before, because it is
    // written first.
    EXPECT_EQ(gMovementPhysicsState.collisionMode, -1) << "saving applies the mode afresh too";

    // Building a controller for a second character takes over the shared state and resets most of
    // it. The fall start and the pipe-jump request checked after loading therefore come from the
    // chunks and not from the values set above.
    Character other;
    auto* loaded = other.Add<CLeanController>();
    EXPECT_EQ(gMovementPhysicsState.pipeJumpRequest, 0) << "constructing resets the block";
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loaded->Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(loaded->switchLocked, 1);
    EXPECT_EQ(loaded->fasterId, 5);
    EXPECT_EQ(loaded->stateTime, CGameTime(2.5));
    EXPECT_EQ(loaded->phase, 2);
    EXPECT_FLOAT_EQ(loaded->desiredMove.y, -2.0f);
    EXPECT_EQ(loaded->headingHold, 1);
    EXPECT_FLOAT_EQ(loaded->noiseMultiplier, 0.25f);
    EXPECT_EQ(loaded->subState, 77);
    EXPECT_EQ(loaded->previousId, 6);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.fallStart.z, 6.0f);
    EXPECT_EQ(gMovementPhysicsState.pipeJumpRequest, 1);
    EXPECT_EQ(gMovementPhysicsState.rampRestartFlag, 1);
    EXPECT_EQ(gMovementPhysicsState.collisionMode, -1) << "whatever was saved";
    // The ramp-restart flag survives the reset done by a new controller, so it would reach the
    // next test if it were not cleared here.
    gMovementPhysicsState.rampRestartFlag = 0;
}

TEST_F(MovementControllerTest, TheCommonRecordHasItsFixedLayout)
{
    auto* run = character.Add<CRunController>();
    run->switchLocked = 1;
    // Four different bytes make the field easy to find in the file and show its byte order at the
    // same time.
    run->fasterId = 0x01020304;
    run->canLeave = 0;
    run->enabledFlag = 0;
    run->noiseMultiplier = 2.0f;
    run->subState = 9;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    run->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    // The first chunk's payload: "mv_C", its size, then the record.
    const auto tag = std::search(bytes.begin(), bytes.end(), "mv_C", "mv_C" + 4);
    ASSERT_NE(tag, bytes.end());
    const auto phs = std::search(bytes.begin(), bytes.end(), "$phs", "$phs" + 4);
    ASSERT_NE(phs, bytes.end());
    const auto prev = std::search(bytes.begin(), bytes.end(), "Prev", "Prev" + 4);
    EXPECT_LT(tag, prev);
    EXPECT_LT(prev, phs);
    // Somewhere after the tag the 96 bytes follow; find them by their first fields.
    const uint8_t head[] = {0, 1, 0, 0, 4, 3, 2, 1};
    // The search ends at the "Prev" tag, so a chance match in a later chunk cannot be taken for
    // the record.
    const auto record = std::search(tag, prev, head, head + sizeof(head));
    ASSERT_NE(record, prev);
    EXPECT_EQ(record[12], 0) << "canLeave";
    EXPECT_EQ(record[13], 0) << "the weapon-input flag";
    // The float 2.0 is 0x40000000. Stored lowest byte first from offset 84, its highest byte 0x40
    // lies at 84 + 3.
    EXPECT_EQ(record[84 + 3], 0x40) << "noiseMultiplier 2.0";
    EXPECT_EQ(record[92], 9) << "subState";
}

TEST_F(MovementControllerTest, TheSharedStateRecordHasItsFixedLayout)
{
    auto* run = character.Add<CRunController>();
    // Serves as a marker to find the record by and is not a real mode. The state is set after Add
    // because building the controller would reset it.
    gMovementPhysicsState.collisionMode = 0x0A0B0C0D;
    gMovementPhysicsState.fallStart = CVector3(1.0f, 2.0f, 3.0f);
    gMovementPhysicsState.bodyMode = 2;
    gMovementPhysicsState.pipeJumpRequest = 1;
    gMovementPhysicsState.rampRestartFlag = 1;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    run->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    const auto tag = std::search(bytes.begin(), bytes.end(), "$phs", "$phs" + 4);
    ASSERT_NE(tag, bytes.end());
    const uint8_t mode[] = {0x0D, 0x0C, 0x0B, 0x0A};
    const auto at = std::search(tag, bytes.end(), mode, mode + 4);
    ASSERT_NE(at, bytes.end());
    // The collision mode is the second field, 4 bytes into the record, so stepping back 4 from the
    // match gives the record's start. The offsets below are counted from there.
    const auto record = at - 4;
    ASSERT_GE(bytes.end() - record, 254);
    // Checks the highest byte of each float: 1.0 is 0x3F800000 and 3.0 is 0x40400000. The
    // jumpLanded value was not set by this test; 1.0 is what building the controller leaves there.
    EXPECT_EQ(record[132 + 3], 0x3F) << "fallStart.x 1.0 at 132";
    EXPECT_EQ(record[140 + 3], 0x40) << "fallStart.z 3.0 at 140";
    EXPECT_EQ(record[168 + 3], 0x3F) << "jumpLanded 1.0 at 168";
    EXPECT_EQ(record[224], 2) << "bodyMode";
    EXPECT_EQ(record[252], 1) << "pipe-jump request";
    EXPECT_EQ(record[253], 1) << "ramp restart";
    gMovementPhysicsState.rampRestartFlag = 0;
}

// The shared state has one owner at a time. Each new controller claims it for its character and
// resets it except for reserved0 and the ramp-restart flag, and the pointer must not outlive the
// character it names.
TEST_F(MovementControllerTest, TheSharedStateBelongsToTheLastConstructedOwnerAndForgetsADeletedOne)
{
    {
        Character first;
        CRunController run(&first);
        EXPECT_EQ(gMovementPhysicsState.owner, &first);
        gMovementPhysicsState.moveCounter = 4;
        gMovementPhysicsState.reserved0 = 11;
        gMovementPhysicsState.rampRestartFlag = 1;
        CWalkController walk(&character);
        EXPECT_EQ(gMovementPhysicsState.owner, &character) << "the last one constructed";
        EXPECT_EQ(gMovementPhysicsState.moveCounter, 0);
        EXPECT_EQ(gMovementPhysicsState.reserved0, 11) << "kept by a reset";
        EXPECT_EQ(gMovementPhysicsState.rampRestartFlag, 1) << "kept by a reset";
        EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpLanded, 1.0f);
        // Gives the state back to the first character, so that it is the owner when the scope
        // ends. Locals go in reverse order, the three controllers and then the character; without
        // this line the owner would be the fixture's character, which lives on.
        CRunController again(&first);
        EXPECT_EQ(gMovementPhysicsState.owner, &first);
    }
    EXPECT_EQ(gMovementPhysicsState.owner, nullptr) << "no pointer to a character that went away";
    gMovementPhysicsState.reserved0 = 0;
    gMovementPhysicsState.rampRestartFlag = 0;
}

TEST_F(MovementControllerTest, ATimedMoveAndTheContactTimerFillTheSharedState)
{
    character.Add<CRunController>();
    character.renderMatrix.m[3][1] = 4.0f;
    // The character is not in the player list yet, so the call leaves the state alone and the end
    // time stays zero. The same call is repeated after the character has been added.
    gMovementPhysicsState.BeginTimedMove(CVector3(10.0f, 9.0f, 1.0f), CGameTime(3.0), 0.5f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime::ZERO) << "only for a player character";

    // The list belongs to the manager and not to this test, so the character is taken out again
    // right after the call, before a check could end the test early.
    AddToPlayerCharactersList(manager, &character);
    character.MotionFlags = CBaseCharacterObject::kStopped | CBaseCharacterObject::kOnGround;
    character.BodyTargetVelocity = CVector3(1.0f, 1.0f, 1.0f);
    gMovementPhysicsState.moveCounter = 3;
    gMovementPhysicsState.BeginTimedMove(CVector3(10.0f, 9.0f, 1.0f), CGameTime(3.0), 0.5f);
    RemoveFromPlayerCharactersList(manager, &character);
    // Starting the move clears kStopped and leaves kOnGround set. It also zeroes the target
    // velocity and the move counter, so nothing from before pushes the body during the move.
    EXPECT_EQ(character.MotionFlags, CBaseCharacterObject::kOnGround);
    EXPECT_FLOAT_EQ(character.BodyTargetVelocity.x, 0.0f);
    EXPECT_EQ(gMovementPhysicsState.moveCounter, 0);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.moveFrom.y, 4.0f);
    // A timed move covers height alone: from 4 to 9 gives a y delta of 5, while x stays 0 although
    // the target lies at 10.
    EXPECT_FLOAT_EQ(gMovementPhysicsState.moveDelta.x, 0.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.moveDelta.y, 5.0f);
    EXPECT_EQ(gMovementPhysicsState.moveStart, CGameTime(3.0));
    EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime(3.0) + 0.5f);

    const CGameTime now = gGlobalTimer.GetGameTime();
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(now));
    gMovementPhysicsState.StartContactTimer(0.25f);
    EXPECT_EQ(gMovementPhysicsState.contactFlag, 1);
    EXPECT_EQ(gMovementPhysicsState.contactTime, now + 0.25f);
    EXPECT_TRUE(gMovementPhysicsState.IsCarried(now));
    // The end of the contact time is exclusive. The character counts as carried from the start up
    // to, but not at, now + 0.25.
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(now + 0.25f));
}

// The probe casts one ray of 10 units along the facing. A hit on the world counts as an obstacle,
// whereas a hit on an object counts when its template's Collision_Type marks it immovable; here
// type 5 does and type 1 does not.
TEST_F(MovementControllerTest, TheObstacleProbeFindsTheWorldOrAnImmovableObjectAhead)
{
    auto* run = character.Add<CRunController>();
    character.renderMatrix = Matrix::IDENTITY;
    EXPECT_FALSE(run->IsObstacleAhead()) << "the world answers no hit";

    // Declared before the wall object that points to it, so the object is destroyed first and its
    // template pointer stays good to the end.
    CMeshTemplate wallTemplate(90, "wall", nullptr);
    wallTemplate.Collision_Type = 5;
    auto wall = MakeObject(30, "Wall");
    wall->objectTemplate = &wallTemplate;
    int32_t answer = 0;
    CVector3 asked[2];
    // The provider stands in for the physics world. It notes the ray's ends and answers with the
    // current value of answer, captured by reference, so the test changes the result between
    // probes without installing a new provider. The wall is handed out as the target for answer 3.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            asked[0] = from;
            asked[1] = to;
            result.Type = answer;
            result.Target = answer == 3 ? wall.get() : nullptr;
        });
    answer = 1;
    EXPECT_TRUE(run->IsObstacleAhead());
    EXPECT_NEAR((asked[1] - asked[0]).length(), 10.0f, 1e-4f) << "10 units along the facing";
    answer = 3;
    EXPECT_TRUE(run->IsObstacleAhead());
    wallTemplate.Collision_Type = 1;
    EXPECT_FALSE(run->IsObstacleAhead()) << "a movable object is no obstacle";
    // The provider captures locals of this test by reference, and the world outlives them, so it
    // has to be removed before they go.
    gPhysicsWorld.SetLOSProvider({});
}

TEST_F(MovementControllerTest, TheInputFlagsGiveTheDirectionKind)
{
    auto* walk = character.Add<CWalkController>();
    // The low four bits are forward, back, left and right. One key gives kinds 1 to 4, and a
    // forward or back key with a side key gives 5 to 8. Of two opposite keys alone, back and right
    // win, but with forward, back and a side held together the forward diagonal is chosen. Other
    // bits, as in the last row, do not count.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},
        {0x1, 1},
        {0x2, 2},
        {0x4, 3},
        {0x8, 4},
        {0x1 | 0x4, 5},
        {0x1 | 0x8, 6},
        {0x2 | 0x4, 7},
        {0x2 | 0x8, 8},
        {0x1 | 0x2, 2},
        {0x4 | 0x8, 4},
        {0x1 | 0x2 | 0x4, 5},
        {0x1 | 0x2 | 0x8, 6},
        {0x40 | 0x20, 0},
    };
    for (const auto& [flags, kind] : cases)
    {
        walk->UpdateDirection(flags);
        EXPECT_EQ(walk->directionKind, kind) << flags;
        // The flags are remembered as they came in, with the bits that give no direction, and not
        // in the reduced form of the direction kind.
        EXPECT_EQ(CMovementController::GetLastInputFlags(), flags);
    }
}

// The ramp is driven by comparing this frame's keys with those of the last one. A key in common
// lets the speed rise over 0.2 s; no key in common makes it fall over 0.1 s. The updates have to
// run in time order, since each one leaves the flags the next is compared with.
TEST_F(MovementControllerTest, TheSpeedRampRisesWhileKeysAreHeldAndFallsWhenReleased)
{
    auto* run = character.Add<CRunController>();
    run->UpdateDirection(0x1);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_OUT) << "a first press shares no key with the last frame";
    SetNow(10.05);
    run->UpdateDirection(0x1);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_IN);
    SetNow(10.15);
    run->UpdateDirection(0x1);
    EXPECT_GT(run->speedFader.GetValue(), 0.0f);
    EXPECT_LT(run->speedFader.GetValue(), 1.0f);
    // 0.2 s after the rise began at 10.05. The left key is new, but forward is still held, so the
    // ramp goes on instead of starting over.
    SetNow(10.25);
    run->UpdateDirection(0x1 | 0x4);
    EXPECT_FLOAT_EQ(run->speedFader.GetValue(), 1.0f) << "full after 0.2 s";

    // Released: down to 0 in 0.1 s; the last speed stays for the body meanwhile.
    run->Move(CVector3(0.0f, 0.0f, 0.0f));
    run->UpdateDirection(0);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_OUT);
    SetNow(10.35);
    run->UpdateDirection(0);
    EXPECT_FLOAT_EQ(run->speedFader.GetValue(), 0.0f);

    // A new direction with no key in common first falls off, then ramps up.
    run->UpdateDirection(0x2);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_OUT);
    // The second frame with the back key shares that key with the frame before, and this turns the
    // ramp upwards.
    SetNow(10.40);
    run->UpdateDirection(0x2);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_IN);
}

// HandleInput answers true for each call here, so its result does not tell whether an event was
// raised. Of the five calls two raise one: the first press in run and the press in ghost run. A
// repeated direction, a release and a direction in walk stay silent.
TEST_F(MovementControllerTest, TheInputHandlerReportsANewDirectionOfRunAndGhostRunOnly)
{
    auto* run = character.Add<CRunController>();
    auto* walk = character.Add<CWalkController>();
    auto* ghost = character.Add<CGhostRunController>();
    EXPECT_TRUE(run->HandleInput(0x1));
    EXPECT_TRUE(run->HandleInput(0x1));
    EXPECT_TRUE(run->HandleInput(0));
    EXPECT_TRUE(walk->HandleInput(0x2));
    EXPECT_TRUE(ghost->HandleInput(0x8));
    EXPECT_EQ(Events(), "OnPlayerAction:run OnPlayerAction:ghostrun ");

    character.LowerBodyAnimDirection = 45.0f;
    SetNow(11.0);
    // Two updates are needed to bring the ramp into its rise, since the first press only lets it
    // fall. The move below takes over the body's direction of 45 because the ramp is rising.
    walk->UpdateDirection(0x2);
    walk->UpdateDirection(0x2);
    ASSERT_EQ(walk->speedFader.kind, FADE_EASE_IN);
    walk->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(CMovementController::GetLastMoveHeading(), 45.0f);
    walk->UpdateDirection(0);
    character.LowerBodyAnimDirection = 90.0f;
    walk->Move(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(CMovementController::GetLastMoveHeading(), 45.0f) << "kept while the ramp falls off";
}

// The wheel walks the chain of slower and faster neighbours one step at a time: sneak, walk, run.
// A positive count goes faster, and a count beyond the end of the chain stops at the last kind.
TEST_F(MovementControllerTest, TheSpeedWheelStepsAlongSneakWalkRunInTheFreeCamera)
{
    auto* run = character.Add<CRunController>();
    auto* walk = character.Add<CWalkController>();
    auto* sneak = character.Add<CSneakController>();
    auto* jump = character.Add<CJumpRunController>();
    character.CurrentMovementController = run;

    run->StepSpeedWheel(-1);
    EXPECT_EQ(character.CurrentMovementController, walk);
    walk->StepSpeedWheel(-1);
    EXPECT_EQ(character.CurrentMovementController, sneak);
    sneak->MarkIdleTargeting(0.1f);
    // Drops the event raised by the mark, so that the record below starts with the end of the idle
    // aim. That end comes before the switch itself.
    Events();
    sneak->StepSpeedWheel(1);
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_FALSE(CMovementController::IsIdleTargetingOn()) << "leaving sneak ends the idle aim";
    EXPECT_EQ(Events(),
              "StopIdleTargeting:nil RequestCamera:walk ChangeMovementController:walk OnPlayerAction:run ");
    walk->StepSpeedWheel(5);
    EXPECT_EQ(character.CurrentMovementController, run) << "as far as the chain goes";
    run->StepSpeedWheel(1);
    EXPECT_EQ(character.CurrentMovementController, run) << "nothing is faster";
    // Two steps down in one call pass over walk and end in sneak.
    run->StepSpeedWheel(-2);
    EXPECT_EQ(character.CurrentMovementController, sneak);

    // A jump only changes where it returns to.
    sneak->ChangeMovementController(MM_JUMP, true);
    ASSERT_EQ(character.CurrentMovementController, jump);
    EXPECT_EQ(jump->previousId, MM_SNEAK);
    jump->StepSpeedWheel(1);
    EXPECT_EQ(jump->previousId, MM_WALK);
    jump->StepSpeedWheel(1);
    EXPECT_EQ(jump->previousId, MM_RUN);
    jump->StepSpeedWheel(1);
    EXPECT_EQ(jump->previousId, MM_RUN) << "no faster neighbour";
    EXPECT_EQ(character.CurrentMovementController, jump);

    game.freeCamera = false;
    jump->StepSpeedWheel(-1);
    EXPECT_EQ(jump->previousId, MM_RUN) << "only in the free camera";
}

namespace movementcontrollertest
{
// A Lua C function receives nothing but the Lua state, so the character it works on is passed
// through this global. It belongs to the test that sets it.
Character* gDropping = nullptr;
// A script function that deletes the character's controllers, as a game stop does.
int DropControllers(lua_State*)
{
    // The current pointer is cleared before the list, which destroys the controllers it could
    // point to.
    gDropping->CurrentMovementController = nullptr;
    gDropping->MovementControllers.clear();
    return 0;
}
} // namespace movementcontrollertest

// A script handler may delete the controllers while ChangeMovementController is still running on
// one of them. Whichever of the three events does it, the switch has to end with null and must not
// touch the old or the new controller again.
TEST_F(MovementControllerTest, ASwitchStopsWhenAHandlerDeletedTheControllers)
{
    auto* walk = character.Add<CWalkController>();
    character.Add<CRunController>();
    character.CurrentMovementController = walk;
    movementcontrollertest::gDropping = &character;
    lua_register(L(), "DropControllers", &movementcontrollertest::DropControllers);
    for (const char* handler : {"RequestCamera", "ChangeMovementController", "OnPlayerAction"})
    {
        // Replaces the noting handler of one event for this pass. It is removed again below, so
        // the next pass shows its own event as the cause.
        Run(std::string("function CBaseObject:") + handler + "(n) DropControllers() end");
        EXPECT_EQ(walk->ChangeMovementController(MM_RUN, false), nullptr) << handler;
        EXPECT_TRUE(character.MovementControllers.empty()) << handler;
        Run(std::string("CBaseObject.") + handler + " = nil");
        // The old walk was destroyed by the handler, so the pointer has to be taken from a new
        // controller before the next pass uses it.
        walk = character.Add<CWalkController>();
        character.Add<CRunController>();
        character.CurrentMovementController = walk;
    }
    EXPECT_NE(walk->ChangeMovementController(MM_RUN, false), nullptr)
        << "without the handlers it goes through";
    movementcontrollertest::gDropping = nullptr;
}

namespace movementcontrollertest
{
// The character a script function deletes, as a handler deleting it through the object
// manager does.
Character* gDoomed = nullptr;
// The pointer is cleared with the deletion, which makes the test's own delete afterwards harmless:
// deleting null does nothing. If the handler never ran, that same delete frees the character.
int DeleteDoomed(lua_State*)
{
    delete gDoomed;
    gDoomed = nullptr;
    return 0;
}

// A heap character with the kinds whose leaving or entering raises script events.
Character* MakeDoomed()
{
    // The caller owns the character through gDoomed until a script deletes it. The kinds added
    // here are those the switch cases start from and go to, so each lookup by id finds its
    // controller.
    auto* doomed = new Character();
    doomed->SetID(8);
    doomed->Add<CRunController>();
    doomed->Add<CWalkController>();
    doomed->Add<CSneakController>();
    doomed->Add<CWallWalkController>();
    doomed->Add<CGhostRunController>();
    doomed->Add<CEnergyAbsorbeController>();
    doomed->Add<CPlaceObjectController>();
    return doomed;
}
} // namespace movementcontrollertest

// Goes further than deleting the controllers: the whole character disappears during the switch,
// through a handler raised on leaving, on entering or by the switch itself. The from pointer is
// dead when the call returns, so the test uses nothing but the returned null and the watched
// pointer.
TEST_F(MovementControllerTest, ASwitchAnswersNullWhenAHandlerDeletesTheCharacter)
{
    using movementcontrollertest::gDoomed;
    lua_register(L(), "DeleteDoomed", &movementcontrollertest::DeleteDoomed);
    struct Case
    {
        const char* handler;
        int32_t from;
        int32_t to;
    };
    const Case cases[] = {
        {"OnGhostRunBegin", MM_WALK, MM_GHOSTRUN},           // entering
        {"OnGhostRunEnd", MM_GHOSTRUN, MM_WALK},             // leaving
        {"OnEnergyAbsorbeBegin", MM_WALK, MM_ENERGYABSORBE}, // entering
        {"OnEnergyAbsorbeEnd", MM_ENERGYABSORBE, MM_WALK},   // leaving
        {"SetIdleMimicry", MM_WALK, MM_WALL_WALK},           // entering the wall
        {"SetIdleMimicry", MM_WALL_WALK, MM_SNEAK},          // leaving the wall
        {"UnBlockInventory", MM_PLACEOBJECT, MM_WALK},       // a placing given up
        {"RequestCamera", MM_WALK, MM_RUN},
        {"ChangeMovementController", MM_WALK, MM_RUN},
        {"OnPlayerAction", MM_WALK, MM_RUN},
    };
    for (const Case& c : cases)
    {
        gDoomed = movementcontrollertest::MakeDoomed();
        CMovementController* from = gDoomed->FindMovementController(c.from);
        gDoomed->CurrentMovementController = from;
        // A placing that still holds the input lock has to release it on leaving, and this raises
        // UnBlockInventory. Without the flag that row would have no event in which to delete the
        // character.
        if (auto* place = dynamic_cast<CPlaceObjectController*>(from))
            place->inputLockHeld = 1;
        // A watching pointer that turns null when its object is deleted. It proves that the
        // handler really ran, which the null result alone would not show.
        CObjectPointer watched;
        watched.Attach(gDoomed);
        Run(std::string("function CBaseObject:") + c.handler + "() DeleteDoomed() end");
        EXPECT_EQ(from->ChangeMovementController(c.to, true), nullptr) << c.handler << " " << c.from;
        EXPECT_EQ(watched.GetTarget(), nullptr) << c.handler << " " << c.from;
        Run(std::string("CBaseObject.") + c.handler + " = nil");
        delete gDoomed;
        gDoomed = nullptr;
    }
}

// Ending the idle aim is the first thing the wheel does when it leaves a kind, so the deletion
// comes before the switch has begun. The count of steps decides the start, sneak for going up and
// run for going down, and a count of 2 checks that the loop over the chain stops as well.
TEST_F(MovementControllerTest, TheSpeedWheelStopsWhenEndingTheIdleAimDeletesTheCharacter)
{
    using movementcontrollertest::gDoomed;
    lua_register(L(), "DeleteDoomed", &movementcontrollertest::DeleteDoomed);
    Run("function CBaseObject:StopIdleTargeting() DeleteDoomed() end");
    // One step up from sneak, and the steps along the chain.
    for (int32_t steps : {1, 2, -2})
    {
        gDoomed = movementcontrollertest::MakeDoomed();
        CMovementController* from = gDoomed->FindMovementController(steps > 0 ? MM_SNEAK : MM_RUN);
        gDoomed->CurrentMovementController = from;
        from->MarkIdleTargeting(0.1f);
        ASSERT_TRUE(CMovementController::IsIdleTargetingOn());
        CObjectPointer watched;
        watched.Attach(gDoomed);
        from->StepSpeedWheel(steps);
        EXPECT_EQ(watched.GetTarget(), nullptr) << steps;
        // The idle-aim flag is static and can still be asked after the character is gone. It has
        // to be off, or the next character would find the aim already on.
        EXPECT_FALSE(CMovementController::IsIdleTargetingOn()) << steps;
        delete gDoomed;
        gDoomed = nullptr;
    }
    Run("CBaseObject.StopIdleTargeting = nil");
    Events();
}

namespace movementcontrollertest
{
// The payload of the n-th chunk with the tag in a written chunk file (empty when missing).
std::vector<uint8_t> ChunkPayload(const std::vector<uint8_t>& file, const char* tag, int32_t occurrence = 0)
{
    auto at = file.begin();
    for (;;)
    {
        at = std::search(at, file.end(), tag, tag + 4);
        // A chunk starts with a 4-byte tag and a 4-byte size. A tag with fewer than 8 bytes left
        // has no full header and counts as missing.
        if (at == file.end() || file.end() - at < 8)
            return {};
        // The count is compared and then lowered, so 0 takes the first match and 1 the second. On
        // a mismatch the search goes on just behind the tag.
        if (occurrence-- == 0)
            break;
        at += 4;
    }
    const uint32_t size = GetLe32(&*(at + 4));
    // A size that reaches beyond the end of the file gives an empty result, and the copy below
    // never reads past the buffer.
    if (static_cast<size_t>(file.end() - (at + 8)) < size)
        return {};
    return std::vector<uint8_t>(at + 8, at + 8 + size);
}

// Every kind of the switching table, made in one character sorted by id.
struct SwitchKinds
{
    // Add sorts the owner's list by id, so the order here is free. There is no lean controller
    // among them, which the last row of the switching table uses as its missing kind.
    explicit SwitchKinds(Character& owner)
    {
        run = owner.Add<CRunController>();
        walk = owner.Add<CWalkController>();
        sneak = owner.Add<CSneakController>();
        jumpRun = owner.Add<CJumpRunController>();
        jumpWalk = owner.Add<CJumpWalkController>();
        ladder = owner.Add<CLadderController>();
        ladderJump = owner.Add<CLadderJumpController>();
    }
    CMovementController* run;
    CMovementController* walk;
    CMovementController* sneak;
    CMovementController* jumpRun;
    CMovementController* jumpWalk;
    CMovementController* ladder;
    CMovementController* ladderJump;
};

// Notes its entering as a script event, so that its place among the switch's events shows.
class EnterNotingProbe : public CMovementController
{
public:
    using CMovementController::CMovementController;
    // Raises the event from inside OnEnter and changes nothing else, so its position in the record
    // is the moment of entering.
    void OnEnter() override { gLua.Play(owner, "Entered"); }
};

// A script function answering the watched character's current controller id.
Character* gModeWatched = nullptr;
int CurrentModeOfWatched(lua_State* state)
{
    // Pushes one number and returns 1, the count of results for Lua. Without a watched character
    // it answers -1.
    lua_pushinteger(state, gModeWatched != nullptr ? gModeWatched->GetActualMovementMode() : -1);
    return 1;
}
} // namespace movementcontrollertest

TEST_F(MovementControllerTest, TheSwitchTable)
{
    // (current, requested id, force, camera, flags) -> (result, events, new current).
    enum Flag : uint32_t
    {
        kNone = 0,
        kPipeJump = 1,    // the shared pipe-jump request is set
        kCannotLeave = 2, // the current one's canLeave is 0 (as a jump has after entering)
        kLocked = 4,      // the current one's switchLocked is set
    };
    struct Case
    {
        int32_t current;
        int32_t requested;
        bool force;
        bool firstPerson;
        uint32_t flags;
        bool switches;
        const char* events;
        int32_t newCurrent;
    };
    // Read by columns, the rows show that the camera is asked for with basic kinds and the ladder
    // jump, but not with jumps or the ladder. OnPlayerAction names "run" for the switches among
    // walk, sneak and run shown here except run to walk. Neither coming back from a jump nor an
    // untaken switch raises it.
    const Case cases[] = {
        {MM_WALK, MM_RUN, false, false, kNone, true,
         "RequestCamera:run ChangeMovementController:run OnPlayerAction:run ", MM_RUN},
        {MM_RUN, MM_WALK, false, false, kNone, true, "RequestCamera:walk ChangeMovementController:walk ",
         MM_WALK},
        {MM_WALK, MM_SNEAK, false, false, kNone, true,
         "RequestCamera:sneak ChangeMovementController:sneak OnPlayerAction:run ", MM_SNEAK},
        {MM_SNEAK, MM_RUN, true, false, kNone, true,
         "RequestCamera:run ChangeMovementController:run OnPlayerAction:run ", MM_RUN},
        {MM_RUN, MM_JUMP, false, false, kNone, true, "ChangeMovementController:jump_run ", MM_JUMP},
        {MM_WALK, MM_JUMP_WALK, false, false, kNone, true, "ChangeMovementController:jump_walk ",
         MM_JUMP_WALK},
        {MM_JUMP, MM_WALK, false, false, kCannotLeave, false, "", MM_JUMP},
        {MM_JUMP, MM_WALK, true, false, kCannotLeave, true,
         "RequestCamera:walk ChangeMovementController:walk ", MM_WALK},
        {MM_RUN, MM_JUMP, true, false, kPipeJump, false, "RequestPipeJump:nil ", MM_RUN},
        {MM_WALK, MM_JUMP_WALK, false, false, kPipeJump, false, "RequestPipeJump:nil ", MM_WALK},
        {MM_RUN, MM_WALK, false, false, kPipeJump, true, "RequestCamera:walk ChangeMovementController:walk ",
         MM_WALK},
        {MM_RUN, MM_CLIMB, true, true, kNone, false, "", MM_RUN},
        {MM_RUN, MM_SNEAK, false, true, kNone, true,
         "RequestCamera:sneak ChangeMovementController:sneak OnPlayerAction:run ", MM_SNEAK},
        {MM_RUN, MM_CLIMB, true, false, kNone, true, "ChangeMovementController:Ladder ", MM_CLIMB},
        {MM_RUN, MM_CLIMB_JUMP, true, false, kNone, true,
         "RequestCamera:ladder_jump ChangeMovementController:ladder_jump ", MM_CLIMB_JUMP},
        {MM_RUN, MM_WALK, true, false, kLocked, false, "", MM_RUN},
        {MM_RUN, MM_LEAN, true, false, kNone, false, "", MM_RUN},
    };
    int32_t row = 0;
    for (const Case& c : cases)
    {
        ++row;
        // A fresh character for each row, so no row inherits state. Building its controllers
        // resets the shared state, so the pipe-jump request has to be set after this point.
        Character owner;
        owner.SetID(8);
        movementcontrollertest::SwitchKinds kinds(owner);
        CMovementController* current = owner.FindMovementController(c.current);
        ASSERT_NE(current, nullptr) << row;
        owner.CurrentMovementController = current;
        // Starts from values that differ from the defaults. After a switch the direction 6 and the
        // speed 0.5 must be found in the new controller; after a refusal they must still be in the
        // current one.
        current->previousId = MM_SNEAK;
        current->directionKind = 6;
        current->speedFader.SetValue(0.5f);
        current->activeFlag = 1;
        if (c.flags & kCannotLeave)
            current->canLeave = 0;
        if (c.flags & kLocked)
            current->switchLocked = 1;
        gMovementPhysicsState.pipeJumpRequest = (c.flags & kPipeJump) ? 1 : 0;
        game.firstPersonCamera = c.firstPerson;
        Events();

        CMovementController* result = current->ChangeMovementController(c.requested, c.force);
        EXPECT_EQ(Events(), c.events) << "row " << row;
        // Stops the test here if there is no current controller, as the next line reads its id.
        ASSERT_NE(owner.CurrentMovementController, nullptr) << row;
        EXPECT_EQ(owner.CurrentMovementController->id, c.newCurrent) << "row " << row;
        if (!c.switches)
        {
            EXPECT_EQ(result, nullptr) << "row " << row;
            EXPECT_EQ(current->activeFlag, 1) << "row " << row << ": nothing changed";
            EXPECT_FLOAT_EQ(current->speedFader.GetValue(), 0.5f) << "row " << row << ": not reset";
            continue;
        }
        ASSERT_EQ(result, owner.CurrentMovementController) << "row " << row;
        EXPECT_EQ(result->previousId, c.current) << "row " << row;
        EXPECT_EQ(result->directionKind, 6) << "row " << row << ": the direction carries over";
        EXPECT_FLOAT_EQ(result->speedFader.GetValue(), 0.5f) << "row " << row << ": so does the speed ramp";
        EXPECT_FLOAT_EQ(current->speedFader.GetValue(), 0.0f) << "row " << row << ": the old one is reset";
        EXPECT_EQ(current->activeFlag, 0) << "row " << row;
        // A new controller may be left at once unless its kind locks on entering, as a jump does.
        // Its canLeave is therefore the opposite of locksOnEnter.
        EXPECT_EQ(result->canLeave, result->locksOnEnter != 0 ? 0 : 1) << "row " << row;
    }
    gMovementPhysicsState.pipeJumpRequest = 0;
    game.firstPersonCamera = false;
}

TEST_F(MovementControllerTest, TheSwitchEventsComeAfterTheCurrentChangedAndBeforeEntering)
{
    auto* run = character.Add<CRunController>();
    auto* probe = new movementcontrollertest::EnterNotingProbe(&character, 9, "probe");
    character.MovementControllers.emplace_back(probe);
    character.CurrentMovementController = run;
    movementcontrollertest::gModeWatched = &character;
    lua_register(L(), "CurrentModeOfWatched", &movementcontrollertest::CurrentModeOfWatched);
    // Replaces the noting handlers by ones that also ask for the current mode while the event
    // runs. The "@9" in the record means the new controller was already current when the script
    // was told, so a handler reading the mode sees the new one.
    Run("local function noteMode(name) return function(self, a) events = events .. name .. ':' .. a .. '@' "
        ".. "
        "CurrentModeOfWatched() .. ' ' end end "
        "CBaseObject.RequestCamera = noteMode('RequestCamera') "
        "CBaseObject.ChangeMovementController = noteMode('ChangeMovementController') "
        "CBaseObject.Entered = function(self) events = events .. 'Entered ' end");
    // The expected order is camera, change and then Entered: OnEnter runs after the script
    // handlers have had their turn.
    ASSERT_EQ(run->ChangeMovementController(9, false), probe);
    EXPECT_EQ(Events(), "RequestCamera:probe@9 ChangeMovementController:probe@9 Entered ");
    movementcontrollertest::gModeWatched = nullptr;
}

TEST_F(MovementControllerTest, TheInputFlagsGiveCameraRelativeDirections)
{
    auto* walk = character.Add<CWalkController>();
    CCamera camera;
    // The current camera is a global, and below it points to a local of this test, so it is put
    // back before the local goes out of scope.
    CCamera* const saved = gCurrentCamera;
    gCurrentCamera = &camera;
    // The length of each component of a diagonal of length 1, about 0.707. Diagonal input is
    // normalised and is not faster than a single key.
    const float r = std::sqrt(0.5f);
    struct Case
    {
        int32_t flags;
        float heading;
        CVector3 expected;
    };
    // At heading 0 forward is -z, back is +z and right is +x. A camera turned by 90 degrees takes
    // forward to -x and right to -z.
    const Case cases[] = {
        {0x1 | 0x4, 0.0f, CVector3(-r, 0.0f, -r)},     // forward-left of the camera
        {0x1 | 0x2, 0.0f, CVector3(0.0f, 0.0f, 1.0f)}, // back wins
        {0x4 | 0x8, 0.0f, CVector3(1.0f, 0.0f, 0.0f)}, // right wins
        {0x1, 90.0f, CVector3(-1.0f, 0.0f, 0.0f)},     // forward of a camera turned 90 degrees
        {0x8, 90.0f, CVector3(0.0f, 0.0f, -1.0f)},     {0x1 | 0x4, 180.0f, CVector3(r, 0.0f, r)},
        {0x40, 45.0f, CVector3(0.0f, 0.0f, 0.0f)}, // no direction key: zero, not normalised
    };
    for (const Case& c : cases)
    {
        camera.camRotation.y = c.heading;
        // Filled with 9 beforehand, so a component the call fails to write shows, above all in the
        // row that expects zero.
        CVector3 out(9.0f, 9.0f, 9.0f);
        walk->GetInputDirection(out, c.flags);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.flags << " at " << c.heading;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.flags << " at " << c.heading;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.flags << " at " << c.heading;
    }
    // -1 takes the last frame's flags.
    camera.camRotation.y = 0.0f;
    walk->UpdateDirection(0x2 | 0x8);
    EXPECT_EQ(walk->directionKind, 8);
    CVector3 last;
    walk->GetInputDirection(last, -1);
    EXPECT_NEAR(last.x, r, 1e-5f);
    EXPECT_NEAR(last.z, r, 1e-5f);
    gCurrentCamera = saved;

    // The last move's heading turns a vector the same way.
    character.LowerBodyAnimDirection = 90.0f;
    // A fresh fader, because a ramp that is falling off would make Move keep the older heading.
    // This way the move takes over the 90 degrees set above.
    walk->speedFader = CWeightFader();
    walk->Move(CVector3(0.0f, 0.0f, 0.0f));
    CVector3 turned;
    // The forward vector (0, 2, -1) turned by 90 degrees becomes (-1, 2, 0). The turn is about the
    // vertical axis, so the height of 2 is untouched.
    walk->RotateByHeading(turned, CVector3(0.0f, 2.0f, -1.0f));
    EXPECT_NEAR(turned.x, -1.0f, 1e-5f);
    EXPECT_NEAR(turned.y, 2.0f, 1e-5f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
}

// Goes through the shared state's own methods one after the other: the body size of a collision
// mode, the take-off of a jump and the held moves. A controller is added just so that the
// character owns the state.
TEST_F(MovementControllerTest, TheSharedStateTakesCollisionModesJumpsAndHeldMoves)
{
    character.Add<CRunController>();
    CBaseCharacterTemplate characterTemplate(92, "shared", nullptr);
    characterTemplate.Y_tiles = 4.0f;
    characterTemplate.XZ_tiles = 2.0f;
    characterTemplate.Crouch_Y_tiles = 3.0f;
    characterTemplate.Crouch_XZ_tiles = 2.5f;
    character.objectTemplate = &characterTemplate;
    struct Case
    {
        int32_t mode;
        float width;
        float height;
        float expectedHeight;
        float expectedWidth;
    };
    // A height of -1 asks for the template's sizes: mode 1 takes the crouch sizes 3 and 2.5, modes
    // 2, 4 and 5 take 4 and 2, and mode 32 takes the height 4 with a width of 1. With another
    // height both values are used as given, which is why the row with height 0 ends with a width
    // of -1.
    const Case cases[] = {
        {32, -1.0f, -1.0f, 4.0f, 1.0f}, {1, -1.0f, -1.0f, 3.0f, 2.5f}, {2, -1.0f, -1.0f, 4.0f, 2.0f},
        {4, -1.0f, -1.0f, 4.0f, 2.0f},  {5, -1.0f, -1.0f, 4.0f, 2.0f}, {2, -1.0f, 0.0f, 0.0f, -1.0f},
        {1, 0.5f, -2.0f, -2.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        // Sets a mode that no row uses, because asking for the mode already applied changes
        // nothing. The size of 99 shows whether the call really wrote.
        gMovementPhysicsState.collisionMode = 0;
        character.CollisionHeightTiles = 99.0f;
        character.CollisionWidthTiles = 99.0f;
        gMovementPhysicsState.SetCollisionMode(c.mode, c.width, c.height);
        EXPECT_EQ(gMovementPhysicsState.collisionMode, c.mode);
        EXPECT_FLOAT_EQ(character.CollisionHeightTiles, c.expectedHeight) << c.mode << " " << c.height;
        EXPECT_FLOAT_EQ(character.CollisionWidthTiles, c.expectedWidth) << c.mode << " " << c.width;
    }
    character.CollisionHeightTiles = 99.0f;
    gMovementPhysicsState.SetCollisionMode(1);
    EXPECT_FLOAT_EQ(character.CollisionHeightTiles, 99.0f) << "the mode applied already changes nothing";
    // The template is a local and the character outlives it, so the pointer is dropped.
    character.objectTemplate = nullptr;

    // The take-off: the up vector tilted towards the horizontal direction by the start angle.
    gMovementPhysicsState.SetJumpParameters(10.0f, 9.8f, 60.0f);
    gMovementPhysicsState.BeginJump(CVector3(0.0f, 5.0f, 0.0f));
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.x, 0.0f, 1e-5f) << "no direction: straight up";
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.y, 10.0f, 1e-4f);
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpAxis.y, 1.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpLanded, 0.0f);
    EXPECT_EQ(gMovementPhysicsState.jumpStart, gGlobalTimer.GetGameTime());
    // The height of the direction is ignored and the rest is normalised, so (3, 1, 0) means
    // straight along x. With speed 10 and 60 degrees the take-off is 10 * 0.5 = 5 forwards and 10
    // * 0.866 = 8.66 upwards, and the state also keeps both parts separately.
    gMovementPhysicsState.BeginJump(CVector3(3.0f, 1.0f, 0.0f));
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.x, 10.0f * 0.5f, 1e-4f) << "cos 60 along the direction";
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.y, 10.0f * std::sqrt(0.75f), 1e-4f) << "sin 60 up";
    EXPECT_NEAR(gMovementPhysicsState.takeoffHorizontal.x, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.takeoffHorizontal.y, 0.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.takeoffVertical.x, 0.0f);
    EXPECT_NEAR(gMovementPhysicsState.takeoffVertical.y, 10.0f * std::sqrt(0.75f), 1e-4f);
    gMovementPhysicsState.SetJumpParameters(10.0f, 9.8f, 90.0f);
    gMovementPhysicsState.BeginJump(CVector3(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.z, 0.0f, 1e-5f)
        << "a start angle of 90 goes straight up";
    EXPECT_NEAR(gMovementPhysicsState.takeoffVelocity.y, 10.0f, 1e-4f);

    // Held moves keep the body at the held position; a release frees it.
    gFrameClock.CurrentFrameElapsedTime = 0.5f;
    gMovementPhysicsState.SetHeldPosition(CVector3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(character.FallStart.z, 3.0f);
    character.MotionFlags = CBaseCharacterObject::kStopped;
    // Direction times speed times frame time: 2 * 3 * 0.5 = 3, which takes x from 1 to 4. The move
    // also holds the body in mode 2 and clears kStopped.
    gMovementPhysicsState.MoveHeldBy(CVector3(2.0f, 0.0f, 0.0f), 3.0f);
    EXPECT_EQ(gMovementPhysicsState.bodyMode, 2);
    EXPECT_FLOAT_EQ(character.FallStart.x, 1.0f + 2.0f * 3.0f * 0.5f);
    EXPECT_EQ(character.MotionFlags, 0);
    // With both flags off, the offset is added as it is, without speed or frame time, so y goes
    // from 2 to 3 although the frame took 0.5 s.
    const CVector3 held = gMovementPhysicsState.MoveHeldByOffset(CVector3(0.0f, 1.0f, 0.0f), false, false);
    EXPECT_FLOAT_EQ(held.y, 3.0f) << "unscaled offset";
    gMovementPhysicsState.ReleaseBody();
    EXPECT_EQ(gMovementPhysicsState.bodyMode, 0);
    // The frame clock is global, so the frame time goes back to 0 before the test ends.
    gFrameClock.CurrentFrameElapsedTime = 0.0f;
    gMovementPhysicsState.StartShortTimer();
    EXPECT_EQ(gMovementPhysicsState.shortTimer, gGlobalTimer.GetGameTime() + 0.1f);
}

TEST_F(MovementControllerTest, EnteringTheFallHandsItTheAnimationsAndTheWayBack)
{
    // A fall kind that notes what it is handed.
    class NotedFall : public CMovementController
    {
    public:
        explicit NotedFall(CBaseCharacterObject* owner) : CMovementController(owner, MM_FALL, "Fall") {}
        // Writes the three arguments into one string, loop, end and return id, so a single
        // comparison covers the handover. An empty string after clearing means it was not called.
        void PrepareFall(const char* loop, const char* end, int32_t returnId) override
        {
            noted = std::string(loop) + "/" + end + "/" + std::to_string(returnId);
        }
        std::string noted;
    };
    auto* roll = character.Add<CRollController>();
    auto* walk = character.Add<CWalkController>();
    auto* fall = new NotedFall(&character);
    character.MovementControllers.emplace_back(fall);
    character.CurrentMovementController = roll;
    roll->previousId = MM_TOPOINT;
    EXPECT_EQ(roll->EnterFall("Fall_loop", "Fall_end"), fall);
    EXPECT_EQ(fall->noted, "Fall_loop/Fall_end/6") << "not from a basic kind: back to sneak";
    character.CurrentMovementController = walk;
    walk->previousId = MM_RUN;
    // Clears the note of the first fall, so the next check sees the second handover. The return id
    // is then 1, the kind walk was entered from, and not the id of walk itself.
    fall->noted.clear();
    EXPECT_EQ(walk->EnterFall("A", "B"), fall);
    EXPECT_EQ(fall->noted, "A/B/1");
    game.firstPersonCamera = true;
    character.CurrentMovementController = walk;
    fall->noted.clear();
    EXPECT_EQ(walk->EnterFall("A", "B"), nullptr) << "a refused switch hands nothing over";
    EXPECT_EQ(fall->noted, "");
    game.firstPersonCamera = false;
}

// Fixes the saved format byte by byte. Each field gets its own value, the same value is put at its
// offset in a buffer of zeros, and the written chunks are compared with it as a whole. A moved,
// resized or reordered field therefore breaks this test, and with it the reading of existing
// savegames.
TEST_F(MovementControllerTest, TheCommonChunksHaveTheirGoldenBytes)
{
    auto* walk = character.Add<CWalkController>();
    walk->reserved0 = 0x11;
    walk->switchLocked = 1;
    walk->fasterId = 1;
    walk->slowerId = 6;
    walk->canLeave = 1;
    walk->enabledFlag = 0;
    // Eight different bytes show the byte order of a 64-bit time. The -1 in phaseEnd below is
    // written as eight bytes of 0xFF and shows that the sign survives.
    walk->stateTime = CGameTime::FromTicks(0x0102030405060708LL);
    walk->locksOnEnter = 2;
    walk->reserved28 = 3;
    walk->phaseStart = CGameTime::FromTicks(0x10);
    walk->phaseEnd = CGameTime::FromTicks(-1);
    walk->phase = 2;
    walk->kindMarker = 1;
    walk->animationId = 73;
    walk->directionKind = 8;
    walk->reserved64 = 4;
    walk->desiredMove = CVector3(1.0f, -2.0f, 0.5f);
    walk->headingHold = 1;
    walk->noiseMultiplier = 0.25f;
    walk->activeFlag = 1;
    walk->subState = -7;
    walk->previousId = 31;

    // The buffer starts as zeros, so the gaps between fields, for example bytes 2 and 3 before the
    // id at 4, have to be written as zeros too. The previous id is not part of these 96 bytes; it
    // has the "Prev" chunk to itself.
    std::vector<uint8_t> common(96, 0);
    uint8_t* c = common.data();
    c[0] = 0x11;
    c[1] = 1;
    PutLeI32(c + 4, 1);
    PutLeI32(c + 8, 6);
    c[12] = 1;
    c[13] = 0;
    PutLe64(c + 16, 0x0102030405060708ULL);
    PutLeI32(c + 24, 2);
    PutLeI32(c + 28, 3);
    PutLe64(c + 32, 0x10);
    PutLe64(c + 40, ~0ULL);
    PutLeI32(c + 48, 2);
    PutLeI32(c + 52, 1);
    PutLeI32(c + 56, 73);
    PutLeI32(c + 60, 8);
    PutLeI32(c + 64, 4);
    PutLeFloat(c + 68, 1.0f);
    PutLeFloat(c + 72, -2.0f);
    PutLeFloat(c + 76, 0.5f);
    c[80] = 1;
    PutLeFloat(c + 84, 0.25f);
    c[88] = 1;
    PutLeI32(c + 92, -7);

    // The shared state is filled after the controller has been added, since building it would
    // reset the values.
    gMovementPhysicsState.reserved0 = 0x21;
    gMovementPhysicsState.collisionMode = 2;
    gMovementPhysicsState.moveTarget = CVector3(1.0f, 2.0f, 3.0f);
    gMovementPhysicsState.moveFrom = CVector3(4.0f, 5.0f, 6.0f);
    gMovementPhysicsState.moveDelta = CVector3(0.0f, 7.0f, 0.0f);
    gMovementPhysicsState.moveEnd = CGameTime::FromTicks(0x31);
    gMovementPhysicsState.moveStart = CGameTime::FromTicks(0x32);
    gMovementPhysicsState.contactTime = CGameTime::FromTicks(0x33);
    gMovementPhysicsState.shortTimer = CGameTime::FromTicks(0x34);
    gMovementPhysicsState.contactFlag = 1;
    gMovementPhysicsState.moveCounter = 5;
    gMovementPhysicsState.takeoffVertical = CVector3(0.0f, 8.0f, 0.0f);
    gMovementPhysicsState.takeoffHorizontal = CVector3(9.0f, 0.0f, 10.0f);
    gMovementPhysicsState.jumpGravity = 9.5f;
    gMovementPhysicsState.jumpStart = CGameTime::FromTicks(0x35);
    gMovementPhysicsState.fallStart = CVector3(11.0f, 12.0f, 13.0f);
    gMovementPhysicsState.takeoffVelocity = CVector3(9.0f, 8.0f, 10.0f);
    gMovementPhysicsState.jumpVelocity = CVector3(14.0f, 0.0f, 15.0f);
    gMovementPhysicsState.jumpLanded = 0.0f;
    gMovementPhysicsState.jumpAngleFromVertical = 30.0f;
    gMovementPhysicsState.jumpVelocityScalar = 16.0f;
    gMovementPhysicsState.jumpAxis = CVector3(0.0f, 1.0f, 0.0f);
    gMovementPhysicsState.bodyMode = 2;
    gMovementPhysicsState.pipeJumpRequest = 1;
    gMovementPhysicsState.rampRestartFlag = 1;

    // Here, too, the gaps must be zero, such as 44 to 47 before the time at 48 or 228 to 251
    // before the two flags at the end. The flags close the record at bytes 252 and 253, which
    // makes its length 254.
    std::vector<uint8_t> phs(254, 0);
    uint8_t* p = phs.data();
    PutLeI32(p + 0, 0x21);
    PutLeI32(p + 4, 2);
    PutLeVector3(p + 8, CVector3(1.0f, 2.0f, 3.0f));
    PutLeVector3(p + 20, CVector3(4.0f, 5.0f, 6.0f));
    PutLeVector3(p + 32, CVector3(0.0f, 7.0f, 0.0f));
    PutLe64(p + 48, 0x31);
    PutLe64(p + 56, 0x32);
    PutLe64(p + 64, 0x33);
    PutLe64(p + 72, 0x34);
    p[80] = 1;
    PutLeI32(p + 84, 5);
    PutLeVector3(p + 88, CVector3(0.0f, 8.0f, 0.0f));
    PutLeVector3(p + 100, CVector3(9.0f, 0.0f, 10.0f));
    PutLeFloat(p + 112, 9.5f);
    PutLe64(p + 120, 0x35);
    PutLeVector3(p + 132, CVector3(11.0f, 12.0f, 13.0f));
    PutLeVector3(p + 144, CVector3(9.0f, 8.0f, 10.0f));
    PutLeVector3(p + 156, CVector3(14.0f, 0.0f, 15.0f));
    PutLeFloat(p + 168, 0.0f);
    PutLeFloat(p + 172, 30.0f);
    PutLeFloat(p + 188, 16.0f);
    PutLeVector3(p + 200, CVector3(0.0f, 1.0f, 0.0f));
    PutLeI32(p + 224, 2);
    p[252] = 1;
    p[253] = 1;

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    walk->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    using movementcontrollertest::ChunkPayload;
    EXPECT_EQ(ChunkPayload(bytes, "mv_C"), common);
    EXPECT_EQ(ChunkPayload(bytes, "Prev"), (std::vector<uint8_t>{31, 0, 0, 0}));
    EXPECT_EQ(ChunkPayload(bytes, "$phs"), phs);
    gMovementPhysicsState.reserved0 = 0;
    gMovementPhysicsState.rampRestartFlag = 0;
    gMovementPhysicsState.pipeJumpRequest = 0;
}

TEST_F(MovementControllerTest, ShortCommonChunksAreRefusedAndChangeNothing)
{
    auto* walk = character.Add<CWalkController>();
    walk->phase = 2;
    walk->previousId = 1;
    gMovementPhysicsState.fallStart = CVector3(1.0f, 2.0f, 3.0f);
    // A damaged controller record: "mv_C" and "$phs" a byte short, "Prev" whole.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // Each record is one byte short of its full size of 96 or 254. The filler 0xEE would be plain
    // to see in the fields if any part of a short chunk were taken over.
    std::vector<uint8_t> shortCommon(95, 0xEE);
    std::vector<uint8_t> shortState(253, 0xEE);
    int32_t previous = MM_SNEAK;
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "mv_C", 95, shortCommon.data());
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "Prev", 4, &previous);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "$phs", 253, shortState.data());
    ASSERT_TRUE(gChunkSaver.Close());
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    walk->Serialize();
    gChunkSaver.Close();
    EXPECT_EQ(walk->phase, 2) << "the short record is refused";
    // Still the faster neighbour walk was built with, so the refused chunk did not reach this
    // field either.
    EXPECT_EQ(walk->fasterId, MM_RUN);
    // Each chunk is judged by itself: the whole "Prev" chunk is read although the chunks on both
    // sides of it are refused.
    EXPECT_EQ(walk->previousId, MM_SNEAK) << "the whole chunk is taken";
    EXPECT_FLOAT_EQ(gMovementPhysicsState.fallStart.y, 2.0f) << "the short shared block is refused";
}

TEST_F(MovementControllerTest, ACharacterSavesItsCurrentControllerAndLoadsItWithoutASwitch)
{
    auto* run = character.Add<CRunController>();
    auto* walk = character.Add<CWalkController>();
    auto* sneak = character.Add<CSneakController>();
    character.CurrentMovementController = sneak;
    sneak->phase = 1;
    sneak->previousId = MM_WALK;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    character.SerializeCurrentMovementController("Character test");
    ASSERT_TRUE(gChunkSaver.Close());
    // The id of the current controller, 6 for sneak, as a 4-byte number with the lowest byte
    // first.
    EXPECT_EQ(movementcontrollertest::ChunkPayload(bytes, "mcMd"), (std::vector<uint8_t>{6, 0, 0, 0}));
    const auto mcMd = std::search(bytes.begin(), bytes.end(), "mcMd", "mcMd" + 4);
    const auto mvC = std::search(bytes.begin(), bytes.end(), "mv_C", "mv_C" + 4);
    EXPECT_LT(mcMd, mvC) << "the id, then the controller's chunks";

    // Loading: the saved controller is current, with no event and no entering.
    Character loaded;
    loaded.SetID(9);
    loaded.Add<CRunController>();
    loaded.Add<CWalkController>();
    auto* loadedSneak = loaded.Add<CSneakController>();
    // Run is current before loading, so the change to sneak can come from the saved id alone. It
    // is assigned directly and not through ChangeMovementController, because a loaded game must
    // not raise the switch events or run OnEnter again.
    loaded.CurrentMovementController = loaded.FindMovementController(MM_RUN);
    // Empties the record, so that the check after loading covers the load and nothing earlier.
    Events();
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loaded.SerializeCurrentMovementController("Character loaded");
    gChunkSaver.Close();
    EXPECT_EQ(loaded.CurrentMovementController, loadedSneak);
    EXPECT_EQ(loadedSneak->phase, 1);
    EXPECT_EQ(loadedSneak->previousId, MM_WALK);
    EXPECT_EQ(Events(), "");

    // A savegame naming a controller the character does not have: the current one stays
    // and takes none of the chunks.
    Character other;
    // This character has run and walk but no sneak, so the saved id 6 finds nothing. Its walk must
    // not take the phase and previous id that were saved for sneak.
    other.Add<CRunController>();
    auto* otherWalk = other.Add<CWalkController>();
    other.CurrentMovementController = otherWalk;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    other.SerializeCurrentMovementController("Character other");
    gChunkSaver.Close();
    EXPECT_EQ(other.CurrentMovementController, otherWalk);
    EXPECT_EQ(otherWalk->phase, 0);
    EXPECT_EQ(otherWalk->previousId, 0);

    // A savegame without the id: nothing is read into the current controller, and the
    // collision mode is applied afresh all the same.
    std::vector<uint8_t> empty;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, empty));
    int32_t unrelated = 5;
    // Gives the file one chunk with a tag the loader does not look for, so the file is valid but
    // holds no controller id.
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "xxxx", 4, &unrelated);
    ASSERT_TRUE(gChunkSaver.Close());
    gMovementPhysicsState.collisionMode = 2;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, empty));
    other.SerializeCurrentMovementController("Character other");
    gChunkSaver.Close();
    EXPECT_EQ(other.CurrentMovementController, otherWalk);
    EXPECT_EQ(gMovementPhysicsState.collisionMode, -1);
    (void)run;
    (void)walk;
}

// Runs each joint kind through the calls a controller makes, by way of the base class pointer,
// from setup through saving and loading to release. The fence is set up with its own calls first
// and is then initialised a second time in the loop, which it has to bear.
TEST_F(MovementControllerTest, EveryJointStaysWhole)
{
    // Holds a joint as the controllers do: created, set up, deleted once and cleared.
    struct JointHolder
    {
        CPhysicsJoint* joint = nullptr;
        // Clearing the pointer after the delete is what allows a second Drop: it then deletes
        // null, which does nothing.
        void Drop()
        {
            delete joint;
            joint = nullptr;
        }
    };
    JointHolder holders[3];
    holders[0].joint = new CWallJoint();
    auto* fence = new CFenceJoint();
    holders[1].joint = fence;
    holders[2].joint = new CCarryJoint();
    fence->Initialise();
    fence->SetLimits(0, 0);
    fence->SetAxis(CVector3(1.0f, 0.0f, 0.0f));
    fence->Activate();
    for (JointHolder& holder : holders)
    {
        holder.joint->Initialise();
        holder.joint->SetVector(CVector3(1.0f, 2.0f, 3.0f));
        holder.joint->Serialize(0);
        holder.joint->Serialize(1);
        holder.joint->Deactivate();
        holder.joint->Release();
        EXPECT_FALSE(holder.joint->IsBroken());
        holder.Drop();
        holder.Drop();
        EXPECT_EQ(holder.joint, nullptr);
    }
    CPhysicsJoint base;
    EXPECT_FALSE(base.IsBroken());
}

TEST_F(MovementControllerTest, IdleAnswersFollowTheThrowAndTheWeaponAction)
{
    auto* walk = character.Add<CWalkController>();
    // The actions belong to this list, and the character merely points to one of them. The pointer
    // is set to null further down, before the list is destroyed.
    std::vector<std::unique_ptr<CWeaponAction>> actions;
    for (int32_t actionId : {AM_FREE, AM_THROW, AM_THROWLOW})
        actions.push_back(std::make_unique<CWeaponAction>(&character, actionId, "action"));
    character.CurrentWeaponAction = actions[0].get();
    // A throw animation on the lower body does not count while the free action is current, so the
    // answer is 0: the action is checked before the channels.
    character.ChannelAnimKind[1] = 56;
    EXPECT_EQ(walk->GetIdleAnimationId(), 0) << "not throwing";
    EXPECT_TRUE(walk->TestWeaponAction(AM_FREE));
    EXPECT_EQ(walk->GetWeaponAction(), actions[0].get());

    struct Case
    {
        int32_t action;
        int32_t upper;
        int32_t lower;
        int32_t expected;
    };
    // The lower channel is looked at first and the upper one is the fallback: 58 above and 59
    // below gives 59, while 58 above and 3 below gives 58. Each action accepts its own animation
    // kinds, so 57 under the low throw gives 0.
    const Case cases[] = {
        {1, 0, 56, 56}, {1, 58, 3, 58}, {2, 55, 60, 55}, {2, 57, 3, 0}, {2, -1, 54, 54}, {1, 58, 59, 59},
    };
    for (const Case& c : cases)
    {
        character.CurrentWeaponAction = actions[c.action].get();
        character.ChannelAnimKind[0] = c.upper;
        character.ChannelAnimKind[1] = c.lower;
        EXPECT_EQ(walk->GetIdleAnimationId(), c.expected) << c.upper << " " << c.lower;
    }

    // Under another action the idle aim is left alone; under the free one without a weapon
    // that aims it ends.
    walk->MarkIdleTargeting(0.1f);
    // Drops the event of the mark, so that the record below holds just the stop. The action
    // current at this point is the throw left by the last row.
    Events();
    EXPECT_FALSE(walk->UpdateIdleTargeting());
    EXPECT_TRUE(CMovementController::IsIdleTargetingOn());
    character.CurrentWeaponAction = actions[0].get();
    EXPECT_FALSE(walk->UpdateIdleTargeting());
    EXPECT_FALSE(CMovementController::IsIdleTargetingOn());
    EXPECT_EQ(Events(), "StopIdleTargeting:nil ");
    character.CurrentWeaponAction = nullptr;
    EXPECT_FALSE(walk->TestWeaponAction(AM_FREE));
    walk->ChangeWeaponAction(AM_THROW, true);
    EXPECT_EQ(character.CurrentWeaponAction, nullptr) << "nothing to change without a weapon action";
}

// The figures come from the animation slot that the template maps to a kind: speed is the slot's
// distance divided by its length. A missing template, a missing slot or a length of 0 gives 0, so
// callers need not guard against a division by zero.
TEST_F(MovementControllerTest, AnimationQueriesReadTheSlotTheOwnerPicksForTheKind)
{
    auto* run = character.Add<CRunController>();
    EXPECT_FLOAT_EQ(run->GetAnimationMoveSpeed(9), 0.0f) << "no template";
    EXPECT_FLOAT_EQ(run->PlayActionAnimation(2, 9, 0), 0.0f);
    CBaseCharacterTemplate characterTemplate(93, "queries", nullptr);
    const float velocities[] = {12.0f, 5.0f};
    const float times[] = {2.0f, 0.0f};
    for (int16_t i = 0; i < 2; ++i)
    {
        auto* slot = new CAnimationSlot(i);
        slot->velocity = velocities[i];
        slot->time = times[i];
        characterTemplate.animationSlots.Append(slot);
        characterTemplate.AnimationIndexList.push_back(static_cast<uint16_t>(i));
    }
    // Kind 9 leads to the first slot, 12 units in 2 seconds and so a speed of 6, and kind 10 to
    // the second, which has a length of 0. Kind 11 gets no mapping.
    characterTemplate.AnimationMappings[0][9] = {0, 1};
    characterTemplate.AnimationMappings[0][10] = {1, 1};
    character.objectTemplate = &characterTemplate;
    EXPECT_FLOAT_EQ(run->GetAnimationMoveSpeed(9), 6.0f) << "distance over length";
    EXPECT_FLOAT_EQ(run->GetAnimationMoveSpeed(10), 0.0f) << "no length";
    EXPECT_FLOAT_EQ(run->GetAnimationMoveSpeed(11), 0.0f) << "no slot for the kind";
    EXPECT_FLOAT_EQ(run->GetAnimationEventTime("!CAMERA", 11), 0.0f);
    EXPECT_FLOAT_EQ(run->GetCameraEventTime(9), 0.0f) << "the slot has no such event";
    // The character outlives the local template, so it must not keep the pointer.
    character.objectTemplate = nullptr;
}

// Uses the animation fixture instead of the script one, because these checks look at the channels
// that really play on a character with a body.
class MovementIdleAimTest : public CharacterAnimationFixture
{
};

TEST_F(MovementIdleAimTest, TheIdleAimPlaysTheStanceKindOnTheUpperBodyAndStopsBoth)
{
    const int32_t aim = AddCharacterSlot("Idle-Targeting", 1.0f);
    const int32_t sneakAim = AddCharacterSlot("Sneak-Idle-Targeting", 1.0f);
    Map(0, 60, {aim});
    Map(0, 61, {sneakAim});
    CBaseCharacterObject* owner = MakeCharacter();
    // The controllers live on the stack and are not in the character's list. Marking and stopping
    // the idle aim work through the owner, so being the current controller is not needed.
    CWalkController walk(owner);
    CSneakController sneak(owner);
    const char* upper = owner->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask);
    ASSERT_STREQ(upper, "BodyUp");

    walk.MarkIdleTargeting(0.2f);
    const CAnimationChannel* standing = Channel(owner, aim, upper);
    ASSERT_NE(standing, nullptr) << "standing: kind 60 on the upper body";
    EXPECT_EQ(standing->startFlags, 0x42A81u);
    EXPECT_FLOAT_EQ(standing->fadeInTime, 0.2f);
    EXPECT_EQ(Channel(owner, sneakAim, upper), nullptr);
    EXPECT_EQ(Channel(owner, aim, "BodyDown"), nullptr) << "the legs are left alone";

    walk.StopIdleTargeting(true, false);
    // The channel is looked up again because stopping may have removed it, and the old pointer
    // would then be dead. Either outcome is accepted, gone or fading out.
    standing = Channel(owner, aim, upper);
    EXPECT_TRUE(standing == nullptr || standing->IsReleasing()) << "stopped with the channels";

    sneak.MarkIdleTargeting(0.1f);
    const CAnimationChannel* sneaking = Channel(owner, sneakAim, upper);
    ASSERT_NE(sneaking, nullptr) << "sneaking: kind 61";
    EXPECT_FALSE(sneaking->IsReleasing());
    // The first argument decides about the channels. With false the aim counts as off at once, but
    // its animation plays on until something else ends it.
    sneak.StopIdleTargeting(false, false);
    EXPECT_FALSE(Channel(owner, sneakAim, upper)->IsReleasing()) << "the channels kept when not asked";
    EXPECT_FALSE(CMovementController::IsIdleTargetingOn());
}
