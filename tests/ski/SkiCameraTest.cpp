// The ski user camera: switching user cameras, the eased transition, the field-of-view
// blend and its speed part, riding and tracking cameras, the wandering view offset, the
// view handed to the simple camera, and the script class.
#include "ski/SkiDataFixture.h"

#include "core/Matrix.h"
#include "platform/CrtRandom.h"
#include "ski/SkiCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace skicameratest
{
// One call of the simple camera sink. The fields stand in the order of the sink's parameters,
// because RecordSink fills them by position in a braced list.
struct SinkCall
{
    CVector3 position;
    CVector3 lookAt;
    float fov;
    float a;
    float b;
};

// Global because the sink is installed as a plain function pointer and so carries no fixture
// object to write to. SetUp and TearDown both empty it, which keeps counts from leaking between
// tests.
std::vector<SinkCall> gSinkCalls;

void RecordSink(const CVector3& position, const CVector3& lookAt, float fov, float a, float b)
{
    gSinkCalls.push_back({position, lookAt, fov, a, b});
}

// The tolerance applies to x, y and z separately, not to the distance between the points. A
// tolerance of 0 asks for equality.
void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class SkiCameraTest : public ::testing::Test
{
protected:
    // The sink belongs to the class, not to one camera, so the installed one is saved before
    // RecordSink replaces it. The default view starts at the origin and looks along +z, which
    // later tests use as their starting point.
    void SetUp() override
    {
        gSinkCalls.clear();
        m_savedSink = SkiCamera::GetSimpleCameraSink();
        SkiCamera::SetSimpleCameraSink(&RecordSink);
        camera.Init(CVector3(0, 0, 0), CVector3(0, 0, 10));
    }
    // Puts back the shared sink; without this, cameras in later tests would go on writing to
    // gSinkCalls.
    void TearDown() override
    {
        SkiCamera::SetSimpleCameraSink(m_savedSink);
        gSinkCalls.clear();
    }
    // Runs n updates with the same jumper position and speed. Transitions advance by a step per
    // update, so n times the step is the progress made.
    void Update(int n, const CVector3& jumper = CVector3(0, 0, 0), float speed = 0.0f)
    {
        for (int i = 0; i < n; ++i)
            camera.UpdateCamera(jumper, speed);
    }

    SkiCamera camera;
    SkiCamera::SimpleCameraSink m_savedSink = nullptr;
};
} // namespace skicameratest

using namespace skicameratest;

TEST(SkiCameraLookAtTest, ColumnsAreRightUpForward)
{
    Matrix m = Matrix::IDENTITY;
    // Only the direction counts: the eye at (1, 2, 3) looks along +z, and its position does not
    // appear in the matrix, so the result is the identity.
    SkiCamera::LoadLookAt(m, CVector3(1, 2, 3), CVector3(1, 2, 13));
    EXPECT_TRUE(m.IsIdentity());

    // Looking along +x: forward (1, 0, 0), up (0, 1, 0), right = up x forward.
    SkiCamera::LoadLookAt(m, CVector3(0, 0, 0), CVector3(5, 0, 0));
    ExpectNear(CVector3(m.m[0][2], m.m[1][2], m.m[2][2]), CVector3(1, 0, 0));
    ExpectNear(CVector3(m.m[0][1], m.m[1][1], m.m[2][1]), CVector3(0, 1, 0));
    // The cross product gives (0, 0, -1). The axes are read down the columns, with the row as
    // first index.
    ExpectNear(CVector3(m.m[0][0], m.m[1][0], m.m[2][0]), CVector3(0, 1, 0).cross(CVector3(1, 0, 0)));

    // The eye on the target leaves a zero forward; the other elements keep their values.
    Matrix kept = Matrix::IDENTITY;
    // A marker in the translation row, which the call must leave alone.
    kept.m[3][0] = 7.0f;
    SkiCamera::LoadLookAt(kept, CVector3(1, 1, 1), CVector3(1, 1, 1));
    EXPECT_EQ(kept.m[0][2], 0.0f);
    EXPECT_EQ(kept.m[1][1], 1.0f);
    EXPECT_EQ(kept.m[3][0], 7.0f);
    EXPECT_EQ(kept.m[3][3], 1.0f);
}

