// The jumper's time step: forces and integration, contact with the hill profile (normal
// velocity removed, friction, remaining time, stop rule) and how the jumper object is
// moved and tilted; the setters' refused values.
#include "ski/SkiHillFixture.h"
#include "ski/SkiReplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kDt = 0.02f;

// A tolerance of 0 makes EXPECT_NEAR demand exact equality, which the callers use where both sides
// come from the same arithmetic.
void ExpectVector(const CVector3& actual, const CVector3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}
} // namespace

// The fixture's profile has one bend, at z 100, so a test picks level or sloping ground through
// the z of its start point. Mass and jumper object stay with the caller.
class SkiJumperSimulationTest : public SkiHillTest
{
protected:
    // A flat in-run at y 0 from z 0 to 100, then a slope of 35 degrees down.
    void BuildFlatPlusSlope(CSkiJumperData& jumper)
    {
        // The fall for each 10 units of z, about 7.002, which makes every slope segment exactly 35
        // degrees.
        const float drop = 10.0f * std::tan(35.0f * kPi / 180.0f);
        std::vector<std::pair<float, float>> yz;
        for (int32_t z = 0; z <= 100; z += 10)
            yz.push_back({0.0f, float(z)});
        // Counting starts at 1 because the point at z 100 already closes the flat part; starting
        // at 0 would add it twice and leave a segment of length zero.
        for (int32_t k = 1; k <= 10; ++k)
            yz.push_back({-drop * float(k), 100.0f + 10.0f * float(k)});
        jumper.PreprocessSkiJumpData(MakeProfileHill(yz));
        jumper.SetFriction();
    }
};

TEST_F(SkiJumperSimulationTest, GoldenFreeStep)
{
    // The jumper starts at rest, so there is no drag for a mass to scale, and both runs must give
    // the same numbers.
    for (const bool withMass : {false, true})
    {
        CSkiJumperData jumper;
        if (withMass)
        {
            ASSERT_TRUE(jumper.SetJumperData(60, 1));
        }
        const CVector3 p0(3, 50, 7);
        CMeshObject* object = MakeJumperObject(p0);
        jumper.SetJumperPointer(object);
        // The step starts from the object, not from the stored position.
        jumper.SetPositionOutsideSimulation(CVector3(100, 100, 100));
        // At height 50 there is no hill to touch, so the step answers kNoRotation instead of an
        // angle.
        EXPECT_FLOAT_EQ(jumper.SimulationStep(kDt), CSkiJumperData::kNoRotation);
        ExpectVector(jumper.GetAcceleration(), CVector3(0, -98.1f, 0), 0, "a");
        ExpectVector(jumper.GetVelocity(), CVector3(0, -1.962f, 0), 1e-6f, "v");
        // The position advances with the velocity already updated in this step: -98.1 x 0.02 =
        // -1.962, then 50 - 1.962 x 0.02 = 49.96076. Using the old velocity would leave the jumper
        // at 50.
        const CVector3 expected = p0 + jumper.GetVelocity() * kDt;
        ExpectVector(jumper.GetPosition(), expected, 0, "position");
        ExpectVector(PositionOf(object), expected, 0, "object");
    }
}

TEST_F(SkiJumperSimulationTest, AddedAccelerationActsForOneStepWhateverTheMass)
{
    for (const float mass : {1.0f, 60.0f, 1000.0f})
    {
        CSkiJumperData jumper;
        jumper.SetJumperData(mass, 1);
        // Drag depends on the mass, so it is switched off to leave the added acceleration as the
        // only thing that could vary between the three runs.
        jumper.SetAirCoeff(0);
        jumper.SetJumperPointer(MakeJumperObject(CVector3(0, 500, 0)));
        jumper.AddForce(CVector3(0, 4, 0));
        // Calls before a step add up: 4 + 6 = 10, giving -88.1 in that step. The sum is not
        // divided by the mass, and the step uses it up, so the next one is back at plain gravity.
        jumper.AddForce(CVector3(0, 6, 0));
        jumper.SimulationStep(kDt);
        EXPECT_FLOAT_EQ(jumper.GetAcceleration().y, -98.1f + 10.0f) << mass;
        jumper.SimulationStep(kDt);
        EXPECT_FLOAT_EQ(jumper.GetAcceleration().y, -98.1f) << mass;
    }
}

