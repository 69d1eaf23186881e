// What the player control uses of a character: the movement and action input, which only
// a player character takes, the movement-controller kind test and the camera target point.
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/Matrix.h"
#include "movement/MovementController.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

// Each test builds a character on the stack, sets its fields directly, calls one entry point and
// reads back what changed. In the first two tests the movement controllers and the action are
// locals that the character only points to. Those pointers are set back to null before the test
// ends.
TEST(CharacterPlayerControlTest, OnlyAPlayerCharacterTakesTheMovementInput)
{
    CBaseCharacterObject character;
    CMovementController run(&character, MM_RUN, "run");
    CWeaponAction idle(&character, 0, "free");
    character.CurrentMovementController = &run;
    character.CurrentWeaponAction = &idle;
    character.physicsDoll = new CPhysicsDoll();
    character.ControlPlayerMovement(CVector3(1.0f, 0.0f, -1.0f), 10.0f, 0.0f, 5);
    EXPECT_EQ(run.desiredMove.x, 0.0f) << "not a player character";
    EXPECT_EQ(character.MovementInputFlags, 0);

    character.IsOnPlayerCharactersList = 1;
    character.ControlPlayerMovement(CVector3(1.0f, 0.0f, -1.0f), 10.0f, 0.0f, 5);
    EXPECT_EQ(character.MovementInputFlags, 5);
    EXPECT_EQ(run.desiredMove.x, 1.0f) << "handed on to the current controller";
    EXPECT_EQ(run.desiredMove.z, -1.0f);
    EXPECT_EQ(character.DesiredMovement.x, 0.0f) << "the physics step's own movement is not the input";
    // Locals are destroyed in reverse order, so the action and the controller go before the
    // character. Clearing the pointers keeps the character from outliving them with dangling ones.
    character.IsOnPlayerCharactersList = 0;
    character.CurrentMovementController = nullptr;
    character.CurrentWeaponAction = nullptr;
}

TEST(CharacterPlayerControlTest, TheBlockActionRefusesActionInput)
{
    CBaseCharacterObject character;
    character.ControlPlayerAction(4);
    EXPECT_EQ(character.ActionInput, 4) << "without a controller the action takes it";
    CMovementController block(&character, MM_NULL, "block");
    character.CurrentMovementController = &block;
    EXPECT_TRUE(character.TestMovementCtrl(MM_NULL));
    EXPECT_FALSE(character.TestMovementCtrl(MM_BLOCK));
    // Both controllers are named "block", so the kind decides and not the name: under MM_NULL the
    // input 1 is refused and the earlier 4 stays, under MM_BLOCK it is taken.
    character.ControlPlayerAction(1);
    EXPECT_EQ(character.ActionInput, 4);
    CMovementController other(&character, MM_BLOCK, "block");
    character.CurrentMovementController = &other;
    character.ControlPlayerAction(1);
    EXPECT_EQ(character.ActionInput, 1);
    character.CurrentMovementController = nullptr;
    EXPECT_FALSE(character.TestMovementCtrl(0)) << "no controller has no kind";
}

TEST(CharacterPlayerControlTest, TheCameraTargetPointIsRaisedTwentyUnits)
{
    CBaseCharacterObject character;
    character.renderMatrix = Matrix::IDENTITY;
    // Row 3 of the matrix holds the translation, so the character stands at x 5 and height 1, and
    // the raised point is at 1 + 20 = 21.
    character.renderMatrix.m[3][0] = 5.0f;
    character.renderMatrix.m[3][1] = 1.0f;
    CVector3 point = character.GetCameraTargetPoint();
    EXPECT_EQ(point.x, 5.0f);
    EXPECT_EQ(point.y, 21.0f);

    // With an active body: the centre of the character's own box, carried by the matrix.
    auto* doll = new CPhysicsDoll();
    doll->active = 1;
    character.physicsDoll = doll;
    point = character.GetCameraTargetPoint();
    EXPECT_EQ(point.x, 5.0f) << "the base box is centred on the origin";
    // The box centre at the origin is carried to height 1 and then raised by 20, so both ways give
    // 21.
    EXPECT_EQ(point.y, 21.0f);
    EXPECT_EQ(character.CameraDistanceLimit > 1e30f, true) << "no limit by default";
}
