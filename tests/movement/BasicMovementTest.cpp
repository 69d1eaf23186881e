// Run, walk and sneak: the hand-over to jump, roll and ladder with its order and camera
// condition, the noise of held directions, the directional and idle animations, the
// player action "run" and the collision mode.
#include "MovementKindFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "mesh/SceneCharacters.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basicmovementtest
{
// A controller of any id that notes its leave, reset and enter calls.
class NotingController : public CMovementController
{
public:
    // The id lets it stand in for any movement kind, and the name is what shows up in the log.
    NotingController(CBaseCharacterObject* owner, int32_t kind, const char* kindName)
        : CMovementController(owner, kind, kindName)
    {
    }
    // Only noted, without calling the base; Reset below does run the base first, so the
    // controller's state is really reset.
    void OnLeave() override { log += std::string("leave:") + name + " "; }
    void OnEnter() override { log += std::string("enter:") + name + " "; }
    void Reset() override
    {
        CMovementController::Reset();
        log += std::string("reset:") + name + " ";
    }
    // Shared by all noting controllers, so that the order of calls across two of them can be read
    // from one string. Being static it outlives a test, and SetUp has to clear it.
    static std::string log;
};
std::string NotingController::log;

// Sneak with its leave and reset calls noted in the same log.
class NotingSneak : public CSneakController
{
public:
    explicit NotingSneak(CBaseCharacterObject* owner) : CSneakController(owner) {}
    // Replaces sneak's own leave step, whereas Reset keeps sneak's work and adds the note.
    void OnLeave() override { NotingController::log += "leave:sneak "; }
    void Reset() override
    {
        CSneakController::Reset();
        NotingController::log += "reset:sneak ";
    }
};
} // namespace basicmovementtest

using basicmovementtest::NotingController;
using basicmovementtest::NotingSneak;

// A character with run, walk, both jumps and a noting roll, and with a named animation for each
// direction of the three basic kinds. Sneak is left out because some tests need the variant that
// logs.
class BasicMovementTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        NotingController::log.clear();
        const char* runNames[] = {"Run-F", "Run-B", "Run-L", "Run-R", "Run-FL", "Run-FR", "Run-BL", "Run-BR"};
        const char* walkNames[] = {"Walk-F",  "Walk-B",  "Walk-L",  "Walk-R",
                                   "Walk-FL", "Walk-FR", "Walk-BL", "Walk-BR"};
        const char* sneakNames[] = {"Sneak-F",  "Sneak-B",  "Sneak-L",  "Sneak-R",
                                    "Sneak-FL", "Sneak-FR", "Sneak-BL", "Sneak-BR"};
        // The three name lists share one order: forward, back, left, right, then the four
        // diagonals. Direction d therefore has the animation kind 9 + d for run, 1 + d for walk
        // and 73 + d for sneak.
        for (int32_t d = 0; d < 8; ++d)
        {
            // The last two values are the clip's length and the way it covers; a speed is the
            // second divided by the first, here 16 / 0.8 = 20.
            AddKind(9 + d, runNames[d], 0.8f, 16.0f);
            AddKind(1 + d, walkNames[d], 1.0f, 8.0f);
            AddKind(73 + d, sneakNames[d], 1.2f, 4.8f);
        }
        AddKind(0, "Idle", 2.0f, 0.0f);
        AddKind(72, "Sneak-Idle", 2.0f, 0.0f);
        AddKind(55, "Throw-Idle", 1.0f, 0.0f);
        AddKind(57, "ThrowLow-Start", 1.0f, 0.0f);
        AddKind(58, "ThrowLow-Idle", 1.0f, 0.0f);
        // Three different ranges, so that a noise tells which kind made it.
        characterTemplate.Run_noise_range = 20.0f;
        characterTemplate.Walk_noise_range = 10.0f;
        characterTemplate.Crouch_noise_range = 4.0f;
        characterTemplate.Crouch_Y_tiles = 2.5f;
        characterTemplate.Crouch_XZ_tiles = 1.5f;
        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        jumpRun = character.Add<CJumpRunController>();
        jumpWalk = character.Add<CJumpWalkController>();
        // Roll is put into the list by hand, as its constructor wants an id and a name besides the
        // owner. It lands at the end, hence the sort by id that follows.
        roll = new NotingController(&character, MM_ROLL, "roll");
        character.MovementControllers.emplace_back(roll);
        std::sort(character.MovementControllers.begin(), character.MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
    }

    // Sneak is added by each test (some need the noting one); the list stays sorted.
    template <typename Kind> Kind* AddSneak()
    {
        Kind* made = character.Add<Kind>();
        return made;
    }

    // MM_SNEAK can be looked up only after the test has called AddSneak.
    CMovementController* Basic(int32_t id) { return character.FindMovementController(id); }

    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CJumpRunController* jumpRun = nullptr;
    CJumpWalkController* jumpWalk = nullptr;
    NotingController* roll = nullptr;
};

