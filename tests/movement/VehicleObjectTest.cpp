// What the player control uses of a vehicle: the controller kinds its mask allows, the
// control input it stores, the gearbox steps and the vehicle camera's points, seeded and
// reset only while the player drives.
#include "movement/VehicleObject.h"
#include "core/Matrix.h"
#include "scene/BaseObject.h"

#include <gtest/gtest.h>

TEST(VehicleObjectTest, ControllerKindsFollowTheMask)
{
    CVehicleObject vehicle;
    EXPECT_NE(vehicle.GetType() & TYPE_VEHICLE, 0u) << "the control finds vehicles by this bit";
    EXPECT_STREQ(vehicle.GetClassName(), "CVehicleObject");
    EXPECT_FALSE(vehicle.SetControler(VEHICLE_CONTROLLER_PLAYER)) << "a new vehicle allows no driver";
    vehicle.SetPlayerControlled(true);
    EXPECT_FALSE(vehicle.IsUnderPlayerControl());

    vehicle.GrantAIControl(false);
    EXPECT_TRUE(vehicle.SetControler(VEHICLE_CONTROLLER_AI));
    vehicle.GrantPlayerControl(true);
    EXPECT_EQ(vehicle.controllerMask, VEHICLE_ALLOWS_PLAYER) << "exclusive leaves only the player";
    EXPECT_FALSE(vehicle.SetControler(VEHICLE_CONTROLLER_AI));
    EXPECT_EQ(vehicle.controllerKind, VEHICLE_CONTROLLER_AI) << "a refused kind changes nothing";
    vehicle.SetPlayerControlled(true);
    EXPECT_TRUE(vehicle.IsUnderPlayerControl());
    vehicle.SetPlayerControlled(false);
    EXPECT_EQ(vehicle.controllerKind, VEHICLE_CONTROLLER_NULL);
    EXPECT_FALSE(vehicle.SetControler(7));
    EXPECT_EQ(vehicle.GetVehicleVelocity(), 0.0f);
}

TEST(VehicleObjectTest, ControlInputAndGears)
{
    CVehicleObject vehicle;
    vehicle.SetControlInput(-0.5f, 0.25f, 1.0f, true);
    EXPECT_EQ(vehicle.controlInput[0], -0.5f);
    EXPECT_EQ(vehicle.controlInput[1], 0.25f);
    EXPECT_EQ(vehicle.controlInput[2], 1.0f);
    EXPECT_EQ(vehicle.controlInput[3], 1.0f);

    // Steps from neutral: down to reverse (which stays), up through the forward gears to
    // the top gear (which stays).
    const struct
    {
        int32_t step;
        int32_t gear;
    } steps[] = {{-1, -1}, {-1, -1}, {1, 0}, {1, 1}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 4}, {-1, 3}};
    for (const auto& s : steps)
    {
        vehicle.ChangeGear(s.step);
        EXPECT_EQ(vehicle.currentGear, s.gear) << "after step " << s.step;
    }
}

TEST(VehicleObjectTest, TheCameraIsSeededAndResetOnlyUnderThePlayer)
{
    CVehicleObject vehicle;
    const CVector3 eye(1.0f, 2.0f, 3.0f);
    const CVector3 target(4.0f, 5.0f, 6.0f);
    vehicle.SeedCamera(eye, target);
    EXPECT_EQ(vehicle.GetCameraEye().x, 0.0f) << "not driven by the player: nothing";

    vehicle.GrantPlayerControl(false);
    vehicle.SetPlayerControlled(true);
    vehicle.SeedCamera(eye, target);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(vehicle.cameraEye[i].z, 3.0f) << "every history copy, " << i;
        EXPECT_EQ(vehicle.cameraTarget[i].y, 5.0f);
    }
    EXPECT_EQ(vehicle.GetCameraFieldOfView(), 0.0f) << "no template, no field of view";

    // The template's points (none here: the origin) carried by the render matrix.
    vehicle.renderMatrix = Matrix::IDENTITY;
    vehicle.renderMatrix.m[3][0] = 100.0f;
    vehicle.cameraTimer = 2.0f;
    vehicle.ResetCamera();
    EXPECT_EQ(vehicle.GetCameraEye().x, 100.0f);
    EXPECT_EQ(vehicle.GetCameraTarget().x, 100.0f);
    EXPECT_EQ(vehicle.cameraTimer, 0.0f);

    vehicle.SetPlayerControlled(false);
    vehicle.SeedCamera(eye, target);
    EXPECT_EQ(vehicle.GetCameraEye().x, 100.0f) << "left: the camera stays";
}
