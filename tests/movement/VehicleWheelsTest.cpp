// Procedural node transforms (angles to and from quaternions with the gimbal cases, the
// helpers of the unit) and the vehicle's wheel animation: axis set-up once, rest poses,
// spinning from the AI control's partial speed, and wheel indices outside the six records.
#include "VehicleFixture.h"

#include "mesh/animation/ProceduralNodeTransform.h"

#include <cmath>

namespace vehiclewheelstest
{
// The same rotation: q and -q turn alike.
void ExpectSameRotation(const CAnimTransform& a, const CAnimTransform& b, const std::string& what)
{
    // For unit quaternions the dot product is the cosine of half the angle between them, so a
    // magnitude of 1 means the same turn. The tolerance of 1e-4 lets through about 1.6 degrees.
    // Translation is not compared.
    const float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << what;
}
} // namespace vehiclewheelstest

using namespace vehiclewheelstest;

// The expected numbers rest on the wheel nodes of the fixture's mesh: wheel_fl is node 1 with rest
// z 2, wheel_fr node 2 with rest x -1, wheel_rl rests at z -2 turned 30 degrees about x, and
// wheel_rr is node 4 with rest x -1, turned 90 degrees about z.
class VehicleWheelsTest : public VehicleFixture
{
};

TEST_F(VehicleWheelsTest, AnglesSurviveTheQuaternionAndStayInTheirRange)
{
    struct Case
    {
        CVector3 angles;
        CVector3 read; // what the quaternion gives back, each in 0..360
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{30, 0, 0}, {30, 0, 0}},
        {{0, 45, 0}, {0, 45, 0}},
        {{0, 0, 60}, {0, 0, 60}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-30, 0, 0}, {330, 0, 0}},
        {{0, -45, -60}, {0, 315, 300}},
        {{200, 0, 0}, {200, 0, 0}},
        // The gimbal cases: a quarter turn about y leaves z at 0 and x with the rest.
        {{0, 90, 0}, {0, 90, 0}},
        {{40, 90, 0}, {40, 90, 0}},
        {{0, -90, 0}, {0, 270, 0}},
        {{25, 270, 0}, {25, 270, 0}},
    };
    for (const Case& c : cases)
    {
        CProceduralNodeTransform given;
        given.SetAngles(c.angles);
        given.SetTranslation(1.0f, 2.0f, 3.0f);
        const CAnimTransform q = given.GetTransform();
        // A second object reads the quaternion, so the angles checked below can come from nowhere
        // but the quaternion, not from what SetAngles stored.
        CProceduralNodeTransform read;
        read.SetTransform(q);
        const std::string what =
            std::to_string(c.angles.x) + "," + std::to_string(c.angles.y) + "," + std::to_string(c.angles.z);
        // The tolerance is wider than for the matrix entries below: near a quarter turn about y, a
        // small rounding error in a quaternion grows into a much larger one in the angle.
        EXPECT_NEAR(read.angles[0], c.read.x, 2e-2f) << what;
        EXPECT_NEAR(read.angles[1], c.read.y, 2e-2f) << what;
        EXPECT_NEAR(read.angles[2], c.read.z, 2e-2f) << what;
        // The range is half open. The near-comparison above would accept -0.001 for 0 or a full
        // 360 for 359.99; these two checks do not.
        for (float angle : read.angles)
        {
            EXPECT_GE(angle, 0.0f) << what;
            EXPECT_LT(angle, 360.0f) << what;
        }
        EXPECT_EQ(read.translation[2], 3.0f);
        // Angles that read back differently, such as -30 as 330, must still give the same turn.
        ExpectSameRotation(read.GetTransform(), q, what);
    }

    // Rotation about x first: (0, 1, 0) turned 90 about x lands on (0, 0, 1).
    CProceduralNodeTransform turn;
    turn.SetAngles(90.0f, 0.0f, 0.0f);
    float rows[3][4];
    QuaternionToRotationMatrix(turn.GetTransform(), rows);
    EXPECT_NEAR(rows[1][2], 1.0f, 1e-5f);
    EXPECT_EQ(rows[0][3], 0.0f);
    EXPECT_NEAR(Determinant3x3(rows), 1.0f, 1e-5f);
    // Negating one row turns the rotation into a mirroring, which changes the sign of the
    // determinant and leaves its size at 1.
    for (float& value : rows[2])
        value = -value;
    EXPECT_NEAR(Determinant3x3(rows), -1.0f, 1e-5f);
    EXPECT_EQ(WrapDegrees(-90.0f), 270.0f);
    EXPECT_EQ(WrapDegrees(45.0f), 45.0f);
}

