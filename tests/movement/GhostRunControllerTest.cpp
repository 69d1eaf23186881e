// The ghost run: its begin and end events with the inventory, the run animation of each
// direction, the speed factor the scripts may set, its noise and collision mode, and the
// weapon keys that choose only "megahit" or "free".
#include "MovementKindFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "mesh/SceneCharacters.h"
#include "scene/ObjectsBindings.h"

// Drives a ghost-run controller and a walk controller on one character and checks what they leave
// behind: logged script events, the animation started, noises, speed and the weapon action. SetUp
// replaces the script callbacks with recorders and registers the animations first, then adds both
// controllers, with walking as the current one. Tests either switch through
// ChangeMovementController, when the begin and end events matter, or assign the ghost controller
// directly.
class GhostRunControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // The inner function is called at once with n, so each recorder keeps its own name. It
        // logs "name:argument ", and a callback invoked without an argument shows up as
        // "name:nil".
        Run("for _, n in ipairs({'OnGhostRunBegin', 'OnGhostRunEnd', 'BlockInventory', 'UnBlockInventory', "
            "'GhostRunPlayMovement'}) do CBaseObject[n] = (function(name) return function(self, a) "
            "events = events .. name .. ':' .. tostring(a) .. ' ' end end)(n) end");
        AddKind(0, "Idle", 1.0f);
        const char* runNames[] = {"Run-F", "Run-B", "Run-L", "Run-R", "Run-FL", "Run-FR", "Run-BL", "Run-BR"};
        // Kinds run from 9 in the order of runNames: Run-F is 9, and Run-FL at index 4 is 13. The
        // direction table below relies on this order.
        for (int32_t i = 0; i < 8; ++i)
            AddKind(9 + i, runNames[i], 1.0f, 20.0f);
        walk = character.Add<CWalkController>();
        ghost = character.Add<CGhostRunController>();
        character.CurrentMovementController = walk;
        characterTemplate.Run_noise_range = 30.0f;
    }

    CWalkController* walk = nullptr;
    CGhostRunController* ghost = nullptr;
};

TEST_F(GhostRunControllerTest, EnteringAndLeavingRaiseTheEventsAndBlockTheInventory)
{
    ASSERT_EQ(walk->ChangeMovementController(MM_GHOSTRUN, false), ghost);
    const std::string entered = Events();
    // One search string holds both events, so they must come in this order with nothing logged
    // between them.
    EXPECT_NE(entered.find("OnGhostRunBegin:nil BlockInventory:nil"), std::string::npos) << entered;
    EXPECT_EQ(ghost->canLeave, 1) << "an unforced switch may leave it";
    ASSERT_EQ(ghost->ChangeMovementController(MM_WALK, false), walk);
    const std::string left = Events();
    EXPECT_NE(left.find("OnGhostRunEnd:nil UnBlockInventory:nil"), std::string::npos) << left;
}