// Run goes to its own jump, while walk and sneak share jump_walk. HandleInput answers false once
// the jump has taken over, and true when the basic controller goes on with its own move.
TEST_F(BasicMovementTest, JumpOnTheGroundSwitchesToTheKindsJumpAndReportsJump)
{
    AddSneak<CSneakController>();
    struct Case
    {
        int32_t from;
        bool onGround;
        bool specialCamera;
        int32_t expectedId;
        const char* expectedEvents;
    };
    const Case cases[] = {
        {MM_RUN, true, false, MM_JUMP, "ChangeMovementController:jump_run OnPlayerAction:Jump "},
        {MM_WALK, true, false, MM_JUMP_WALK, "ChangeMovementController:jump_walk OnPlayerAction:Jump "},
        {MM_SNEAK, true, false, MM_JUMP_WALK, "ChangeMovementController:jump_walk OnPlayerAction:Jump "},
        // The special camera mode takes no jump: the keys only move.
        {MM_RUN, true, true, MM_RUN, "OnPlayerAction:run "},
        {MM_WALK, true, true, MM_WALK, ""},
        // In the air nothing jumps.
        {MM_RUN, false, false, MM_RUN, "OnPlayerAction:run "},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.from) + (c.onGround ? " ground" : " air") +
                                 (c.specialCamera ? " special camera" : "");
        CMovementController* from = Basic(c.from);
        // No direction held so far, so forward counts as new and run reports its action in each
        // case without a jump.
        from->directionKind = 0;
        character.CurrentMovementController = from;
        SetOnGround(c.onGround);
        game.specialCamera = c.specialCamera;
        const bool moves = from->HandleInput(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_JUMP);
        EXPECT_EQ(moves, c.expectedId == c.from) << what << ": the move step runs only without a switch";
        EXPECT_EQ(character.GetActualMovementMode(), c.expectedId) << what;
        EXPECT_EQ(Events(), c.expectedEvents) << what;
        // Back to a standing jump for the next case.
        character.CurrentMovementController->ChangeMovementController(c.from, true);
        // Reading the events also empties them; this drops what the way back to the first
        // controller reported.
        Events();
    }
}

// The order of the requests differs by kind: sneak asks for the roll before the jump, run for the
// jump before the roll.
TEST_F(BasicMovementTest, SneakWithRollAndJumpRollsFirstThenSneakItselfAsksForTheJump)
{
    NotingSneak* sneak = AddSneak<NotingSneak>();
    character.CurrentMovementController = sneak;
    SetOnGround(true);

    // The roll request alone would let the frame go on; it is the jump after it that makes the
    // answer false.
    EXPECT_FALSE(sneak->HandleInput(MOVEMENT_INPUT_ROLL | MOVEMENT_INPUT_JUMP));
    // The jump request is made by sneak, no longer current: roll is replaced at once, without
    // its leave or reset, while sneak is left and reset a second time.
    EXPECT_EQ(NotingController::log, "leave:sneak reset:sneak enter:roll leave:sneak reset:sneak ");
    EXPECT_EQ(character.CurrentMovementController, jumpWalk);
    // The jump remembers sneak and not the roll that was current for a moment, because sneak made
    // the request.
    EXPECT_EQ(jumpWalk->previousId, MM_SNEAK);
    EXPECT_EQ(Events(), "RequestCamera:roll ChangeMovementController:roll ChangeMovementController:jump_walk "
                        "OnPlayerAction:Jump ");

    // Run asks for the jump first: the roll is never reached.
    NotingController::log.clear();
    character.CurrentMovementController = run;
    EXPECT_FALSE(run->HandleInput(MOVEMENT_INPUT_ROLL | MOVEMENT_INPUT_JUMP));
    EXPECT_EQ(character.CurrentMovementController, jumpRun);
    EXPECT_EQ(NotingController::log, "");
}