TEST_F(SkiJumperSimulationTest, DragOpposesMotionAndTheThirdAirCoefficientMovesNothing)
{
    // Flies one jumper for eleven steps and returns the acceleration of the first step with the
    // final position. The first shows the drag formula, the second would show an influence that
    // only builds up over time.
    auto fly = [&](float thirdCoefficient, const CVector3& v)
    {
        CSkiJumperData jumper;
        jumper.SetJumperData(60, 1);
        jumper.SetJumperAirCoeff(2, 3, thirdCoefficient);
        jumper.SetJumperPointer(MakeJumperObject(CVector3(0, 500, 0)));
        jumper.SetVelocity(v);
        jumper.SimulationStep(kDt);
        // Copied before the loop, since each further step replaces the stored acceleration.
        const CVector3 a = jumper.GetAcceleration();
        for (int32_t i = 0; i < 10; ++i)
            jumper.SimulationStep(kDt);
        return std::make_pair(a, jumper.GetPosition());
    };
    const CVector3 v(3, -20, 40);
    const auto [a, position] = fly(1, v);
    const auto [a7, position7] = fly(7, v);
    ExpectVector(a7, a, 0, "a");
    ExpectVector(position7, position, 0, "position");

    // k = 0.048 / 60 x coefficient: horizontal along -(x, z), vertical against v.y.
    const float k0 = 0.048f / 60.0f * 2.0f;
    const float k1 = 0.048f / 60.0f * 3.0f;
    // Horizontal drag grows with the squared speed in the xz plane: 0.0016 x 1609 = 2.5744. It is
    // then split by direction, so z gets -2.5744 x 40 / 40.11, about -2.567. The vertical part is
    // separate and uses v.y alone: 0.0024 x 400 = 0.96, so a falling jumper accelerates at -97.14.
    const float horizontal = k0 * (9.0f + 1600.0f);
    const float lengthXZ = std::sqrt(9.0f + 1600.0f);
    ExpectVector(
        a, CVector3(-horizontal * 3.0f / lengthXZ, -98.1f + k1 * 400.0f, -horizontal * 40.0f / lengthXZ),
        1e-4f, "drag");
    // The same speed upwards turns the vertical drag round, so it now adds to gravity: -98.1 -
    // 0.96 = -99.06.
    const auto [up, ignored] = fly(1, CVector3(0, 20, 0));
    EXPECT_NEAR(up.y, -98.1f - k1 * 400.0f, 1e-4f);
}

TEST_F(SkiJumperSimulationTest, WindIsAConstantAccelerationOnceAMassIsKnown)
{
    CSkiJumperData jumper;
    // Wind may be set before the mass. It gives no acceleration yet, but it is remembered, and
    // SetJumperData below turns it into one without a second SetWind.
    jumper.SetWind(CVector3(2, 3, 4));
    ExpectVector(jumper.GetWindAccelerationAcross(), CVector3(0, 0, 0), 0, "no mass");
    jumper.SetJumperData(48, 1);
    // 0.048 / 48 = 0.001: across 0.001 x 25 x (0, 0.6, 0.8), along x 0.001 x 4 x (1, 0, 0).
    ExpectVector(jumper.GetWindAccelerationAcross(), CVector3(0, 0.015f, 0.02f), 1e-7f, "across");
    ExpectVector(jumper.GetWindAccelerationAlongX(), CVector3(0.004f, 0, 0), 1e-7f, "along x");
    // From rest there is no drag, so the step's acceleration is gravity plus the two wind parts
    // and nothing else.
    jumper.SetJumperPointer(MakeJumperObject(CVector3(0, 500, 0)));
    jumper.SimulationStep(kDt);
    ExpectVector(jumper.GetAcceleration(), CVector3(0.004f, -98.1f + 0.015f, 0.02f), 1e-5f, "a");
    // Both parts must be cleared, as the step adds them separately; the mass remains set, so the
    // zeros come from the wind itself.
    jumper.SetZeroWind();
    ExpectVector(jumper.GetWindAccelerationAcross(), CVector3(0, 0, 0), 0, "zero");
    ExpectVector(jumper.GetWindAccelerationAlongX(), CVector3(0, 0, 0), 0, "zero");
}