TEST_F(SkiCameraTest, InitHandsTheViewToTheSimpleCamera)
{
    camera.Init(CVector3(1, 2, 3), CVector3(1, 2, 13), 0.002f, 55.0f);
    Update(1);
    ASSERT_EQ(gSinkCalls.size(), 1u);
    ExpectNear(gSinkCalls[0].position, CVector3(1, 2, 3));
    // The sink gets a point one unit ahead of the eye, not the target itself: the direction to (1,
    // 2, 13) is (0, 0, 1), so z is 3 + 1 = 4.
    ExpectNear(gSinkCalls[0].lookAt, CVector3(1, 2, 4));
    EXPECT_EQ(gSinkCalls[0].fov, 55.0f);
    EXPECT_EQ(gSinkCalls[0].a, 0.0f);
    EXPECT_EQ(gSinkCalls[0].b, 0.0f);
    EXPECT_EQ(camera.GetFOV(), 55.0f);

    // Without a sink the update still computes the view.
    SkiCamera::SetSimpleCameraSink(nullptr);
    Update(1);
    EXPECT_EQ(gSinkCalls.size(), 1u);
}

TEST_F(SkiCameraTest, UserCamerasAreNumberedAndTheArrayDoubles)
{
    // The capacity grows only when a new camera finds the array full: the third camera takes it
    // from 2 to 4 and the fifth from 4 to 8.
    const int32_t capacities[] = {2, 2, 4, 4, 8};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(camera.CreateUserCamera(CVector3(float(i), 0, 0), CVector3(0, 0, 0)), i);
        EXPECT_EQ(camera.GetUserCameraCapacity(), capacities[i]) << i;
    }
    // A second Init drops the user cameras along with their storage, so indexes handed out earlier
    // no longer name a camera.
    camera.Init(CVector3(0, 0, 0), CVector3(0, 0, 1));
    EXPECT_EQ(camera.GetUserCameraCount(), 0);
    EXPECT_EQ(camera.GetUserCameraCapacity(), 0);
    EXPECT_EQ(camera.GetCurrentUserCamera(), -1);
}

TEST_F(SkiCameraTest, RefusedSwitchesLeaveTheViewUnchanged)
{
    camera.CreateUserCamera(CVector3(10, 0, 0), CVector3(0, 0, 0));
    camera.CreateUserCamera(CVector3(0, 5, 0), CVector3(0, 0, 0), true, true);
    // Three grounds for refusal: 2 equals the count and is just past the end, -1 is negative, and
    // camera 1 was made with both the riding and the tracking flag set.
    for (const int32_t index : {2, -1, 1})
    {
        EXPECT_FALSE(camera.SetCamera(index, CVector3(0, 0, 0))) << index;
        EXPECT_FALSE(camera.IsTransitionActive()) << index;
    }
    Update(1);
    ExpectNear(camera.GetPosition(), CVector3(0, 0, 0));
    ExpectNear(camera.GetViewDirection(), CVector3(0, 0, 1));
    EXPECT_EQ(camera.GetFOV(), 70.0f);
}