// Unlike a jump or a ladder, a roll does not end the frame: HandleInput goes on, answers true and
// even starts the walking clip after the roll has become current.
TEST_F(BasicMovementTest, RollAloneSwitchesAndTheFrameStillRunsOnTheBasicController)
{
    character.CurrentMovementController = walk;
    SetOnGround(true);
    EXPECT_TRUE(walk->HandleInput(MOVEMENT_INPUT_ROLL | MOVEMENT_INPUT_FORWARD));
    EXPECT_EQ(character.CurrentMovementController, roll);
    EXPECT_EQ(walk->directionKind, 1) << "the steps after the roll request ran on walk";
    EXPECT_EQ(LastLowerSlotName(), "Walk-F");

    // In the air there is no roll.
    character.CurrentMovementController = walk;
    SetOnGround(false);
    EXPECT_TRUE(walk->HandleInput(MOVEMENT_INPUT_ROLL));
    EXPECT_EQ(character.CurrentMovementController, walk);
}

// Run and walk reach for the ladder on the ground and in the air, sneak only on the ground, and
// the special camera mode rules it out.
TEST_F(BasicMovementTest, UseAndForwardAskForTheLadderInTheAirOnlyFromRunAndWalk)
{
    AddSneak<CSneakController>();
    auto* ladder = character.Add<CLadderController>();
    CBaseObject rungs;
    rungs.SetID(40);
    // The touched object is what the ladder controller receives, so it has to be in the contact
    // before any input is handled.
    character.Contact.Object.Attach(&rungs);
    struct Case
    {
        int32_t from;
        bool onGround;
        bool specialCamera;
        bool expectLadder;
    };
    const Case cases[] = {
        {MM_RUN, true, false, true},   {MM_RUN, false, false, true},    {MM_WALK, false, false, true},
        {MM_SNEAK, true, false, true}, {MM_SNEAK, false, false, false}, {MM_WALK, true, true, false},
    };
    // Raised by 5 seconds before each case, so the first runs at 25 and the second at 30.
    double now = 20.0;
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.from) + (c.onGround ? " ground" : " air") +
                                 (c.specialCamera ? " special camera" : "");
        // Well after the ladder was last left, so that it takes a new entry.
        SetNow(now += 5.0);
        CMovementController* from = Basic(c.from);
        character.CurrentMovementController = from;
        // Forgets the ladder of the case before; otherwise the check of the target could pass on
        // an old one.
        ladder->ladderObject.Detach();
        SetOnGround(c.onGround);
        game.specialCamera = c.specialCamera;
        const bool moves = from->HandleInput(MOVEMENT_INPUT_USE | MOVEMENT_INPUT_FORWARD);
        EXPECT_EQ(character.CurrentMovementController == ladder, c.expectLadder) << what;
        EXPECT_EQ(moves, !c.expectLadder) << what << ": a ladder request ends the frame";
        if (c.expectLadder)
        {
            EXPECT_EQ(ladder->ladderObject.GetTarget(), &rungs)
                << what << ": the touched ladder is handed over";
        }
        // Goes back through the regular switch, so the ladder is properly left before the next
        // case enters it.
        if (character.CurrentMovementController == ladder)
            ladder->ChangeMovementController(c.from, true);
    }
    // The rungs are a local object and the character belongs to the fixture, so the contact must
    // let go of them before the test returns.
    character.Contact.Object.Detach();
}

