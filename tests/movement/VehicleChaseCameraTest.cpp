// The chase camera: the damped spring steps, seeding and resetting the global points, the
// field-of-view effect with its events, the per-step update with its springs, the camera
// spring freeze, the tipped-over lift and timer, and the obstacle probes.
#include "VehicleTestFixture.h"

#include "scene/LOSData.h"

#include <gtest/gtest.h>

namespace
{
// The checks are non-fatal, so one wrong component still lets the others report. The tolerance of
// 1e-3 is absolute and applies to each axis, not to the distance.
void ExpectNear(const CVector3& actual, const CVector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}
} // namespace

class VehicleChaseCameraTest : public VehicleTestFixture
{
protected:
    // Gives a vehicle that the player drives: control is granted first and then taken, and the
    // taking must succeed. The check is an EXPECT because the ASSERT macros return without a value
    // and cannot be used in a function that returns a pointer.
    CVehicleObject* Driven(const char* name = nullptr)
    {
        CVehicleObject* vehicle = MakeVehicle(name);
        vehicle->GrantPlayerControl(false);
        EXPECT_TRUE(vehicle->SetPlayerControlled(true));
        return vehicle;
    }
};

TEST_F(VehicleChaseCameraTest, DampedSpringSteps)
{
    const CVector3 origin(0.0f, 0.0f, 0.0f);
    // Each row is one step of the same spring. Pulled in: the stretch is 10 - 1 = 9, times spring
    // 7, times step 0.1, is 6.3, so 10 becomes 3.7. The damped row adds the desired point's
    // motion, 2 x 0.1 x damping 1 = 0.2, to the force: -63 + 0.2 = -62.8, times 0.1, leaves 3.72.
    // Pushed out: 0.5 + (1 - 0.5) x 0.7 = 0.85.
    struct Case
    {
        const char* name;
        CVector3 current;
        CVector3 previousDesired;
        CVector3 expected;
    };
    // Step 0.1, spring 7, damping 1, length 1, toward the origin.
    const Case cases[] = {
        {"pulled in", CVector3(10.0f, 0.0f, 0.0f), origin, CVector3(3.7f, 0.0f, 0.0f)},
        {"damped by the desired point's motion", CVector3(10.0f, 0.0f, 0.0f), CVector3(2.0f, 0.0f, 0.0f),
         CVector3(3.72f, 0.0f, 0.0f)},
        {"pushed out to the length", CVector3(0.0f, 0.5f, 0.0f), origin, CVector3(0.0f, 0.85f, 0.0f)},
        {"on the point: the tiny difference again", CVector3(5e-7f, 0.0f, 0.0f), origin,
         CVector3(1e-6f, 0.0f, 0.0f)},
    };
    // The last row has practically no direction to push along. If the length were still applied
    // there, the point would jump out to about 0.7 instead of staying put, and a resting camera
    // would never come to rest.
    for (const Case& c : cases)
    {
        const CVector3 moved = DampedSpringStep(c.current, origin, c.previousDesired, 0.1f, 7.0f, 1.0f, 1.0f);
        EXPECT_NEAR(moved.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(moved.y, c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(moved.z, c.expected.z, 1e-5f) << c.name;
    }
    // The scalar form follows the same rule with length 0.5: 5 - (5 - 0.5) x 0.7 = 1.85. The
    // negative start shows that the length is kept on the side where the value already is.
    EXPECT_NEAR(DampedSpringStep1D(5.0f, 0.0f, 0.0f, 0.1f, 7.0f, 1.0f, 0.5f), 1.85f, 1e-5f);
    EXPECT_NEAR(DampedSpringStep1D(-5.0f, 0.0f, 0.0f, 0.1f, 7.0f, 1.0f, 0.5f), -1.85f, 1e-5f);
    // A value already on the desired one comes back exactly. Neither the length nor the damping
    // acts, although the desired value has just moved from 0 to 2.
    EXPECT_EQ(DampedSpringStep1D(2.0f, 2.0f, 0.0f, 0.1f, 7.0f, 1.0f, 0.5f), 2.0f);
}

TEST_F(VehicleChaseCameraTest, StartingSeedsThePointsAndTheFieldOfViewEffect)
{
    CVehicleObject* parked = MakeVehicle("Parked");
    const CVector3 position(1.0f, 2.0f, 3.0f);
    const CVector3 target(4.0f, 5.0f, 6.0f);
    // Seeding is refused for a vehicle the player does not drive. Otherwise a parked vehicle could
    // move the camera, whose state is global.
    parked->StartPlayerCamera(position, target);
    ExpectNear(parked->GetChaseCameraPosition(), CVector3(0.0f, 0.0f, 0.0f), "not driven: nothing");
    EXPECT_EQ(parked->GetChaseCameraFov(), 57.0f) << "without an effect, Camera_Fov";
    EXPECT_EQ(parked->GetFovEffectPower(), 0.0f);

    CVehicleObject* vehicle = Driven();
    // A leftover yaw, so that the zero checked below can only come from the seeding.
    gVehicleChaseCamera.yaw = 3.0f;
    vehicle->StartPlayerCamera(position, target);
    // The current, desired and previous desired points all get the seed. The previous one matters
    // because the damping reads the desired point's motion, and a stale value there would look
    // like a jump on the first update.
    for (int32_t i = 0; i < 3; ++i)
    {
        ExpectNear(gVehicleChaseCamera.position[i], position, "every position point");
        ExpectNear(gVehicleChaseCamera.target[i], target, "every target point");
    }
    EXPECT_EQ(gVehicleChaseCamera.yaw, 0.0f);
    EXPECT_EQ(vehicle->GetFovEffect(), nullptr) << "Camera_FovEffect 0 asks for no effect";
    ExpectNear(parked->GetChaseCameraTarget(), target, "one chase camera for every vehicle");

    // An effect angle above zero makes the seeding create an effect whose range is 80 - 57 = 23
    // degrees. It starts switched off and at the plain camera angle.
    vehicleTemplate->Camera_FovEffect = 80.0f;
    vehicle->StartPlayerCamera(position, target);
    CVehicleFovEffect* effect = vehicle->GetFovEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->on);
    EXPECT_EQ(effect->currentFov, 57.0f);
    EXPECT_EQ(effect->fovRange, 23.0f);
    EXPECT_EQ(vehicle->GetChaseCameraFov(), 57.0f);

    // Again: the same effect, reset.
    effect->on = true;
    effect->currentFov = 70.0f;
    effect->power = 0.5f;
    // Seeding again must clear the switch, the angle and the power set above while keeping the
    // effect object, so a pointer to it stays valid as long as the template still asks for the
    // effect.
    vehicle->StartPlayerCamera(position, target);
    EXPECT_EQ(vehicle->GetFovEffect(), effect);
    EXPECT_FALSE(effect->on);
    EXPECT_EQ(effect->currentFov, 57.0f);
    EXPECT_EQ(vehicle->GetFovEffectPower(), 0.0f);

    // The vehicle owns the effect and deletes it here, so the local pointer must not be used after
    // the next call.
    vehicleTemplate->Camera_FovEffect = 0.0f;
    vehicle->StartPlayerCamera(position, target);
    EXPECT_EQ(vehicle->GetFovEffect(), nullptr) << "a template without the effect deletes it";
}

TEST_F(VehicleChaseCameraTest, TheFieldOfViewEffectWidensWithSpeed)
{
    // These two angles give a range of 30 degrees, from 60 to 90, and an attack time of 1 second
    // makes elapsed seconds equal to the fraction of the way.
    vehicleTemplate->Camera_Fov = 60.0f;
    vehicleTemplate->Camera_FovEffect = 90.0f;
    vehicleTemplate->Camera_FovEffect_AttackTime = 1.0f;
    vehicleTemplate->Camera_FovEffect_PosDelta[2] = -4.0f;
    CVehicleObject* vehicle = Driven();
    vehicle->StartPlayerCamera(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    CVehicleFovEffect* effect = vehicle->GetFovEffect();
    ASSERT_NE(effect, nullptr);

    // 1 - velocityFactor (1) above Camera_FovEffect_VelFactor (0.6): the effect starts.
    gGlobalTimer.SetGameTime(CGameTime(100.5), false);
    vehicle->UpdatePlayerCamera(0.05f);
    EXPECT_EQ(TakeEvents(), "OnVehicleFovEffectStart,");
    EXPECT_TRUE(effect->on);
    // Started at 100.5: no time elapsed, the target stays Camera_Fov.
    EXPECT_EQ(effect->targetFov, 60.0f);

    gGlobalTimer.SetGameTime(CGameTime(101.0), false);
    const float before = effect->currentFov;
    // The effect runs on the game timer, not on the step passed in: 0.5 s have gone by since the
    // start, so the target is 60 + 0.5 x 30 = 75.
    vehicle->UpdatePlayerCamera(0.05f);
    EXPECT_EQ(effect->targetFov, 75.0f) << "half the attack time: half way";
    // The spring step is 0.5, the game time since the last update, not the 0.05 of the call. The
    // 60 is the target of the previous update, which the damping needs.
    EXPECT_NEAR(effect->currentFov, DampedSpringStep1D(before, 75.0f, 60.0f, 0.5f, 7.0f, 1.0f, 0.5f), 1e-4f);
    // The power is the part of the range covered so far. With spring 7 and a step of 0.5 the
    // stretch is multiplied by 3.5, so the angle can overshoot 90; the clamp keeps the power, and
    // the camera offset scaled by it, within bounds.
    const float power = std::clamp((effect->currentFov - 60.0f) / 30.0f, 0.0f, 1.0f);
    EXPECT_NEAR(effect->power, power, 1e-5f);
    EXPECT_NEAR(effect->positionDelta.z, -4.0f * power, 1e-5f);
    EXPECT_EQ(vehicle->GetChaseCameraFov(), effect->currentFov);
    // The start event belongs to the change from off to on, so an update with the effect still
    // running raises nothing.
    EXPECT_EQ(TakeEvents(), "");

    // Fast again (1 - 0.9 below 0.6): stopped, and the scripts are told.
    vehicle->velocityFactor = 0.9f;
    vehicle->UpdatePlayerCamera(0.05f);
    EXPECT_FALSE(effect->on);
    EXPECT_EQ(TakeEvents(), "OnVehicleFovEffectStop,");

    // Without a range the power is full.
    vehicleTemplate->Camera_FovEffect = 60.0f;
    // The update reads the template again, so the range is now 60 - 60 = 0. The power cannot be a
    // quotient by that range and is taken as 1.
    effect->Update();
    EXPECT_EQ(effect->fovRange, 0.0f);
    EXPECT_EQ(effect->power, 1.0f);
}

TEST_F(VehicleChaseCameraTest, ThePointsFollowTheVehicleOnSprings)
{
    CVehicleObject* vehicle = Driven();
    const CVector3 seedPosition(0.0f, 10.0f, 0.0f);
    const CVector3 seedTarget(0.0f, 0.0f, 0.0f);
    vehicle->StartPlayerCamera(seedPosition, seedTarget);
    Place(*vehicle, CVector3(100.0f, 0.0f, 0.0f), 90.0f);

    // View0_position (0, 40, -100) turned by 90 degrees about y: (-100, 40, 0) from the vehicle.
    vehicle->UpdatePlayerCamera(0.1f);
    const CVector3 desiredPosition(0.0f, 40.0f, 0.0f);
    const CVector3 desiredTarget(100.0f, 0.0f, 0.0f);
    ExpectNear(gVehicleChaseCamera.position[CVehicleChaseCamera::kDesired], desiredPosition,
               "desired position");
    ExpectNear(gVehicleChaseCamera.target[CVehicleChaseCamera::kDesired], desiredTarget, "desired target");
    // The old desired point is moved to the previous slot before the new one is written. In the
    // opposite order the damping would see no motion.
    ExpectNear(gVehicleChaseCamera.position[CVehicleChaseCamera::kPreviousDesired], seedPosition,
               "the previous desired point is the seed");
    // By hand for y: the stretch is 30, so the force is 29 x 7 = 203, less 3 for the desired
    // point's motion of 30 x 0.1. Times 0.1 that is 20, and y goes from 10 to 30. The target's x
    // likewise reaches (99 x 7 - 10) x 0.1 = 68.3.
    ExpectNear(vehicle->GetChaseCameraPosition(),
               DampedSpringStep(seedPosition, desiredPosition, seedPosition, 0.1f, 7.0f, 1.0f, 1.0f),
               "position");
    ExpectNear(vehicle->GetChaseCameraTarget(),
               DampedSpringStep(seedTarget, desiredTarget, seedTarget, 0.1f, 7.0f, 1.0f, 1.0f), "target");
    EXPECT_EQ(vehicle->cameraYaw, 0.0f);

    // Another camera view keeps the vehicle's origin as both points.
    vehicle->cameraView = 2;
    vehicle->UpdatePlayerCamera(0.1f);
    ExpectNear(gVehicleChaseCamera.position[CVehicleChaseCamera::kDesired], desiredTarget, "view 2");

    // Only the player's vehicle moves the camera in the physics step.
    const CVector3 held = vehicle->GetChaseCameraPosition();
    vehicle->SetPlayerControlled(false);
    vehicle->OnPhysicsStep();
    ExpectNear(vehicle->GetChaseCameraPosition(), held, "left: the camera stays");
}

TEST_F(VehicleChaseCameraTest, TheCameraSpringBlendsAndThenFreezes)
{
    CVehicleObject* vehicle = Driven();
    vehicle->StartPlayerCamera(CVector3(0.0f, 10.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    // The spring effect is timed by the physics world's step time, unlike the field-of-view
    // effect, which uses the game timer. Tests must set the right clock.
    gPhysicsWorld.ResetStepTime(CGameTime(100.0));
    vehicle->EnableCameraSpringEffect(2.0f, 0.5f, 3.0f, 2.0f);
    CVehicleCameraSpring* spring = vehicle->GetCameraSpring();
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->springConst, 2.0f);
    EXPECT_EQ(spring->damping, 0.5f);
    EXPECT_EQ(spring->springLength, 3.0f);
    EXPECT_EQ(spring->duration, 2.0f);
    EXPECT_EQ(spring->startTime, CGameTime(100.0));

    // Half way through: both springs half way to the record's constants.
    gPhysicsWorld.ResetStepTime(CGameTime(101.0));
    Place(*vehicle, CVector3(0.0f, 0.0f, 50.0f));
    const CVector3 before = vehicle->GetChaseCameraTarget();
    vehicle->UpdatePlayerCamera(0.1f);
    // Each constant is the mean of the normal one and the record's: (7 + 2) / 2 = 4.5, (1 + 0.5) /
    // 2 = 0.75 and (1 + 3) / 2 = 2. The target's z becomes (48 x 4.5 - 5 x 0.75) x 0.1 = 21.225.
    ExpectNear(vehicle->GetChaseCameraTarget(),
               DampedSpringStep(before, CVector3(0.0f, 0.0f, 50.0f), CVector3(0.0f, 0.0f, 0.0f), 0.1f, 4.5f,
                                0.75f, 2.0f),
               "blended target spring");

    // After the duration the desired points are the current ones: the camera stops following.
    gPhysicsWorld.ResetStepTime(CGameTime(102.0));
    // The clock stands exactly at start plus duration, and that moment already counts as over.
    const CVector3 position = vehicle->GetChaseCameraPosition();
    const CVector3 target = vehicle->GetChaseCameraTarget();
    Place(*vehicle, CVector3(500.0f, 0.0f, 500.0f));
    // Several updates rule out a slow drift. With desired equal to current, the spring step has no
    // distance to work on, so neither length nor damping moves the points.
    for (int32_t i = 0; i < 3; ++i)
        vehicle->UpdatePlayerCamera(0.1f);
    ExpectNear(vehicle->GetChaseCameraPosition(), position, "frozen position");
    ExpectNear(vehicle->GetChaseCameraTarget(), target, "frozen target");
    ExpectNear(gVehicleChaseCamera.position[CVehicleChaseCamera::kDesired], position, "desired is current");
}

TEST_F(VehicleChaseCameraTest, ATippedOverVehicleLiftsTheCameraAndTellsTheScriptsOnce)
{
    globals.Vehicle_fallen_max_time = 0.25f;
    globals.Vehicle_fallen_max_up_height = 5.0f;
    CVehicleObject* vehicle = Driven();
    vehicle->StartPlayerCamera(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    // On its roof: x and y axes turned over.
    vehicle->renderMatrix.m[0][0] = -1.0f;
    vehicle->renderMatrix.m[1][1] = -1.0f;
    // Turning over two axes is its own inverse, so the same matrix serves for both. Writing only
    // one of them would leave the vehicle with a pair that does not match.
    vehicle->inverseRenderMatrix = vehicle->renderMatrix;

    // The view point (0, 40, -100) would lie at y -40; lifted to 0 + (40 + 0) x 1 / 5 = 8.
    vehicle->UpdatePlayerCamera(0.1f);
    EXPECT_NEAR(gVehicleChaseCamera.position[CVehicleChaseCamera::kDesired].y, 8.0f, 1e-4f);
    EXPECT_NEAR(gVehicleChaseCamera.target[CVehicleChaseCamera::kDesired].y, 0.0f, 1e-4f) << "not lifted";
    EXPECT_FLOAT_EQ(gVehicleChaseCamera.tippedTimer, 0.1f);
    EXPECT_EQ(TakeEvents(), "");
    vehicle->UpdatePlayerCamera(0.1f);
    // The lift grows with the time spent tipped over, using the timer as it stood before this
    // step: 40 x (1 + 0.1) / 5 = 8.8, after 8 on the first update.
    EXPECT_NEAR(gVehicleChaseCamera.position[CVehicleChaseCamera::kDesired].y, 40.0f * 1.1f / 5.0f, 1e-4f);
    // The timer reaches 0.3 here and passes the limit of 0.25 for the first time. The flag set
    // along with the event keeps later steps silent.
    vehicle->UpdatePlayerCamera(0.1f);
    EXPECT_EQ(TakeEvents(), "DeadTimeCallback,");
    vehicle->UpdatePlayerCamera(0.1f);
    EXPECT_EQ(TakeEvents(), "") << "once";

    // Upright again: the timer and the once-flag start afresh.
    vehicle->renderMatrix = Matrix::IDENTITY;
    vehicle->inverseRenderMatrix = Matrix::IDENTITY;
    vehicle->UpdatePlayerCamera(0.1f);
    EXPECT_EQ(gVehicleChaseCamera.tippedTimer, 0.0f);
    EXPECT_FALSE(gVehicleChaseCamera.deadTimeRaised);
}

TEST_F(VehicleChaseCameraTest, ResettingPutsTheCameraOnTheTemplatesPoints)
{
    vehicleTemplate->Camera_FovEffect = 80.0f;
    CVehicleObject* vehicle = Driven();
    vehicle->StartPlayerCamera(CVector3(1.0f, 1.0f, 1.0f), CVector3(2.0f, 2.0f, 2.0f));
    // The angle and the timer are moved off their starting values so that the reset has something
    // to undo.
    vehicle->GetFovEffect()->currentFov = 75.0f;
    gVehicleChaseCamera.tippedTimer = 3.0f;
    Place(*vehicle, CVector3(10.0f, 0.0f, 0.0f));
    vehicle->ResetCamera();
    for (int32_t i = 0; i < 3; ++i)
    {
        // The points land at once on the vehicle's place plus the template's offsets, with no
        // spring in between. All three are set, so the next update does not swing in from the old
        // place.
        ExpectNear(gVehicleChaseCamera.position[i], CVector3(10.0f, 40.0f, -100.0f), "position");
        ExpectNear(gVehicleChaseCamera.target[i], CVector3(10.0f, 0.0f, 0.0f), "target");
    }
    EXPECT_EQ(gVehicleChaseCamera.tippedTimer, 0.0f);
    EXPECT_EQ(vehicle->GetChaseCameraFov(), 57.0f);

    vehicle->SetPlayerControlled(false);
    Place(*vehicle, CVector3(90.0f, 0.0f, 0.0f));
    vehicle->ResetCamera();
    ExpectNear(vehicle->GetChaseCameraTarget(), CVector3(10.0f, 0.0f, 0.0f), "not driven: nothing");
}

TEST_F(VehicleChaseCameraTest, ObstaclesPullThePositionIn)
{
    CVehicleObject* vehicle = MakeVehicle();
    const CVector3 target(0.0f, 0.0f, 0.0f);
    CVector3 position(0.0f, 0.0f, -20.0f);
    ProbeCameraObstacles(target, position, vehicle);
    ExpectNear(position, CVector3(0.0f, 0.0f, -20.0f), "no hits: unchanged");

    // Every probe hits half way: the straight probe (weight 1) is the nearest.
    int32_t probes = 0;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject* objectA,
            CBaseObject*, const CDynArray<void*>*)
        {
            ++probes;
            EXPECT_EQ(objectA, vehicle);
            result.Type = 1;
            result.Point = from + (to - from) * 0.5f;
            result.Normal = CVector3(0.0f, 1.0f, 0.0f);
        });
    ProbeCameraObstacles(target, position, vehicle);
    // One call sends the straight probe and four more. The vehicle is handed to each of them.
    EXPECT_EQ(probes, 5);
    // The straight probe hits at z -10, a distance of 10. Three quarters of that leaves z -7.5,
    // and twice the upward normal raises y to 2.
    ExpectNear(position, CVector3(0.0f, 2.0f, -7.5f), "0.75 of the nearest distance, plus twice the normal");
    // The checks above do not end the test when they fail, so this line is reached and later tests
    // do not call into a dead lambda.
    gPhysicsWorld.SetLOSProvider(nullptr);
}