TEST_F(VehicleWheelsTest, NamedTransformsTakeTheNamePoolIndex)
{
    const CProceduralNodeTransform plain;
    EXPECT_EQ(plain.node, -1);
    EXPECT_EQ(plain.data, -1);
    const CProceduralNodeTransform named("wheel_fl");
    // The id is asked from the manager instead of being written as a number, so the test does not
    // depend on which names were registered before.
    EXPECT_EQ(named.node, gAnimationManager->GetNameId("wheel_fl"));
    EXPECT_GE(named.node, 0);
    EXPECT_EQ(named.data, -1);
}

TEST_F(VehicleWheelsTest, AnAxisIsSetUpOnce)
{
    CCarObject* car = Make<CCarObject>();
    EXPECT_TRUE(car->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr"));
    ASSERT_EQ(car->wheelNodeTransforms.GetCount(), 2);
    EXPECT_TRUE(car->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr"));
    // Once an axis is set up its index alone decides: new names are answered with true, and the
    // nodes checked below are still those of the first call.
    EXPECT_TRUE(car->SetupTemplateAxisProceduralAnimations(0, "other", "names"));
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 2) << "the second set-up appends nothing";

    const CVehicleObject::CAxisWheelAnimation& axis = car->axisWheelAnimations[0];
    // The node fields are indices into the mesh, the transform fields indices into
    // wheelNodeTransforms. An index keeps its meaning when a later axis makes that array grow,
    // which a stored pointer might not.
    EXPECT_EQ(axis.firstNode, 1);
    EXPECT_EQ(axis.secondNode, 2);
    EXPECT_EQ(axis.firstTransform, 0);
    EXPECT_EQ(axis.secondTransform, 1);
    CProceduralNodeTransform* first = car->GetAxisWheelTransform(0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->node, gAnimationManager->GetNameId("wheel_fl"));
    EXPECT_EQ(first->GetTranslation().z, 2.0f) << "the node's rest translation";
    EXPECT_EQ(car->GetAxisWheelTransform(0, false)->GetTranslation().x, -1.0f);
    EXPECT_EQ(car->GetAxisWheelTransform(1, true), nullptr) << "not set up";

    EXPECT_TRUE(car->SetupTemplateAxisProceduralAnimations(1, "wheel_rl", "wheel_rr"));
    CVector3 position;
    CVector3 angles;
    ASSERT_TRUE(car->GetAxisWheelRestPose(1, true, position, angles));
    EXPECT_EQ(position.z, -2.0f);
    EXPECT_NEAR(angles.x, 30.0f, 1e-3f);
    ASSERT_TRUE(car->GetAxisWheelRestPose(1, false, position, angles));
    EXPECT_EQ(position.x, -1.0f);
    EXPECT_NEAR(angles.z, 90.0f, 1e-3f);
    // Axis 2 lies within the six records but was never set up, so it has no rest pose to give.
    EXPECT_FALSE(car->GetAxisWheelRestPose(2, true, position, angles));
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 4);
}

TEST_F(VehicleWheelsTest, AMissingNodeRefusesTheAxis)
{
    CCarObject* car = Make<CCarObject>();
    // The first name exists and the second does not. The axis must be refused as a whole: no
    // transform appended for wheel_fl, and firstNode still -1.
    EXPECT_FALSE(car->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "nope"));
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        (ConsoleLine{COLOR_RED, "VehicleTemplate: can't setup proc anim, node not found [wheel_fl,nope]"}));
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 0);
    EXPECT_EQ(car->axisWheelAnimations[0].firstNode, -1);
    EXPECT_FALSE(car->SetupTemplateAxisProceduralAnimations(0, nullptr, "wheel_fl"));
    // A vehicle without a template has no nodes to name.
    CCarObject bare;
    EXPECT_FALSE(bare.SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr"));
}