// The noise depends on a held direction and not on a change of it, and it is made in the air too.
// Its range is the template's range for the kind times the multiplier: 20 * 0.5 = 10 for run, 5
// for walk and 2 for sneak.
TEST_F(BasicMovementTest, AnyHeldDirectionMakesNoiseEveryFrameWithTheKindsRange)
{
    AddSneak<CSneakController>();
    SetOnGround(false);
    struct Case
    {
        int32_t id;
        float range;
    };
    const Case cases[] = {{MM_RUN, 20.0f}, {MM_WALK, 10.0f}, {MM_SNEAK, 4.0f}};
    for (const Case& c : cases)
    {
        CMovementController* basic = Basic(c.id);
        character.CurrentMovementController = basic;
        basic->SetNoiseMultiplier(0.5f);
        character.noises.clear();
        // Five frames, of which the first three hold a direction; no key and the use key alone are
        // silent, which leaves three noises.
        for (const int32_t flags : {MOVEMENT_INPUT_FORWARD, MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT,
                                    MOVEMENT_INPUT_RIGHT, 0, MOVEMENT_INPUT_USE})
            basic->HandleInput(flags);
        EXPECT_EQ(character.noises, std::vector<float>(3, c.range * 0.5f)) << c.id;
    }
}

// Each of the eight directions has its own clip, started on the lower body when the direction
// changes. Only run reports the player action "run", once for each change.
TEST_F(BasicMovementTest, DirectionsPlayTheKindsAnimationsAndRunReportsEachNewDirection)
{
    AddSneak<CSneakController>();
    SetOnGround(false);
    struct Case
    {
        int32_t flags;
        const char* run;
        const char* walk;
        const char* sneak;
    };
    const Case cases[] = {
        {MOVEMENT_INPUT_FORWARD, "Run-F", "Walk-F", "Sneak-F"},
        {MOVEMENT_INPUT_BACK, "Run-B", "Walk-B", "Sneak-B"},
        {MOVEMENT_INPUT_LEFT, "Run-L", "Walk-L", "Sneak-L"},
        {MOVEMENT_INPUT_RIGHT, "Run-R", "Walk-R", "Sneak-R"},
        {MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT, "Run-FL", "Walk-FL", "Sneak-FL"},
        {MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_RIGHT, "Run-FR", "Walk-FR", "Sneak-FR"},
        {MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT, "Run-BL", "Walk-BL", "Sneak-BL"},
        {MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_RIGHT, "Run-BR", "Walk-BR", "Sneak-BR"},
    };
    for (const int32_t id : {MM_RUN, MM_WALK, MM_SNEAK})
    {
        CMovementController* basic = Basic(id);
        character.CurrentMovementController = basic;
        // Starts from no direction, so that the first case, forward, is a change as well.
        basic->directionKind = 0;
        Events();
        for (const Case& c : cases)
        {
            EXPECT_TRUE(basic->HandleInput(c.flags));
            const char* expected = id == MM_RUN ? c.run : id == MM_WALK ? c.walk : c.sneak;
            EXPECT_EQ(LastLowerSlotName(), expected);
            EXPECT_EQ(character.started.back().flags, 3u) << expected << ": looped, kept while it plays";
            EXPECT_EQ(character.started.back().mask, CBaseCharacterObject::kLowerBodyMask) << expected;
            EXPECT_EQ(Events(), id == MM_RUN ? "OnPlayerAction:run " : "") << expected;
        }
        // The same direction again starts nothing new and reports nothing.
        const size_t starts = character.started.size();
        // Back and right, the last direction of the loop, is still held, so this frame has nothing
        // to change.
        basic->HandleInput(cases[7].flags);
        EXPECT_EQ(character.started.size(), starts) << id;
        EXPECT_EQ(Events(), "") << id;
    }
    // Walk has played directional clips as well and still answers false.
    EXPECT_TRUE(run->HasMoveAnimation());
    EXPECT_FALSE(walk->HasMoveAnimation());
    // Run is asked, yet the answer is sneak's 4.8 / 1.2 = 4, because sneak came last in the loop
    // and its clip is the one on the legs.
    EXPECT_FLOAT_EQ(run->GetMoveSpeed(), 4.8f / 1.2f) << "the speed of the clip last started on the legs";
}