TEST_F(SkiJumperSimulationTest, ContactRemovesTheNormalVelocityAndSlides)
{
    CSkiJumperData jumper;
    jumper.SetJumperData(60, 1);
    jumper.SetAirCoeff(0);
    BuildFlatPlusSlope(jumper);
    // The sphere has radius 1, so a centre at y 1 over the surface at y 0 is just touching.
    CMeshObject* object = MakeJumperObject(CVector3(0, 1, 20));
    jumper.SetJumperPointer(object);
    jumper.SetVelocity(CVector3(0, 0, 30));

    // On the flat in-run: the angle is 0, the sphere stays on the surface, friction slows it.
    EXPECT_NEAR(jumper.SimulationStep(kDt), 0.0f, 1e-3f);
    // Gravity adds -1.962 to v.y within the step. The contact takes that out again, so neither the
    // height nor the vertical velocity keeps a trace of it.
    EXPECT_NEAR(PositionOf(object).y, 1.0f, 1e-3f);
    EXPECT_NEAR(jumper.GetVelocity().y, 0.0f, 0.01f);
    // Friction has to take something, but less than 0.1 in one step.
    EXPECT_LT(jumper.GetVelocity().z, 30.0f);
    EXPECT_GT(jumper.GetVelocity().z, 29.9f);

    // Later on the slope the jumper is tilted by the slope angle less the offset.
    jumper.SetRotationOffset(5);
    jumper.SetVelocity(CVector3(0, -20, 30));
    // At z 130 the surface lies at about -21.006. On a slope the centre must be 1 / cos 35, about
    // 1.221, above it vertically to be 1 away at right angles. The given velocity descends at only
    // 33.7 degrees, shallower than the hill; the gravity of this step steepens it to 36.2, and
    // that is what brings the sphere into contact.
    object->SetPosition(CVector3(0, -21.0f + 1.0f / std::cos(35.0f * kPi / 180.0f), 130));
    // The returned angle is the slope itself, 35. The offset is subtracted only in the object's
    // rotation, which ends near 30.
    const float angle = jumper.SimulationStep(kDt);
    EXPECT_NEAR(angle, 35.0f, 0.5f);
    CVector3 rotation;
    object->GetRotationCopy(rotation);
    EXPECT_NEAR(rotation.x, angle - 5.0f, 1e-3f);
}