TEST_F(VehicleWheelsTest, WheelIndicesOutsideTheSixRecordsAreRefusedAndLogged)
{
    CCarObject* car = Make<CCarObject>();
    // Axis 5 is the last valid record. Setting it up first gives the count of 2 that must survive
    // the refused calls.
    ASSERT_TRUE(car->SetupTemplateAxisProceduralAnimations(5, "wheel_fl", "wheel_fr"));
    console.TakeLines();
    CVector3 position;
    CVector3 angles;
    // Just below the range, just above it, far above it, and the lowest int, which would break a
    // check that negates the index or takes its absolute value.
    for (int32_t index : {-1, 6, 1000, INT32_MIN})
    {
        EXPECT_FALSE(car->SetupTemplateAxisProceduralAnimations(index, "wheel_fl", "wheel_fr")) << index;
        EXPECT_TRUE(Logged("wheel axis index " + std::to_string(index) + " outside 0..5")) << index;
        EXPECT_EQ(car->GetAxisWheelTransform(index, true), nullptr);
        EXPECT_FALSE(car->GetAxisWheelRestPose(index, true, position, angles));
        EXPECT_FALSE(car->ReapplyAxisWheelAnimation(index));
        EXPECT_FALSE(car->ApplyAxisWheelAnimation(index, CVector3(), CVector3()));
        EXPECT_TRUE(Logged("outside 0..5"));
    }
    EXPECT_EQ(car->wheelNodeTransforms.GetCount(), 2) << "nothing written past the records";
    EXPECT_NE(car->GetAxisWheelTransform(5, true), nullptr);
}