// Two things follow the release of the keys: the standing animation, chosen at once, and the speed
// fader, which needs time to come down.
TEST_F(BasicMovementTest, ReleasingAllKeysPlaysIdleAndTheSpeedRampFallsOff)
{
    AddSneak<CSneakController>();
    SetOnGround(false);
    character.CurrentMovementController = run;
    SetNow(10.0);
    run->HandleInput(MOVEMENT_INPUT_FORWARD);
    SetNow(10.05);
    run->HandleInput(MOVEMENT_INPUT_FORWARD);
    SetNow(10.3);
    run->HandleInput(MOVEMENT_INPUT_FORWARD);
    // Forward has been held from 10.0 to 10.3, which is enough for the fader to reach its full
    // value.
    EXPECT_FLOAT_EQ(run->speedFader.GetValue(), 1.0f);
    run->HandleInput(0);
    EXPECT_EQ(LastLowerSlotName(), "Idle");
    EXPECT_EQ(run->animationId, 0);
    EXPECT_FALSE(run->HasMoveAnimation());
    // 0.11 seconds after the release the fader is back at 0.
    SetNow(10.41);
    run->HandleInput(0);
    EXPECT_FLOAT_EQ(run->speedFader.GetValue(), 0.0f);

    // Sneak stands in its own idle, or keeps a throw pose of either channel.
    CMovementController* sneak = Basic(MM_SNEAK);
    character.CurrentMovementController = sneak;
    struct Case
    {
        int32_t upper;
        int32_t lower;
        int32_t expected;
    };
    // Upper kind, lower kind and expected idle. Kinds 55, 57 and 58 are kept as they are, and with
    // 58 above and 57 below the upper channel wins. 54 is not one of the kept poses, so sneak
    // falls back to its own idle, 72.
    const Case cases[] = {{-1, -1, 72}, {55, -1, 55}, {-1, 58, 58}, {58, 57, 58}, {-1, 57, 57}, {-1, 54, 72}};
    for (const Case& c : cases)
    {
        // Pretends that forward was held, so that empty input is a change to standing in every
        // case.
        sneak->directionKind = 1;
        character.ChannelAnimKind[0] = c.upper;
        character.ChannelAnimKind[1] = c.lower;
        sneak->HandleInput(0);
        EXPECT_EQ(sneak->animationId, c.expected) << c.upper << "/" << c.lower;
    }
    // Takes away the 54 left by the last case, so that neither channel holds a pose and sneak's
    // own idle is started.
    character.ChannelAnimKind[1] = -1;
    sneak->directionKind = 1;
    sneak->HandleInput(0);
    EXPECT_EQ(LastLowerSlotName(), "Sneak-Idle");
}

// Handling input also sets the collision size, even with no key held. Mode 1 goes with the
// crouching tiles, 2.5 high and 1.5 wide, and mode 2 with the standing ones, 4 and 3.
TEST_F(BasicMovementTest, RunAndWalkStandSneakCrouches)
{
    AddSneak<CSneakController>();
    SetOnGround(false);
    struct Case
    {
        int32_t id;
        int32_t mode;
        float height;
        float width;
    };
    // Sneak comes first, so run has to bring the size back from crouching to standing.
    const Case cases[] = {{MM_SNEAK, 1, 2.5f, 1.5f}, {MM_RUN, 2, 4.0f, 3.0f}, {MM_WALK, 2, 4.0f, 3.0f}};
    characterTemplate.Y_tiles = 4.0f;
    characterTemplate.XZ_tiles = 3.0f;
    for (const Case& c : cases)
    {
        // A value none of the kinds sets, so that a mode left over from the case before cannot
        // pass.
        gMovementPhysicsState.collisionMode = -1;
        Basic(c.id)->HandleInput(0);
        EXPECT_EQ(gMovementPhysicsState.collisionMode, c.mode) << c.id;
        EXPECT_FLOAT_EQ(character.CollisionHeightTiles, c.height) << c.id;
        EXPECT_FLOAT_EQ(character.CollisionWidthTiles, c.width) << c.id;
    }
    // A controller may be built without an owner: input is then refused and the animation step
    // answers 0.
    CRunController orphan(nullptr);
    EXPECT_FALSE(orphan.HandleInput(MOVEMENT_INPUT_FORWARD)) << "without owner nothing moves";
    EXPECT_FLOAT_EQ(orphan.UpdateAnimation(), 0.0f);
}