TEST_F(SkiCameraTest, FixedCameraTransitionEasesOverItsSteps)
{
    // At a step of 0.01 the move takes 100 updates, and 50 of them bring the progress to one half.
    // The field of view runs from 70 to 50 on the same ease, hence 60 there.
    camera.CreateUserCamera(CVector3(10, 0, 0), CVector3(10, 0, 10), false, false, true, 0.01f, 50.0f);
    ASSERT_TRUE(camera.SetCamera(0, CVector3(0, 0, 0)));
    EXPECT_EQ(camera.GetCurrentUserCamera(), -1) << "a fixed camera leaves the indexes alone";

    // Halfway the sine ease is at one half, in position and field of view.
    Update(50);
    ExpectNear(camera.GetPosition(), CVector3(5, 0, 0));
    EXPECT_NEAR(camera.GetFOV(), 60.0f, 1e-3f);
    // A quarter of the way the ease is still slow: (sin(-pi/4) + 1) / 2.
    camera.SetPosition(CVector3(10, 0, 20));
    Update(25);
    // About 0.146, so the new move from (5, 0, 0) to (10, 0, 20) has reached roughly (5.73, 0,
    // 2.93).
    const float s = (std::sin(-0.25f * kPi) + 1.0f) * 0.5f;
    ExpectNear(camera.GetPosition(), CVector3(5 + 5 * s, 0, 20 * s));

    // SetPosition twice is SetPosition once: both start from the current position.
    camera.SetPosition(CVector3(0, 0, 0));
    camera.SetPosition(CVector3(0, 0, 0));
    // One update more than the 100 steps of 0.01, so a rounded float sum just short of 1 still
    // ends the transition.
    Update(101);
    ExpectNear(camera.GetPosition(), CVector3(0, 0, 0));
    EXPECT_FALSE(camera.IsTransitionActive());
    EXPECT_NEAR(camera.GetFOV(), 50.0f, 1e-3f);
    ExpectNear(camera.GetViewDirection(), CVector3(0, 0, 1));
}

TEST_F(SkiCameraTest, SlerpBetweenEqualOrientationsKeepsIt)
{
    // The target lies on the present line of sight, so both ends of the slerp are the same. The
    // usual slerp formula divides by the sine of the angle between them, which is 0 here; a NaN
    // from that would fail the comparisons below.
    camera.SetLookAt(CVector3(0, 0, 50));
    const Quaternion before = camera.GetOrientation();
    for (int i = 0; i < 10; ++i)
    {
        Update(1);
        EXPECT_NEAR(camera.GetOrientation().dot(before), 1.0f, 1e-5f);
        ExpectNear(camera.GetViewDirection(), CVector3(0, 0, 1));
    }
}

TEST_F(SkiCameraTest, FieldOfViewBlendReachesItsTargetInSteps)
{
    // From 70 to 90 in steps of 0.1: five updates give the midpoint 80, ten the target.
    camera.SetFOV(90.0f, 0.1f);
    Update(5);
    EXPECT_NEAR(camera.GetFOV(), 80.0f, 1e-3f);
    Update(5);
    EXPECT_NEAR(camera.GetBaseFOV(), 90.0f, 1e-3f);
    EXPECT_NEAR(camera.GetFOV(), 90.0f, 1e-3f);
    Update(5);
    EXPECT_NEAR(camera.GetFOV(), 90.0f, 1e-3f) << "the blend stops once its progress passes 1";
}

TEST_F(SkiCameraTest, SpeedWidensARidingCameraByAtMostASmallStep)
{
    const CVector3 jumper(0, 0, 100);
    // A step of 1 finishes the transition in a single update, so later changes in the field of
    // view come from speed alone.
    camera.CreateUserCamera(CVector3(0, 2, -5), CVector3(0, 0, 0), true, false, true, 1.0f, 70.0f, true);
    ASSERT_TRUE(camera.SetCamera(0, jumper));
    Update(1, jumper);
    EXPECT_FALSE(camera.IsTransitionActive());

    // Below the threshold nothing widens.
    Update(3, jumper, 50.0f);
    EXPECT_EQ(camera.GetFOV(), 70.0f);
    EXPECT_EQ(camera.GetSpeedFOV(), 0.0f);

    // A sudden 100 above the threshold wants 50 degrees more; it comes 0.15 at a time.
    float previous = camera.GetFOV();
    for (int i = 0; i < 20; ++i)
    {
        Update(1, jumper, 160.0f);
        // Compares with the previous update rather than the start, so one oversized step cannot
        // hide in the total.
        EXPECT_NEAR(camera.GetFOV() - previous, 0.15f, 1e-4f) << i;
        previous = camera.GetFOV();
    }
    // A small want is met at once.
    camera.SetFOVCoefficients(60.0f, 0.0f);
    Update(1, jumper, 160.0f);
    // The 20 steps above built up 20 * 0.15 = 3.0. With the second coefficient at 0 the speed part
    // shrinks, but by one step only, to 2.85: the limit holds downward too.
    EXPECT_NEAR(camera.GetSpeedFOV(), 3.0f - 0.15f, 1e-4f);
}