// Each refused case breaks one condition while the others hold, so a condition dropped from the
// rule shows up under its own name.
TEST_F(SkiJumperSimulationTest, StopRuleNeedsContactSlowMotionAndLittleForwardAcceleration)
{
    struct Case
    {
        const char* name;
        CVector3 start;
        CVector3 velocity;
        CVector3 added;
        bool stopped;
    };
    // The first case falls at 7 and still stops, because the contact removes the speed into the
    // surface. Its 1.5 on both x and z counts as slow, while 2.5 on either axis alone does not.
    // The pushed case moves at only about 1.1 after the step, so it is the added acceleration of 5
    // that keeps it going.
    const Case cases[] = {
        {"slow on the flat", {0, 1, 20}, {1.5f, -7, 1.5f}, {0, 0, 0}, true},
        {"fast along z", {0, 1, 20}, {0, 0, 2.5f}, {0, 0, 0}, false},
        {"fast along x", {0, 1, 20}, {2.5f, 0, 0}, {0, 0, 0}, false},
        {"pushed forward", {0, 1, 20}, {0, 0, 1}, {0, 0, 5}, false},
        {"in the air", {0, 50, 20}, {0, 0, 1}, {0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        CSkiJumperData jumper;
        jumper.SetJumperData(60, 1);
        BuildFlatPlusSlope(jumper);
        jumper.SetJumperPointer(MakeJumperObject(c.start));
        jumper.SetVelocity(c.velocity);
        // This has to come right before the step, because an added acceleration lasts for a single
        // step.
        jumper.AddForce(c.added);
        jumper.SimulationStep(kDt);
        // Stopping sets the velocity to exactly zero, so an exact comparison is right here; a
        // jumper merely slowed by friction would not pass it.
        EXPECT_EQ(jumper.GetVelocity().length() == 0.0f, c.stopped) << c.name;
    }
}

TEST_F(SkiJumperSimulationTest, ForwardContactsUseARemainingTimeOfAtLeastAMillisecond)
{
    // The sphere reaches the flat surface just before the end of the step, so the time left
    // after the touch is tiny: forward it counts as 0.001, backward as computed.
    for (const float vz : {10.0f, -10.0f})
    {
        CSkiJumperData jumper;
        jumper.SetJumperData(60, 1);
        jumper.SetAirCoeff(0);
        BuildFlatPlusSlope(jumper);
        // The vertical speed that the step really moves with, gravity included: -100 - 1.962 =
        // -101.962. This holds only because the air coefficient is 0.
        const float vy = -100.0f - 98.1f * kDt;
        // Starts the fall so that an unhindered step would end 0.002 below the touching height of
        // 1. That makes startY 1 + 2.03924 - 0.002 = 3.03724, and the touch comes 0.002 / 101.962,
        // about 0.00002, before the end of the step.
        const float startY = 1.0f - vy * kDt - 0.002f;
        CMeshObject* object = MakeJumperObject(CVector3(0, startY, 50));
        jumper.SetJumperPointer(object);
        jumper.SetVelocity(CVector3(0, -100, vz));
        jumper.SimulationStep(kDt);
        // Where z would end with no contact: 50.2 forward and 49.8 backward.
        const float free = 50.0f + vz * kDt;
        // tc x v.z replaces the computed remaining time (about 2e-5) x v.z.
        const float shift = vz > 0 ? (0.001f - 0.002f / -vy) * vz : 0.0f;
        // Forward, the raised time carries the jumper (0.001 - 0.00002) x 10, about 0.0098, past
        // the free position. The tolerance of 0.0001 is far below that, so the two ways of
        // counting the time cannot be mistaken for each other.
        EXPECT_NEAR(PositionOf(object).z - free, shift, 1e-4f) << vz;
        EXPECT_NEAR(PositionOf(object).y, 1.0f, 1e-3f) << vz;
    }
}

TEST_F(SkiJumperSimulationTest, RotationOffAndForcedRotation)
{
    struct Case
    {
        const char* name;
        bool rotationOn;
        bool forced;
        CVector3 start;
        bool answersAngle;
    };
    // The two switches act on different things. Forced rotation is written to the object in the
    // air and with rotation off alike, while the returned angle needs both rotation on and a
    // contact.
    const Case cases[] = {
        {"off, touching", false, false, {0, 1, 20}, false},
        {"forced, touching", true, true, {0, 1, 20}, true},
        {"forced, in the air", true, true, {0, 50, 20}, false},
        {"forced, rotation off", false, true, {0, 1, 20}, false},
    };
    const CVector3 forced(10, 20, 30);
    for (const Case& c : cases)
    {
        CSkiJumperData jumper;
        jumper.SetJumperData(60, 1);
        BuildFlatPlusSlope(jumper);
        CMeshObject* object = MakeJumperObject(c.start);
        // A start rotation that is neither zero nor the forced one, so both an untouched object
        // and a wrongly reset one can be told apart.
        object->SetRotation(CVector3(1, 2, 3));
        jumper.SetJumperPointer(object);
        jumper.SetVelocity(CVector3(0, 0, 20));
        jumper.SwitchRotation(c.rotationOn);
        jumper.SetForcedRotation(forced);
        jumper.SwitchForcedRotation(c.forced);
        const float result = jumper.SimulationStep(kDt);
        if (c.answersAngle)
            EXPECT_NEAR(result, 0.0f, 1e-3f) << c.name;
        else
            EXPECT_FLOAT_EQ(result, CSkiJumperData::kNoRotation) << c.name;
        CVector3 rotation;
        object->GetRotationCopy(rotation);
        ExpectVector(rotation, c.forced ? forced : CVector3(1, 2, 3), 1e-4f, c.name);
        // Whatever happens to the rotation, the object still follows the simulated position.
        ExpectVector(PositionOf(object), jumper.GetPosition(), 0, c.name);
    }
}

TEST_F(SkiJumperSimulationTest, RefusedAndDegenerateValues)
{
    CSkiJumperData jumper;
    // A valid mass goes in first, so the refusals can be seen to leave it alone. The coefficients
    // are divided by the mass, and a zero that got through would make them infinite.
    ASSERT_TRUE(jumper.SetJumperData(60, 2));
    for (const float mass : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_FALSE(jumper.SetJumperData(mass, 5)) << mass;
    EXPECT_FLOAT_EQ(jumper.GetMass(), 60);
    EXPECT_TRUE(std::isfinite(jumper.GetDragCoefficients().x));

    // A zero velocity keeps its length 0; another one gets the speed in km/h.
    jumper.SetVelocityLength(90);
    ExpectVector(jumper.GetVelocity(), CVector3(0, 0, 0), 0, "zero");
    jumper.SetVelocity(CVector3(3, 0, 4));
    // 36 km/h is 10 m/s, and the length becomes 100, so ten units make a metre. The direction is
    // kept: (3, 0, 4) / 5 x 100 = (60, 0, 80), which is why z is still 80 once x is cleared.
    jumper.SetVelocityLength(36);
    EXPECT_NEAR(jumper.GetVelocity().length(), 100.0f, 1e-3f);
    EXPECT_NEAR(jumper.GetVelocityValue(), 36.0f, 1e-3f);
    jumper.AttenuateXVelocity();
    EXPECT_FLOAT_EQ(jumper.GetVelocity().x, 0.0f);
    EXPECT_NEAR(jumper.GetVelocity().z, 80.0f, 1e-3f);

    // Without an object nothing moves; a deleted object unlinks itself.
    EXPECT_FLOAT_EQ(jumper.SimulationStep(kDt), CSkiJumperData::kNoRotation);
    CMeshObject* object = MakeJumperObject(CVector3(0, 0, 0));
    jumper.SetJumperPointer(object);
    EXPECT_EQ(jumper.GetJumperPointer(), object);
    // The jumper does not own the object. Deleting it clears the stored pointer, and the step that
    // follows takes the no-object path instead of using freed memory.
    delete object;
    EXPECT_EQ(jumper.GetJumperPointer(), nullptr);
    EXPECT_FLOAT_EQ(jumper.SimulationStep(kDt), CSkiJumperData::kNoRotation);
}

// A replay records a simulated jumper and, played back, puts the jumper data and its object
// where they were.
TEST_F(SkiJumperSimulationTest, AReplayRecordsAndRestoresTheSimulatedJumper)
{
    CSkiJumperData jumper;
    CMeshObject* object = MakeJumperObject(CVector3(0, 1, 20));
    jumper.SetJumperPointer(object);
    SkiReplay replay(SkiReplay::JumperOf(&jumper), nullptr);
    ASSERT_NE(SkiReplay::JumperOf(&jumper), nullptr);
    // Asking twice for the same jumper must give the same pointer.
    EXPECT_EQ(SkiReplay::JumperOf(&jumper), SkiReplay::JumperOf(&jumper));
    ASSERT_TRUE(replay.AllocateReplayMemory(10, 0.02f));
    jumper.SetPositionOutsideSimulation(CVector3(1, 2, 3));
    jumper.SetVelocity(CVector3(0, 0, 25));
    object->SetRotation(CVector3(10, 0, 0));
    replay.AddNewReplayFrame(0.5f, 1, 0, 0);
    // The live values are changed before the second frame, so the first frame can only be restored
    // from what was recorded.
    jumper.SetPositionOutsideSimulation(CVector3(4, 5, 6));
    jumper.SetVelocity(CVector3(0, 0, 40));
    object->SetRotation(CVector3(30, 0, 0));
    replay.AddNewReplayFrame(1.0f, 2, 0, 0);

    // The time 0.75 lies halfway between the frames at 0.5 and 1.0, and playback takes the earlier
    // one without blending. Interpolation would give x 2.5, velocity 32.5 and rotation 20 instead
    // of 1, 25 and 10.
    const ReplayFrameValues values = replay.SetSimulationFrame(0.75f);
    EXPECT_EQ(values.state, 1);
    EXPECT_EQ(jumper.GetPosition().x, 1.0f);
    EXPECT_EQ(jumper.GetVelocity().z, 25.0f);
    EXPECT_EQ(PositionOf(object).y, 2.0f);
    EXPECT_EQ(object->GetRotationByReference().x, 10.0f);
}
