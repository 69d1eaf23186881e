// A character's movement controllers: the player character's kinds in id order with
// their names and weapon-input flags, none for an NPC, the lookup by id, the collision
// dimensions the shared state takes from the template, and the character's part of the
// physics step.
#include "CharacterFixture.h"
#include "CharacterGameHost.h"

#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/PhysicsDoll.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace charactercontrollerstest
{
// Notes the physics-step work that is not the controllers'.
class StepCharacter : public CBaseCharacterObject
{
public:
    bool IsFlying() const override { return flying; }
    void FlyStep() override { log += "fly "; }
    void ApplyDesiredMove(const CVector3& velocity) override
    {
        // Only the x component is noted, cut to an int: a velocity of (3, 0, 0) logs "move3 ". A
        // change in y or z would not show in the log.
        log += "move" + std::to_string(int(velocity.x)) + " ";
    }
    void PhysicsUpdateCallback() override { log += "update "; }
    bool flying = false;
    std::string log;
};

// Counts the hooks the character forwards to it.
class HookProbe : public CMovementController
{
public:
    // The probe registers as a run controller of its owner but is never put in the owner's
    // MovementControllers list. The tests point CurrentMovementController at it directly, and
    // since it is a local object they must clear that pointer before it goes out of scope.
    explicit HookProbe(CBaseCharacterObject* owner) : CMovementController(owner, MM_RUN, "run") {}
    // Neither override calls the base, so a forwarded hook does nothing but raise its counter, and
    // the counts are exactly the number of forwarded calls.
    void OnPhysicsStep() override { ++physicsSteps; }
    void StopMovement() override { ++stops; }
    int32_t physicsSteps = 0;
    int32_t stops = 0;
};

} // namespace charactercontrollerstest

using charactercontrollerstest::HookProbe;
using charactercontrollerstest::StepCharacter;

class CharacterControllersTest : public CharacterFixture
{
protected:
    // Puts the character on the player list as well as giving it a template made with the player
    // flag. The tests that call this take it off that list again as their last step.
    CBaseCharacterObject* MakePlayer()
    {
        CBaseCharacterObject* character = MakeCharacter(AddCharacterTemplate(300, "hero_int", true));
        AddToPlayerCharactersList(*gObjectManager, character);
        return character;
    }
};