TEST_F(SkiCameraTest, RidingCameraFollowsTheJumperAndTurnsItsOffset)
{
    camera.CreateUserCamera(CVector3(0, 2, -5), CVector3(0, 0, 3), true, false, false, 0.5f);
    const CVector3 jumper(10, 0, 100);
    ASSERT_TRUE(camera.SetCamera(0, jumper));
    // A riding camera becomes the current one at the switch itself, before any update has moved
    // the view.
    EXPECT_EQ(camera.GetCurrentUserCamera(), 0);
    EXPECT_EQ(camera.GetPreviousUserCamera(), -1);
    // Two steps of 0.5 complete the move to jumper plus offset: (10, 0, 100) + (0, 2, -5) = (10,
    // 2, 95). The third update checks that the camera then stays there.
    Update(2, jumper);
    ExpectNear(camera.GetPosition(), CVector3(10, 2, 95));
    Update(1, jumper);
    ExpectNear(camera.GetPosition(), CVector3(10, 2, 95));
    // The look point is the jumper plus the record's look-at point.
    const CVector3 forward = (CVector3(10, 0, 103) - CVector3(10, 2, 95)).normalized();
    ExpectNear(camera.GetViewDirection(), forward);

    // A 90-degree rider angle turns (0, 2, -5) about x into (0, -5, -2).
    camera.SetAngle(90.0f);
    Update(1, jumper);
    // The turned offset is added to the jumper: (10, 0, 100) + (0, -5, -2). It takes effect in one
    // update, with no new transition.
    ExpectNear(camera.GetPosition(), CVector3(10, -5, 98));

    // Switching to a second riding camera remembers the first.
    camera.CreateUserCamera(CVector3(0, 1, 1), CVector3(0, 0, 0), true, false, false, 0.5f);
    ASSERT_TRUE(camera.SetCamera(1, jumper));
    EXPECT_EQ(camera.GetPreviousUserCamera(), 0);
}

TEST_F(SkiCameraTest, TrackingCameraKeepsAimingAtTheJumper)
{
    camera.CreateUserCamera(CVector3(0, 10, 0), CVector3(0, 0, 0), false, true, true, 1.0f);
    ASSERT_TRUE(camera.SetCamera(0, CVector3(0, 10, 10)));
    Update(1, CVector3(0, 10, 10));
    ExpectNear(camera.GetPosition(), CVector3(0, 10, 0));
    ExpectNear(camera.GetViewDirection(), CVector3(0, 0, 1));
    // The jumper moves at the camera's own height, so the new aim is exactly +x. The camera stays
    // at (0, 10, 0), which puts the sink's look-at point at (1, 10, 0).
    Update(1, CVector3(10, 10, 0));
    ExpectNear(camera.GetViewDirection(), CVector3(1, 0, 0));
    ASSERT_FALSE(gSinkCalls.empty());
    ExpectNear(gSinkCalls.back().lookAt, CVector3(1, 10, 0));
}

