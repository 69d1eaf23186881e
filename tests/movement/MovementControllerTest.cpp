// The movement controller base: the switch between a character's controllers with its
// refusals and script events, the calls into the owner, the common persistence, and the
// shared movement state block.
#include "script/ScriptHostFixture.h"

#include "../characters/CharacterGameHost.h"
#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshTemplate.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "world/LOSData.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace movementcontrollertest
{
// A character with the controllers a test gives it, sorted by id as the character keeps
// them, and with the aiming calls the idle targeting makes recorded.
class Character : public CBaseCharacterObject
{
public:
    template <typename Kind> Kind* Add()
    {
        auto made = std::make_unique<Kind>(this);
        Kind* kind = made.get();
        MovementControllers.push_back(std::move(made));
        std::sort(MovementControllers.begin(), MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
        return kind;
    }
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
    void Reset() override
    {
        CMovementController::Reset();
        log += "reset" + std::to_string(id) + " ";
    }
    bool IsActivationBlocked() override { return blocked; }
    bool blocked = false;
    static std::string log;
};
std::string Probe::log;
} // namespace movementcontrollertest

using movementcontrollertest::Character;
using movementcontrollertest::Probe;

class MovementControllerTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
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

    void TearDown() override
    {
        gMovementPhysicsState.pipeJumpRequest = 0;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    std::string Events()
    {
        Run("e = events events = ''");
        return GlobalText("e");
    }

    CharacterGameHost game;
    Character character;
    int m_savedPause = 0;
    CGameTime m_savedTime;
};

TEST_F(MovementControllerTest, ASwitchLeavesResetsEntersAndRaisesTheCameraAndChangeEvents)
{
    auto* walk = character.Add<CWalkController>();
    auto* run = character.Add<CRunController>();
    auto* jump = character.Add<CJumpRunController>();
    character.CurrentMovementController = walk;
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
    EXPECT_EQ(walk->previousId, MM_JUMP);
}

TEST_F(MovementControllerTest, TheSwitchCallsLeaveThenResetOnTheOldAndEnterOnTheNew)
{
    auto* first = new Probe(&character, 1, "first");
    auto* second = new Probe(&character, 9, "second");
    character.MovementControllers.emplace_back(first);
    character.MovementControllers.emplace_back(second);
    character.CurrentMovementController = first;
    ASSERT_EQ(first->ChangeMovementController(9, false), second);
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
        run->switchLocked = c.locked;
        game.firstPersonCamera = c.firstPerson;
        EXPECT_EQ(run->ChangeMovementController(c.id, c.force), nullptr) << c.what;
        EXPECT_EQ(character.CurrentMovementController, run) << c.what;
        EXPECT_EQ(Events(), "") << c.what;
        EXPECT_EQ(Probe::log, "") << c.what;
    }
    run->switchLocked = 0;
    game.firstPersonCamera = false;
    EXPECT_EQ(run->ChangeMovementController(MM_CLIMB, true), ladder) << "free again";
    CMovementController search;
    EXPECT_EQ(search.ChangeMovementController(MM_RUN, true), nullptr) << "a controller without owner";
}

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
    gMovementPhysicsState.pipeJumpRequest = 1;
    for (int32_t jump : {MM_JUMP, MM_JUMP_WALK})
    {
        EXPECT_EQ(run->ChangeMovementController(jump, true), nullptr);
        EXPECT_EQ(character.CurrentMovementController, run);
        EXPECT_EQ(Events(), "RequestPipeJump:nil ");
    }
    EXPECT_EQ(run->ChangeMovementController(MM_WALK, false), walk) << "other kinds are not held up";
    gMovementPhysicsState.pipeJumpRequest = 0;
    Events();
    EXPECT_EQ(walk->ChangeMovementController(MM_JUMP_WALK, false), jumpWalk);
}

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
    EXPECT_EQ(block->switchLocked, 0);
    EXPECT_EQ(block->canLeave, 0) << "reset after leaving";
    EXPECT_EQ(block->followId, MM_WALK);
    (void)sneak;

    // The block kinds leave only when forced.
    EXPECT_EQ(run->ChangeMovementController(MM_BLOCK, false), block);
    EXPECT_EQ(block->ChangeMovementController(MM_RUN, false), nullptr);
    EXPECT_EQ(block->ChangeMovementController(MM_RUN, true), run);
}

TEST_F(MovementControllerTest, ReturningToBasicMovementGoesToTheBasicKindEnteredFromOrSneak)
{
    auto* run = character.Add<CRunController>();
    auto* sneak = character.Add<CSneakController>();
    auto* wall = character.Add<CWallWalkController>();
    character.CurrentMovementController = run;
    ASSERT_EQ(run->ChangeMovementController(MM_WALL_WALK, true), wall);
    wall->LeaveWall(false);
    EXPECT_EQ(wall->phase, 2) << "an unforced leave starts the leaving phase";
    EXPECT_EQ(character.CurrentMovementController, wall);
    wall->LeaveWall(true);
    EXPECT_EQ(character.CurrentMovementController, run);
    ASSERT_EQ(run->ChangeMovementController(MM_WALL_WALK, true), wall);
    wall->previousId = MM_TOPOINT;
    EXPECT_EQ(wall->ReturnToBasicMovement(), sneak);
}