TEST_F(CharacterControllersTest, APlayerCharacterOwnsTheKindsInIdOrderAndRuns)
{
    CBaseCharacterObject* player = MakePlayer();
    player->CreateMovementControllers();

    struct Kind
    {
        int32_t id;
        const char* name;
        bool weaponInput;
    };
    // The order is part of the check, since entry i is compared with list position i. Ids 11 and
    // 12 share the name "block" and the same flag, so only the id, and the class checked further
    // down, tells them apart.
    const Kind expected[] = {
        {1, "run", true},
        {2, "jump_run", true},
        {3, "jump_walk", true},
        {4, "Ladder", false},
        {5, "walk", true},
        {6, "sneak", true},
        {8, "SilentKill", false},
        {9, "roll", false},
        {10, "wallwalk", true},
        {11, "block", false},
        {12, "block", false},
        {13, "movetopoint", false},
        {17, "lean", true},
        {18, "takehealth", false},
        {19, "ghostrun", true},
        {20, "EnergyAbsorbe", true},
        {21, "PlaceObject", false},
        {22, "PlaceObjectLow", false},
        {23, "fence", false},
        {24, "fence_jump", false},
        {25, "teleport", true},
        {26, "SelectTarget", true},
        {27, "PlayerTeleport", false},
        {28, "Pipes", false},
        {29, "Fall", false},
        {31, "ladder_jump", false},
    };
    // Stops the test on a wrong count, because the loop below indexes the list by the table's 26
    // entries.
    ASSERT_EQ(player->MovementControllers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const CMovementController& controller = *player->MovementControllers[i];
        EXPECT_EQ(controller.id, expected[i].id) << i;
        EXPECT_STREQ(controller.name, expected[i].name) << i;
        EXPECT_EQ(controller.AcceptsWeaponInput(), expected[i].weaponInput) << expected[i].name;
        EXPECT_EQ(controller.owner, player);
        EXPECT_EQ(player->FindMovementController(expected[i].id), &controller);
    }
    // The list grew by doubling from 2 whenever it was full or more than 90 % used.
    EXPECT_EQ(player->MovementControllers.capacity(), 32u);
    ASSERT_NE(player->CurrentMovementController, nullptr);
    EXPECT_STREQ(player->CurrentMovementController->name, "run");
    EXPECT_TRUE(player->TestMovementCtrl(MM_RUN));
    EXPECT_EQ(gMovementPhysicsState.owner, player) << "the last character whose controllers were made";

    // Covers the gaps inside the id range (7, 14 to 16, 30), both ends (0 and 32) and a negative
    // id. The lookup has to go by id and not by list position, or 7 would return the controller of
    // id 8.
    for (int32_t missing : {0, 7, 14, 15, 16, 30, 32, -1})
        EXPECT_EQ(player->FindMovementController(missing), nullptr) << missing;
    EXPECT_TRUE(dynamic_cast<CPlayerBlockController*>(player->FindMovementController(MM_BLOCK)) != nullptr);
    EXPECT_TRUE(dynamic_cast<CBlockController*>(player->FindMovementController(MM_NULL)) != nullptr);

    // The base values of the kinds that the speed wheel, the jumps and the blocks rely on.
    struct Base
    {
        int32_t id, fasterId, slowerId, canLeave, locksOnEnter, requestCamera;
    };
    // Read as a chain, run (1) slows to walk (5) and walk to sneak (6), while fasterId leads back
    // the same way. A 0 ends the chain, which works because no controller has id 0. The jumps and
    // blocks have canLeave 0, but the ladder (4) can be left.
    const Base bases[] = {
        {1, 0, 5, 1, 0, 1}, {5, 1, 6, 1, 0, 1},  {6, 5, 0, 1, 0, 1},  {2, 0, 0, 0, 1, 0},  {3, 0, 0, 0, 1, 0},
        {4, 0, 0, 1, 1, 0}, {31, 0, 0, 0, 1, 1}, {11, 0, 0, 0, 0, 1}, {12, 0, 0, 0, 0, 1},
    };
    for (const Base& b : bases)
    {
        const CMovementController* controller = player->FindMovementController(b.id);
        ASSERT_NE(controller, nullptr) << b.id;
        EXPECT_EQ(controller->fasterId, b.fasterId) << b.id;
        EXPECT_EQ(controller->slowerId, b.slowerId) << b.id;
        EXPECT_EQ(controller->canLeave, b.canLeave) << b.id;
        EXPECT_EQ(controller->locksOnEnter, b.locksOnEnter) << b.id;
        EXPECT_EQ(controller->requestCamera, b.requestCamera) << b.id;
    }

    // A second start keeps one controller per kind.
    player->CreateMovementControllers();
    EXPECT_EQ(player->MovementControllers.size(), std::size(expected));
    EXPECT_EQ(player->CurrentMovementController, player->FindMovementController(MM_RUN));

    // The kinds switch among themselves through the character's list.
    CMovementController* walk = player->CurrentMovementController->ChangeMovementController(MM_WALK, false);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(player->CurrentMovementController, walk);
    EXPECT_EQ(walk->previousId, MM_RUN);
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}

TEST_F(CharacterControllersTest, AnNPCGetsNoControllers)
{
    CBaseCharacterObject* npc = MakeCharacter(AddCharacterTemplate(301, "guard_int", false));
    // The call is allowed for an NPC and leaves the list empty and the current controller null, so
    // code that reads CurrentMovementController has to expect null. The lookup on the empty list
    // answers null too.
    npc->CreateMovementControllers();
    EXPECT_TRUE(npc->MovementControllers.empty());
    EXPECT_EQ(npc->CurrentMovementController, nullptr);
    EXPECT_EQ(npc->FindMovementController(MM_RUN), nullptr);
}