TEST_F(SkiCameraTest, OffsetChannelsAddTheirWholeDirectionOverTheirSpan)
{
    // Channel directions and ends are random; a fixed seed makes the run repeatable.
    platform::CrtSrand(7);
    camera.SetOffsetCoefficients(2.0f, 1.0f, 1.0f);
    // The call at time 0 sets up the channels. No time has passed yet, so the offset is still
    // zero.
    camera.UpdateOffset(0.0f);
    ExpectNear(camera.GetViewOffset(), CVector3(0, 0, 0));

    float firstEnd = 1.0f;
    CVector3 whole(0, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        const SkiCamera::OffsetChannel& channel = camera.GetOffsetChannel(i);
        EXPECT_EQ(channel.start, 0.0f);
        EXPECT_GE(channel.end, 0.0f);
        EXPECT_LE(channel.end, 1.0f);
        // The earliest end of the three. Up to that time no channel restarts, so the directions
        // read in the loop below are those in use since time 0.
        firstEnd = std::min(firstEnd, channel.end);
    }
    // A span near zero would make the division by it below meaningless.
    ASSERT_GT(firstEnd, 0.01f) << "seed gives a usable span";

    // Steps of any size add the channels' directions in proportion to the time passed.
    const float times[] = {firstEnd * 0.1f, firstEnd * 0.15f, firstEnd * 0.6f, firstEnd * 0.99f};
    for (const float t : times)
    {
        camera.UpdateOffset(t);
        CVector3 expected(0, 0, 0);
        for (int i = 0; i < 3; ++i)
        {
            const SkiCamera::OffsetChannel& channel = camera.GetOffsetChannel(i);
            // The channels started at 0, so t over the span is the share of the direction added so
            // far; halfway through its span a channel has given half of it.
            expected = expected + channel.direction * (t / (channel.end - channel.start));
        }
        ExpectNear(camera.GetViewOffset(), expected);
    }
    // A call with an earlier time adds nothing.
    const CVector3 held = camera.GetViewOffset();
    camera.UpdateOffset(firstEnd * 0.5f);
    ExpectNear(camera.GetViewOffset(), held);

    // Reaching its end restarts a channel from that time.
    camera.UpdateOffset(1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(camera.GetOffsetChannel(i).start, 1.0f) << i;

    // A scale of 0 wipes the offset.
    camera.SetOffsetCoefficients(2.0f, 1.0f, 0.0f);
    camera.UpdateOffset(1.5f);
    ExpectNear(camera.GetViewOffset(), CVector3(0, 0, 0), 0.0f);
}

using SkiCameraScriptTest = SkiDataTest;

TEST_F(SkiCameraScriptTest, ScriptsMakeAndDriveCameras)
{
    // The second camera is never initialised; it serves only for the deleted-object check at the
    // end.
    Run("a = SkiCamera:instance() b = SkiCamera:instance(nil)");
    Run("a:Init(CVector3:instance(0, 0, 0), CVector3:instance(0, 0, 10))");
    EXPECT_EQ(Eval("a:GetFOV()"), "70");
    EXPECT_EQ(Eval("a:CreateUserCamera(CVector3:instance(1, 0, 0), CVector3:instance(0, 0, 0))"), "0");
    EXPECT_EQ(Eval("a:CreateUserCamera(CVector3:instance(2, 0, 0), CVector3:instance(0, 0, 0), true, false, "
                   "false, 0.5, 80, true)"),
              "1");
    // Script booleans are 1 and nil.
    EXPECT_EQ(Eval("a:SetCamera(2, CVector3:instance(0, 0, 0))"), "nil");
    EXPECT_EQ(Eval("a:SetCamera(0, CVector3:instance(0, 0, 0), 5)"), "1");
    Run("a:SetFOV(90, 0.5) a:UpdateCamera(CVector3:instance(0, 0, 0)) a:UpdateCamera(CVector3:instance(0, 0, "
        "0), 3, 100)");
    // The first two calls leave out their arguments, which the script binding must accept.
    Run("a:SetFOVCoefficients() a:SetTransStep() a:SetViewOffset(CVector3:instance(0, 1, 0))");
    Run("a:SetOffsetCoefficients(1, 2, 1) a:UpdateOffset(0.5) a:SetAngle(30)");
    Run("a:SetPosition(CVector3:instance(0, 0, 1)) a:SetLookAt(CVector3:instance(0, 0, 5))");
    // Arguments taken by reference refuse nil. Searching backwards from position 0 can match only
    // at the very start, so the message must begin with this text.
    for (const char* call : {"a:Init(nil, CVector3:instance(0, 0, 0))", "a:SetPosition(nil)",
                             "a:SetViewOffset(nil)", "a:UpdateCamera(nil)"})
        EXPECT_EQ(ErrorOf(call).rfind("error (nil passed as reference)", 0), 0u) << call;
    Run("b:delete()");
    EXPECT_NE(ErrorOf("b:GetFOV()").find("invalid 'self'"), std::string::npos);
}