TEST_F(MovementControllerTest, BasicKindsInventoryAndIdleTargetingCallTheOwner)
{
    auto* sneak = character.Add<CSneakController>();
    auto* run = character.Add<CRunController>();
    EXPECT_TRUE(run->IsBasicMovement());
    EXPECT_TRUE(sneak->IsBasicMovement());
    for (int32_t kind = 0; kind <= 35; ++kind)
        EXPECT_EQ(CMovementController::IsBasicMovementId(kind), kind == 1 || kind == 5 || kind == 6) << kind;

    run->BlockInventory(true);
    run->BlockInventory(false);
    EXPECT_EQ(Events(), "BlockInventory:nil UnBlockInventory:nil ");

    run->MarkIdleTargeting(0.3f);
    run->MarkIdleTargeting(0.3f);
    EXPECT_EQ(Events(), "MarkIdleTargeting:nil ") << "once while on";
    EXPECT_TRUE(CMovementController::IsIdleTargetingOn());
    run->StopIdleTargeting(true, false);
    run->StopIdleTargeting(true, true);
    EXPECT_EQ(Events(), "") << "off without notice, then nothing to stop";
    sneak->MarkIdleTargeting(0.2f);
    sneak->StopIdleTargeting(true, true);
    EXPECT_EQ(Events(), "MarkIdleTargeting:nil StopIdleTargeting:nil ");
    EXPECT_EQ(character.aiming,
              (std::vector<std::string>{"shoot/0.30", "idle/0.10", "shootsneak/0.20", "idle/0.10"}));
}

TEST_F(MovementControllerTest, ALandingReportsFallsOfMoreThan30UnitsWhileContactWasMarked)
{
    auto* run = character.Add<CRunController>();
    character.renderMatrix.m[3][1] = 0.0f;
    struct Case
    {
        float from;
        bool marked;
        const char* events;
    };
    const Case cases[] = {{30.0f, true, ""}, {30.5f, false, ""}, {30.5f, true, "OnHitGround:30.5 "}};
    for (const Case& c : cases)
    {
        gMovementPhysicsState.fallStart = CVector3(0.0f, c.from, 0.0f);
        gMovementPhysicsState.contactFlag = c.marked ? 1 : 0;
        run->OnLanded();
        EXPECT_EQ(Events(), c.events) << c.from;
    }
    character.renderMatrix.m[3][1] = 12.0f;
    run->BeginFallTracking();
    EXPECT_FLOAT_EQ(gMovementPhysicsState.fallStart.y, 12.0f);
    EXPECT_FLOAT_EQ(character.FallStart.y, 12.0f) << "the state's owner holds there";
}

TEST_F(MovementControllerTest, TheKindsTakeWhatTheCharacterHandsThem)
{
    auto* takeHealth = character.Add<CTakeHealthController>();
    takeHealth->phase = 1;
    takeHealth->phaseStart = CGameTime(5.0);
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
    ladder->SetTopAndBottomLadder(top.get(), nullptr, true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), ladderObject.get()) << "both ends are needed";
    ladder->SetTopAndBottomLadder(top.get(), ladderObject.get(), true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), top.get());
    EXPECT_EQ(ladder->noTopExit, 1);

    auto* jump = character.Add<CJumpWalkController>();
    jump->SetJumpParameters(40.0f, 9.8f, 60.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpVelocityScalar, 40.0f);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.jumpAngleFromVertical, 30.0f);

    auto* teleport = character.Add<CTeleportController>();
    teleport->StopTeleport();
    EXPECT_EQ(Events(), "") << "only in the main phase";
    teleport->phase = 1;
    teleport->StopTeleport();
    EXPECT_EQ(teleport->phase, 2);
    auto* select = character.Add<CSelectTargetController>();
    select->SelectTargetAction(1);
    select->SelectTargetAction(3);
    EXPECT_EQ(select->selectState, 0);
    select->SelectTargetAction(2);
    EXPECT_EQ(select->selectState, 5);
    EXPECT_EQ(Events(),
              "OnStopTeleportObject:nil SelectTarget_SelectTargetPoint:nil SelectTarget_EndSelectPoint:nil ");
}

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
    EXPECT_EQ(gMovementPhysicsState.collisionMode, -1) << "saving applies the mode afresh too";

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
    gMovementPhysicsState.rampRestartFlag = 0;
}