// The ids form a chain from run over walk to sneak: each kind names its faster and slower
// neighbour, and 0 marks the two ends.
TEST_F(BasicMovementTest, ConstructorsSetTheSpeedWheelAndTheBaseValues)
{
    auto* sneak = AddSneak<CSneakController>();
    struct Case
    {
        CMovementController* controller;
        const char* name;
        int32_t faster;
        int32_t slower;
    };
    const Case cases[] = {
        {run, "run", 0, MM_WALK}, {walk, "walk", MM_RUN, MM_SNEAK}, {sneak, "sneak", MM_WALK, 0}};
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.controller->name, c.name);
        EXPECT_EQ(c.controller->fasterId, c.faster) << c.name;
        EXPECT_EQ(c.controller->slowerId, c.slower) << c.name;
        EXPECT_EQ(c.controller->canLeave, 1) << c.name;
        EXPECT_EQ(c.controller->kindMarker, 1) << c.name;
        EXPECT_EQ(c.controller->locksOnEnter, 0) << c.name;
        EXPECT_EQ(c.controller->requestCamera, 1) << c.name;
    }
}

// Goes through HandleMovementInput, as opposed to the other tests, which call a controller's
// HandleInput directly. The character is first put into the player list and given weapon actions
// and a physics doll.
TEST_F(BasicMovementTest, ThePlayersInputReachesTheKindsThroughTheCharacter)
{
    AddSneak<CSneakController>();
    AddToPlayerCharactersList(*gObjectManager, &character);
    character.CreateWeaponActions();
    ASSERT_NE(character.CurrentWeaponAction, nullptr);
    // A local body that the character only points to, so the pointer is cleared again at the end
    // of the test.
    CPhysicsDoll body;
    character.physicsDoll = &body;
    SetOnGround(true);
    const CVector3 ahead(0.0f, 0.0f, -1.0f);

    character.CurrentMovementController = run;
    character.HandleMovementInput(ahead, MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_JUMP);
    EXPECT_EQ(character.CurrentMovementController, jumpRun);
    EXPECT_EQ(Events(), "ChangeMovementController:jump_run OnPlayerAction:Jump ");

    // The free weapon action lets the character roll; a throw holds the roll back and keeps
    // the throw's pose as the idle animation.
    character.CurrentMovementController = walk;
    character.HandleMovementInput(ahead, MOVEMENT_INPUT_ROLL);
    EXPECT_EQ(character.CurrentMovementController, roll);
    character.CurrentMovementController = walk;
    // With the throw as the current action, the same roll key that worked just before leaves walk
    // in place.
    character.CurrentWeaponAction = character.FindWeaponAction(AM_THROW);
    ASSERT_NE(character.CurrentWeaponAction, nullptr);
    // A throw pose on the lower channel; walk takes it over as its idle, 56 instead of 0.
    character.ChannelAnimKind[1] = 56;
    walk->directionKind = 1;
    character.HandleMovementInput(ahead, MOVEMENT_INPUT_ROLL);
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(walk->animationId, 56);

    // Undone by hand because the character outlives this test body: first the pointer to the local
    // doll, then the current weapon action before the list it was found in is emptied, and last
    // the entry in the player list.
    character.physicsDoll = nullptr;
    character.CurrentWeaponAction = nullptr;
    character.WeaponActions.clear();
    RemoveFromPlayerCharactersList(*gObjectManager, &character);
}