TEST_F(VehicleWheelsTest, WheelsSpinOnlyInPartialPhysicsMode)
{
    CCarObject* car = Make<CCarObject>();
    ASSERT_TRUE(car->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr"));
    ASSERT_TRUE(car->SetupTemplateAxisProceduralAnimations(1, "wheel_rl", "wheel_rr"));
    gFrameClock.CurrentFrameElapsedTime = 0.5f;

    // Without an AI control, and in every mode but 2, nothing turns.
    car->UpdateWheelSpin();
    CVehicleAIControl* control = car->CreateAIControl();
    // The speed is set before the modes are tried, so an angle of 0 shows that the mode held the
    // wheels still and not a lack of speed.
    control->partialSpeed = 2.0f * kPi;
    for (int32_t mode : {VEHICLE_AI_MODE_NOP, VEHICLE_AI_MODE_FULL_PHYSICS, VEHICLE_AI_MODE_NO_PHYSICS})
    {
        control->mode = mode;
        car->UpdateWheelSpin();
        EXPECT_EQ(car->frontWheelAngle, 0.0f) << mode;
        EXPECT_EQ(car->rearWheelAngle, 0.0f) << mode;
    }
    EXPECT_EQ(vehiclefixture::OverrideOf(*car, 1), nullptr) << "no wheel handed to the mesh";

    // A speed of 2 pi over half a second turns a wheel of radius 1 by 180 degrees and
    // one of radius 2 by 90; the pre-animation hook runs the same step.
    control->mode = VEHICLE_AI_MODE_PARTIAL_PHYSICS;
    car->OnBeforeAnimationUpdate();
    EXPECT_NEAR(car->frontWheelAngle, 180.0f, 1e-3f);
    EXPECT_NEAR(car->rearWheelAngle, 90.0f, 1e-3f);
    // These two look at the stored transforms of the front right and rear left wheels; the
    // overrides below cover the front left and rear right, so both sides of both axes are seen to
    // turn.
    EXPECT_NEAR(car->GetAxisWheelTransform(0, false)->angles[0], 180.0f, 1e-3f);
    EXPECT_NEAR(car->GetAxisWheelTransform(1, true)->angles[0], 90.0f, 1e-3f);
    const CProceduralNodeTransform* frontLeft = vehiclefixture::OverrideOf(*car, 1);
    ASSERT_NE(frontLeft, nullptr);
    EXPECT_NEAR(frontLeft->angles[0], 180.0f, 1e-3f);
    // Spinning changes the angle and leaves the node's rest translation in place.
    EXPECT_EQ(frontLeft->translation[2], 2.0f);
    const CProceduralNodeTransform* rearRight = vehiclefixture::OverrideOf(*car, 4);
    ASSERT_NE(rearRight, nullptr);
    EXPECT_NEAR(rearRight->angles[0], 90.0f, 1e-3f);

    car->UpdateWheelSpin();
    // The vehicle's own angle adds up, 180 + 180, and is not wrapped at this point, unlike the
    // angles a transform reads back from a quaternion, which stay below 360.
    EXPECT_NEAR(car->frontWheelAngle, 360.0f, 1e-3f);
}

TEST_F(VehicleWheelsTest, ReapplyHandsTheStoredTransformsUnchanged)
{
    CPontoonObject* pontoon = Make<CPontoonObject>();
    ASSERT_TRUE(pontoon->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr"));
    // Three different angles, written straight into the stored transform, so a spin step or a
    // return to the rest pose would show up as a changed value.
    pontoon->GetAxisWheelTransform(0, true)->SetAngles(10.0f, 20.0f, 30.0f);
    // The pontoon's pre-animation hook hands axis 0 again instead of spinning.
    pontoon->OnBeforeAnimationUpdate();
    const CProceduralNodeTransform* left = vehiclefixture::OverrideOf(*pontoon, 1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->angles[1], 20.0f);
    EXPECT_EQ(pontoon->GetAxisWheelTransform(0, true)->angles[2], 30.0f);
    EXPECT_NE(vehiclefixture::OverrideOf(*pontoon, 2), nullptr);
    EXPECT_FALSE(pontoon->ReapplyAxisWheelAnimation(3)) << "not set up";
}

TEST_F(VehicleWheelsTest, TheBoneOverrideChannelPlaysProceduralTransforms)
{
    CCarObject* car = Make<CCarObject>();
    CAnimationMixer* mixer = car->EnsureValidAnimationMixer();
    CProceduralNodeTransform wanted;
    // The negative angle makes the trip through the quaternion visible: -20 comes back as 340.
    wanted.SetAngles(-20.0f, 35.0f, 10.0f);
    wanted.SetTranslation(1.0f, 2.0f, 3.0f);
    CProceduralNodeTransform* entry = mixer->SetBoneOverrideSRT(3, wanted.GetTransform());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node, 3);
    EXPECT_NEAR(entry->angles[0], 340.0f, 1e-2f) << "read back in 0..360";
    EXPECT_NEAR(entry->angles[1], 35.0f, 1e-2f);
    EXPECT_EQ(entry->translation[1], 2.0f);

    CMeshNode record;
    // Sampling finds the override by this node index, which must equal the 3 given to
    // SetBoneOverrideSRT.
    record.nodeIndex = 3;
    CAnimTransform sampled;
    mixer->EnsureBoneOverrideChannel()->SampleTransform(record, sampled);
    ExpectSameRotation(sampled, wanted.GetTransform(), "sampled");
    EXPECT_EQ(sampled.tz, 3.0f);
    // The flag on the node tells that a channel has posed it.
    EXPECT_NE(record.poseFlags & MESH_NODE_POSED_BY_CHANNEL, 0);
    // A node without an entry keeps its rest pose.
    CMeshNode other;
    other.nodeIndex = 2;
    other.restPose.tx = 9.0f;
    // `sampled` still holds x 1 from the sampling above, so reading 9 proves that the rest pose
    // was written and the old result not merely left standing.
    mixer->EnsureBoneOverrideChannel()->SampleTransform(other, sampled);
    EXPECT_EQ(sampled.tx, 9.0f);
}