TEST_F(GhostRunControllerTest, EachDirectionPlaysItsRunAnimationAndStandingTheIdle)
{
    struct Case
    {
        int32_t flags;
        const char* name;
        int32_t kind;
    };
    using F = int32_t;
    // Diagonals combine two direction flags and have kinds of their own; no flags at all means
    // standing, kind 0.
    const Case cases[] = {
        {0, "Idle", 0},
        {MOVEMENT_INPUT_FORWARD, "Run-F", 9},
        {MOVEMENT_INPUT_BACK, "Run-B", 10},
        {MOVEMENT_INPUT_LEFT, "Run-L", 11},
        {MOVEMENT_INPUT_RIGHT, "Run-R", 12},
        {F(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_LEFT), "Run-FL", 13},
        {F(MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_RIGHT), "Run-FR", 14},
        {F(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT), "Run-BL", 15},
        {F(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_RIGHT), "Run-BR", 16},
    };
    character.CurrentMovementController = ghost;
    for (const Case& c : cases)
    {
        // Emptied for each case, since the comparison below wants exactly one noise of 30 when
        // moving and none when standing.
        character.noises.clear();
        Events();
        EXPECT_TRUE(ghost->HandleInput(c.flags)) << c.name;
        EXPECT_EQ(ghost->animationId, c.kind) << c.name;
        EXPECT_EQ(LastLowerSlotName(), c.name);
        EXPECT_EQ(character.started.back().flags, 3u) << c.name;
        EXPECT_EQ(gMovementPhysicsState.collisionMode, 2) << c.name;
        // Position 0 means this must be the very first event logged; a missing event gives npos
        // and fails too.
        EXPECT_EQ(Events().find("GhostRunPlayMovement:nil"), 0u) << c.name;
        // The run's noise while a direction is held.
        EXPECT_EQ(character.noises, c.flags != 0 ? std::vector<float>{30.0f} : std::vector<float>{})
            << c.name;
        EXPECT_EQ(ghost->HasMoveAnimation(), c.kind != 0) << c.name;
    }
    // The multiplier scales the template's range: 30 * 0.5 = 15.
    ghost->SetNoiseMultiplier(0.5f);
    character.noises.clear();
    ghost->HandleInput(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(character.noises, std::vector<float>{15.0f});
}

TEST_F(GhostRunControllerTest, TheSpeedFactorIsTheScriptsOrStaysAsItWas)
{
    character.CurrentMovementController = ghost;
    ghost->Reset();
    EXPECT_FLOAT_EQ(ghost->speedMultiplier, 1.5f);
    ghost->HandleInput(MOVEMENT_INPUT_FORWARD);
    EXPECT_FLOAT_EQ(ghost->speedMultiplier, 1.5f) << "no GhostRunSpeedMult: 1.5";
    EXPECT_FLOAT_EQ(ghost->GetMoveSpeed(), character.LowerBodyAnimSpeed * 1.5f);
    // Without this, the equality above would also pass if both speeds were zero.
    EXPECT_GT(ghost->GetMoveSpeed(), 0.0f);

    Run("CBaseObject.GhostRunSpeedMult = 2.5");
    // The script value is picked up again by an animation update alone, without new input.
    ghost->UpdateAnimation();
    EXPECT_FLOAT_EQ(ghost->speedMultiplier, 2.5f);
    Run("CBaseObject.GhostRunSpeedMult = 'fast'");
    ghost->UpdateAnimation();
    EXPECT_FLOAT_EQ(ghost->speedMultiplier, 2.5f) << "not a number: the last value stays";
    Run("CBaseObject.GhostRunSpeedMult = nil");
    // Reset brings back 1.5 in place of the 2.5 kept from before.
    ghost->Reset();
    EXPECT_FLOAT_EQ(ghost->speedMultiplier, 1.5f);
}

TEST_F(GhostRunControllerTest, TheWeaponKeysChooseOnlyMegahitOrFree)
{
    AddToPlayerCharactersList(*gObjectManager, &character);
    character.CreateWeaponActions();
    ASSERT_NE(character.CurrentWeaponAction, nullptr);
    character.CurrentMovementController = ghost;
    struct Case
    {
        int32_t key;
        int32_t action;
    };
    // ACTION_ACTION comes twice to show that megahit can be chosen again after free.
    const Case cases[] = {{ACTION_ACTION, AM_MEGAHIT},
                          {ACTION_SECONDACTION, AM_FREE},
                          {ACTION_ACTION, AM_MEGAHIT},
                          {ACTION_DRAW_WEAPON, AM_FREE}};
    for (const Case& c : cases)
    {
        character.CurrentWeaponAction->HandleInput(c.key);
        // Read afresh from the character after each key, because the input may have replaced the
        // current action.
        ASSERT_NE(character.CurrentWeaponAction, nullptr);
        EXPECT_EQ(character.CurrentWeaponAction->ActionId, c.action) << c.key;
    }
    // The pointer is dropped before the actions are cleared, and the character leaves the global
    // manager's player list before the test ends.
    character.CurrentWeaponAction = nullptr;
    character.WeaponActions.clear();
    RemoveFromPlayerCharactersList(*gObjectManager, &character);
}