TEST_F(MovementControllerTest, TheCommonRecordHasItsFixedLayout)
{
    auto* run = character.Add<CRunController>();
    run->switchLocked = 1;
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
    const auto record = std::search(tag, prev, head, head + sizeof(head));
    ASSERT_NE(record, prev);
    EXPECT_EQ(record[12], 0) << "canLeave";
    EXPECT_EQ(record[13], 0) << "the weapon-input flag";
    EXPECT_EQ(record[84 + 3], 0x40) << "noiseMultiplier 2.0";
    EXPECT_EQ(record[92], 9) << "subState";
}

TEST_F(MovementControllerTest, TheSharedStateRecordHasItsFixedLayout)
{
    auto* run = character.Add<CRunController>();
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
    const auto record = at - 4;
    ASSERT_GE(bytes.end() - record, 254);
    EXPECT_EQ(record[132 + 3], 0x3F) << "fallStart.x 1.0 at 132";
    EXPECT_EQ(record[140 + 3], 0x40) << "fallStart.z 3.0 at 140";
    EXPECT_EQ(record[168 + 3], 0x3F) << "jumpLanded 1.0 at 168";
    EXPECT_EQ(record[224], 2) << "bodyMode";
    EXPECT_EQ(record[252], 1) << "pipe-jump request";
    EXPECT_EQ(record[253], 1) << "ramp restart";
    gMovementPhysicsState.rampRestartFlag = 0;
}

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
    gMovementPhysicsState.BeginTimedMove(CVector3(10.0f, 9.0f, 1.0f), CGameTime(3.0), 0.5f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime::ZERO) << "only for a player character";

    manager.AddToPlayerCharactersList(&character);
    character.MotionFlags = CBaseCharacterObject::kStopped | CBaseCharacterObject::kOnGround;
    character.BodyTargetVelocity = CVector3(1.0f, 1.0f, 1.0f);
    gMovementPhysicsState.moveCounter = 3;
    gMovementPhysicsState.BeginTimedMove(CVector3(10.0f, 9.0f, 1.0f), CGameTime(3.0), 0.5f);
    manager.RemoveFromPlayerCharactersList(&character);
    EXPECT_EQ(character.MotionFlags, CBaseCharacterObject::kOnGround);
    EXPECT_FLOAT_EQ(character.BodyTargetVelocity.x, 0.0f);
    EXPECT_EQ(gMovementPhysicsState.moveCounter, 0);
    EXPECT_FLOAT_EQ(gMovementPhysicsState.moveFrom.y, 4.0f);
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
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(now + 0.25f));
}

TEST_F(MovementControllerTest, TheObstacleProbeFindsTheWorldOrAnImmovableObjectAhead)
{
    auto* run = character.Add<CRunController>();
    character.renderMatrix = Matrix::IDENTITY;
    EXPECT_FALSE(run->IsObstacleAhead()) << "the world answers no hit";

    CMeshTemplate wallTemplate(90, "wall", nullptr);
    wallTemplate.Collision_Type = 5;
    auto wall = MakeObject(30, "Wall");
    wall->objectTemplate = &wallTemplate;
    int32_t answer = 0;
    CVector3 asked[2];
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
    gPhysicsWorld.SetLOSProvider({});
}

TEST_F(MovementControllerTest, TheInputFlagsGiveTheDirectionKind)
{
    auto* walk = character.Add<CWalkController>();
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
        EXPECT_EQ(CMovementController::GetLastInputFlags(), flags);
    }
}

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
    SetNow(10.40);
    run->UpdateDirection(0x2);
    EXPECT_EQ(run->speedFader.kind, FADE_EASE_IN);
}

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
Character* gDropping = nullptr;
// A script function that deletes the character's controllers, as a game stop does.
int DropControllers(lua_State*)
{
    gDropping->CurrentMovementController = nullptr;
    gDropping->MovementControllers.clear();
    return 0;
}
} // namespace movementcontrollertest

TEST_F(MovementControllerTest, ASwitchStopsWhenAHandlerDeletedTheControllers)
{
    auto* walk = character.Add<CWalkController>();
    character.Add<CRunController>();
    character.CurrentMovementController = walk;
    movementcontrollertest::gDropping = &character;
    lua_register(L(), "DropControllers", &movementcontrollertest::DropControllers);
    for (const char* handler : {"RequestCamera", "ChangeMovementController", "OnPlayerAction"})
    {
        Run(std::string("function CBaseObject:") + handler + "(n) DropControllers() end");
        EXPECT_EQ(walk->ChangeMovementController(MM_RUN, false), nullptr) << handler;
        EXPECT_TRUE(character.MovementControllers.empty()) << handler;
        Run(std::string("CBaseObject.") + handler + " = nil");
        walk = character.Add<CWalkController>();
        character.Add<CRunController>();
        character.CurrentMovementController = walk;
    }
    EXPECT_NE(walk->ChangeMovementController(MM_RUN, false), nullptr)
        << "without the handlers it goes through";
    movementcontrollertest::gDropping = nullptr;
}