TEST_F(CharacterControllersTest, TheCollisionModeTakesTheTemplatesTileValuesUnlessGivenOnes)
{
    CBaseCharacterObject* player = MakePlayer();
    CBaseCharacterTemplate* characterTemplate = player->GetCharacterTemplate();
    ASSERT_NE(characterTemplate, nullptr);
    // Four different values, so that a mix-up of height with width, or of the crouching with the
    // standing pair, changes a result. They are set before the controllers are made.
    characterTemplate->Y_tiles = 4.5f;
    characterTemplate->XZ_tiles = 2.5f;
    characterTemplate->Crouch_Y_tiles = 3.25f;
    characterTemplate->Crouch_XZ_tiles = 1.75f;
    player->CreateMovementControllers();

    struct Case
    {
        int32_t mode;
        float width, height;
        float expectedHeight, expectedWidth;
    };
    // The inputs are width then height, but the expected values are height then width: {1, 0.5,
    // 2.0} must give height 2.0 and width 0.5. Mode 1 takes the crouch pair and mode 32 the
    // standing height with a fixed width of 1. In the last row only the width is negative, and it
    // is stored as -1 instead of becoming 2.5, so the template does not fill in a single
    // dimension.
    const Case cases[] = {
        {1, -1.0f, -1.0f, 3.25f, 1.75f}, {2, -1.0f, -1.0f, 4.5f, 2.5f}, {32, -1.0f, -1.0f, 4.5f, 1.0f},
        {4, -1.0f, -1.0f, 4.5f, 2.5f},   {5, -1.0f, -1.0f, 4.5f, 2.5f}, {1, 0.5f, 2.0f, 2.0f, 0.5f},
        {2, -1.0f, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        // A mode already in force is skipped, so it is reset to 0 to make each row apply whatever
        // came before. The 99s show that both dimensions were really written.
        gMovementPhysicsState.collisionMode = 0;
        player->CollisionHeightTiles = player->CollisionWidthTiles = 99.0f;
        gMovementPhysicsState.SetCollisionMode(c.mode, c.width, c.height);
        EXPECT_FLOAT_EQ(player->CollisionHeightTiles, c.expectedHeight) << c.mode;
        EXPECT_FLOAT_EQ(player->CollisionWidthTiles, c.expectedWidth) << c.mode;
        EXPECT_EQ(gMovementPhysicsState.collisionMode, c.mode);
    }
    player->CollisionHeightTiles = 99.0f;
    // The last row left mode 2 in force, so this call must return before it writes a height;
    // otherwise 99 would become 4.5.
    gMovementPhysicsState.SetCollisionMode(2);
    EXPECT_FLOAT_EQ(player->CollisionHeightTiles, 99.0f) << "the mode in force is not applied again";
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}

TEST_F(CharacterControllersTest, ThePhysicsStepRunsTheControllersStateOrTheCharactersOwnMovement)
{
    StepCharacter character;
    CPhysicsDoll doll;
    character.physicsDoll = &doll;
    character.DesiredMovement = CVector3(3.0f, 0.0f, 0.0f);

    // Without a controller the flying flag picks the path: first the desired velocity is applied,
    // then, once the flag is set, FlyStep runs in its place.
    character.ApplyMovementInPhysicsStep(0.03f);
    character.flying = true;
    character.ApplyMovementInPhysicsStep(0.03f);
    EXPECT_EQ(character.log, "move3 fly ") << "without a controller";

    HookProbe controller(&character);
    character.CurrentMovementController = &controller;
    const int32_t before = gMovementPhysicsState.stepCount;
    // With a controller the shared state takes the step and the character's own movement is left
    // out, which is why the log compared below has not grown.
    character.ApplyMovementInPhysicsStep(0.03f);
    EXPECT_EQ(gMovementPhysicsState.stepCount, before + 1) << "the shared state steps";
    doll.ragdollInUse = 1;
    character.ApplyMovementInPhysicsStep(0.03f);
    EXPECT_EQ(gMovementPhysicsState.stepCount, before + 1) << "nothing while the doll is in use";
    // The doll is still in use here, so this covers the other branch: without a controller the
    // character's own FlyStep is held back as well.
    character.CurrentMovementController = nullptr;
    character.ApplyMovementInPhysicsStep(0.03f);
    EXPECT_EQ(character.log, "move3 fly ");

    character.CurrentMovementController = &controller;
    character.OnPhysicsStep();
    EXPECT_EQ(controller.physicsSteps, 1) << "the hook is the controller's";
    // Two flags are set to show that stopping clears only the on-ground one and keeps kStopped.
    // The carrier velocity is zeroed too, so the character is no longer carried along.
    character.MotionFlags = CBaseCharacterObject::kOnGround | CBaseCharacterObject::kStopped;
    character.CarrierVelocity = CVector3(1.0f, 2.0f, 3.0f);
    character.StopMovementController();
    EXPECT_EQ(controller.stops, 1);
    EXPECT_EQ(character.MotionFlags, CBaseCharacterObject::kStopped);
    EXPECT_FLOAT_EQ(character.CarrierVelocity.length(), 0.0f);
    character.CurrentMovementController = nullptr;
    // Both hooks must cope with a null controller. The probe's step count stays at 1, as it is no
    // longer attached.
    character.OnPhysicsStep();
    character.StopMovementController();
    EXPECT_EQ(controller.physicsSteps, 1);
    // The doll is declared after the character and so destroyed first; clearing the pointer keeps
    // the character from holding a dead doll.
    character.physicsDoll = nullptr;
}

TEST_F(CharacterControllersTest, TheStepHooksRunTheControlledCharacterThenEveryCharactersMovement)
{
    auto* player = new StepCharacter();
    player->MakeDefaultName(AddCharacterTemplate(302, "hero2_int", true));
    gObjectManager->rootObject->AddChild(player);
    AddToCharactersList(*gObjectManager, player);
    AddToPlayerCharactersList(*gObjectManager, player);
    auto* npc = new StepCharacter();
    npc->MakeDefaultName(AddCharacterTemplate(303, "npc2_int", false));
    gObjectManager->rootObject->AddChild(npc);
    AddToCharactersList(*gObjectManager, npc);
    CPhysicsDoll doll;
    // Only the NPC gets a doll, so the two logs can be told apart: movement and updates for the
    // NPC, updates alone for the player.
    npc->physicsDoll = &doll;
    npc->DesiredMovement = CVector3(2.0f, 0.0f, 0.0f);
    HookProbe controller(player);
    player->CurrentMovementController = &controller;

    CBaseCharacterObject::InstallStepHooks();
    // Fixes the clock at 1.0 before the step number is read, so the steps counted below are just
    // those of the 0.05 s advance.
    gPhysicsWorld.ResetStepTime(CGameTime(1.0));
    const int32_t first = gPhysicsWorld.GetStepNo();
    gPhysicsWorld.StepTo(CGameTime(1.05));
    const int32_t steps = gPhysicsWorld.GetStepNo() - first;
    // At least two steps are needed, or the rule for every step but the last would have nothing to
    // show.
    ASSERT_GE(steps, 2);
    EXPECT_EQ(controller.physicsSteps, steps) << "the controlled character's hook, every step";
    // The NPC's doll moves it in every step but the last; every step ends with its update.
    std::string expected;
    // For three steps this builds "move2 update move2 update update ": the last step has its
    // update but no movement.
    for (int32_t i = 0; i < steps; ++i)
        expected += i + 1 < steps ? "move2 update " : "update ";
    EXPECT_EQ(npc->log, expected);
    std::string updates;
    for (int32_t i = 0; i < steps; ++i)
        updates += "update ";
    EXPECT_EQ(player->log, updates) << "no doll: no movement in the step";

    // During a cutscene only the controlled character's hook runs.
    {
        CharacterGameHost game;
        game.cutscene = true;
        npc->log.clear();
        const int32_t hooked = controller.physicsSteps;
        // Steps on from 1.05 to 1.10 with the cutscene flag set. The hook count must grow while
        // the NPC's cleared log stays empty, so neither its movement nor its update ran.
        gPhysicsWorld.StepTo(CGameTime(1.10));
        EXPECT_GT(controller.physicsSteps, hooked);
    }
    EXPECT_EQ(npc->log, "");

    // The characters live on after this test, while the doll and the controller are locals. The
    // hooks and the pointers to both are cleared so that a later step cannot reach destroyed
    // objects.
    gPhysicsWorld.SetStepHooks({});
    npc->physicsDoll = nullptr;
    player->CurrentMovementController = nullptr;
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}
