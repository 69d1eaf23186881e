// Camera keys: the camera between two keys for every interpolation mode, the speed
// integrals, the derived planes and the automatic Bezier handles.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "render/ViewCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace cutscenecamerakeytest
{
// Calls fill this by position, as in {2.0f, {0, 0, 0}, {0, 0, 10}, 1.0f, 170.0f, Key::kLinear}, so
// adding or moving a field changes what those lists mean.
struct KeyPlace
{
    float start;
    CVector3 eye;
    CVector3 target;
    float fov;
    float roll;
    int32_t interpolation;
};

// The key is given the cutscene's pointer but is not added to it: the caller owns the key until it
// hands it to AddAction. Handles, speed curves and speed control stay as the constructor left
// them, so a test that needs them sets them afterwards.
std::unique_ptr<CCutsceneActionCameraCtrl> MakeKey(CCutscene* cutscene, const KeyPlace& place)
{
    auto key = std::make_unique<CCutsceneActionCameraCtrl>(cutscene);
    key->StartTime = place.start;
    key->Frame.eye = place.eye;
    key->Frame.target = place.target;
    key->Frame.fieldOfView = place.fov;
    key->Frame.roll = place.roll;
    key->Frame.nearPlane = 1.0f;
    key->Frame.farPlane = 100.0f;
    key->Interpolation = place.interpolation;
    return key;
}

// Gives both curves one flat speed. The integrals are stored apart from the curves, so they have
// to be computed again once the values change. A flat speed of 1 gives 0, 0.25, 0.5, 0.75, 1: the
// share of the path covered equals the share of the time.
void SetSpeeds(CCutsceneActionCameraCtrl& key, float speed)
{
    for (int32_t i = 0; i < 4; ++i)
        key.PositionSpeedCurve[i].Value = key.TargetSpeedCurve[i].Value = speed;
    key.UpdateSpeedIntegrals();
}

void ExpectNear(const CVector3& a, const CVector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}
} // namespace cutscenecamerakeytest

using namespace cutscenecamerakeytest;
using Key = CCutsceneActionCameraCtrl;

// The second key's mode and speed control govern the segment. The first key is linear in each
// case, and only the second takes the case's values.
TEST(CutsceneCameraKeyTest, TheCameraBetweenTwoKeys)
{
    CCutscene cutscene(true);
    struct Case
    {
        const char* what;
        int32_t interpolation;
        // An absent key is passed as null; the frame expected is then the other key's, unblended.
        bool hasPrevious;
        bool hasNext;
        float time;
        // Goes into the second key's curves even where speedControl is false. There the 0 must
        // have no effect: the linear case still reaches x 5 halfway.
        float speed;
        bool speedControl;
        CVector3 eye;
        CVector3 target;
        // Field of view and roll follow the time even under speed control: with speeds of 0 the
        // eye stays at x 0, yet at 3 s the field of view is 1.5.
        float fov;
        // Roll takes the short way round. From 170 to -170 is 20 degrees through 180, so a quarter
        // of the way, at 2.5 s, it is 170 + 5 = 175.
        float roll;
    };
    // A at 2 s: eye (0,0,0), target (0,0,10), fov 1, roll 170; B at 4 s: eye (10,0,0),
    // target (10,0,10), fov 2, roll -170.
    const Case cases[] = {
        {"after the last key",
         Key::kLinear,
         true,
         false,
         9.0f,
         0,
         false,
         {0, 0, 0},
         {0, 0, 10},
         1.0f,
         170.0f},
        {"before the first key",
         Key::kLinear,
         false,
         true,
         1.0f,
         0,
         false,
         {10, 0, 0},
         {10, 0, 10},
         2.0f,
         -170.0f},
        {"jump holds the previous key",
         Key::kJump,
         true,
         true,
         3.9f,
         0,
         false,
         {0, 0, 0},
         {0, 0, 10},
         1.0f,
         170.0f},
        {"instant jump shows the next key",
         Key::kInstantJump,
         true,
         true,
         2.1f,
         0,
         false,
         {10, 0, 0},
         {10, 0, 10},
         2.0f,
         -170.0f},
        {"linear halfway", Key::kLinear, true, true, 3.0f, 0, false, {5, 0, 0}, {5, 0, 10}, 1.5f, 180.0f},
        {"speeds of 1 travel as the time",
         Key::kLinear,
         true,
         true,
         2.5f,
         1.0f,
         true,
         {2.5f, 0, 0},
         {2.5f, 0, 10},
         1.25f,
         175.0f},
        {"speeds of 0 hold the points",
         Key::kLinear,
         true,
         true,
         3.0f,
         0.0f,
         true,
         {0, 0, 0},
         {0, 0, 10},
         1.5f,
         180.0f},
        {"a straight Bezier halfway",
         Key::kBezier,
         true,
         true,
         3.0f,
         0,
         false,
         {5, 0, 0},
         {5, 0, 10},
         1.5f,
         180.0f},
    };
    for (const Case& c : cases)
    {
        auto a = MakeKey(&cutscene, {2.0f, {0, 0, 0}, {0, 0, 10}, 1.0f, 170.0f, Key::kLinear});
        auto b = MakeKey(&cutscene, {4.0f, {10, 0, 0}, {10, 0, 10}, 2.0f, -170.0f, c.interpolation});
        // Straight handles a third of the way along.
        a->PositionHandleAfter = CVector3(10.0f / 3.0f, 0, 0);
        // Handles are points in space, not offsets from their key. The x values 0, 10/3, 20/3 and
        // 10 are evenly spaced, so x grows evenly with the curve parameter and is 5 in the middle.
        b->PositionHandleBefore = CVector3(20.0f / 3.0f, 0, 0);
        a->TargetHandleAfter = CVector3(10.0f / 3.0f, 0, 10);
        b->TargetHandleBefore = CVector3(20.0f / 3.0f, 0, 10);
        b->Speed_control = c.speedControl ? 1 : 0;
        SetSpeeds(*b, c.speed);
        CameraFrame out;
        Key::EvaluateCameraKeys(c.hasPrevious ? a.get() : nullptr, c.time, c.hasNext ? b.get() : nullptr,
                                out);
        ExpectNear(out.eye, c.eye, c.what);
        ExpectNear(out.target, c.target, c.what);
        EXPECT_NEAR(out.fieldOfView, c.fov, 1e-5f) << c.what;
        // Angles a full turn apart count as equal: -170 becomes 190, and 180 and -180 both become
        // 180. The 360 is added first because fmod keeps the sign of its argument.
        EXPECT_NEAR(std::fmod(out.roll + 360.0f, 360.0f), std::fmod(c.roll + 360.0f, 360.0f), 1e-3f)
            << c.what;
    }

    // Two keys at the same time show the previous key; an unknown mode leaves the frame.
    auto a = MakeKey(&cutscene, {2.0f, {1, 0, 0}, {0, 0, 0}, 1.0f, 0.0f, Key::kLinear});
    // The segment lasts 0 s, so no share of it can be found by dividing by its length. The x
    // values 1 and 9 tell which key was shown.
    auto b = MakeKey(&cutscene, {2.0f, {9, 0, 0}, {0, 0, 0}, 1.0f, 0.0f, Key::kLinear});
    CameraFrame out;
    Key::EvaluateCameraKeys(a.get(), 2.0f, b.get(), out);
    EXPECT_EQ(out.eye.x, 1.0f);
    b->Interpolation = 7;
    // A marker that matches neither key, so finding it after the call shows that the eye was not
    // written.
    out.eye = CVector3(42, 0, 0);
    Key::EvaluateCameraKeys(a.get(), 2.0f, b.get(), out);
    EXPECT_EQ(out.eye.x, 42.0f);
}

// With speed control a Bezier key walks the curve from the key given before it, whether or
// not that key is its neighbour on a track (a disabled key may lie between, or the keys sit
// on no track): the camera leaves the first key and arrives at the second.
TEST(CutsceneCameraKeyTest, SpeedControlledBezierWalksTheCurveBetweenTheKeysGiven)
{
    for (const bool onTrack : {false, true})
    {
        CCutscene cutscene(true);
        cutscene.SetCameraTrackCount(1);
        auto a = MakeKey(&cutscene, {2.0f, {0, 0, 0}, {0, 0, 10}, 1.0f, 0.0f, Key::kLinear});
        auto between = MakeKey(&cutscene, {3.0f, {9, 0, 0}, {9, 0, 10}, 1.0f, 0.0f, Key::kLinear});
        auto b = MakeKey(&cutscene, {4.0f, {10, 0, 0}, {10, 0, 10}, 1.0f, 0.0f, Key::kBezier});
        // Its eye at x 9 would give it away at the 2 s stop, where the first key's x of 0 is
        // expected.
        between->Enabled = 0;
        a->PositionHandleAfter = CVector3(10.0f / 3.0f, 0, 0);
        a->TargetHandleAfter = CVector3(10.0f / 3.0f, 0, 10);
        b->PositionHandleBefore = CVector3(20.0f / 3.0f, 0, 0);
        b->TargetHandleBefore = CVector3(20.0f / 3.0f, 0, 10);
        b->Speed_control = 1;
        SetSpeeds(*b, 1.0f);
        // Taken before the moves below, which empty the unique_ptrs. The keys stay alive either
        // way, owned by the cutscene or still by a and b.
        const Key* first = a.get();
        const Key* second = b.get();
        if (onTrack)
        {
            cutscene.AddAction(std::move(a));
            cutscene.AddAction(std::move(between));
            cutscene.AddAction(std::move(b));
        }
        const char* what = onTrack ? "past a disabled key" : "on no track";
        // At speed 1 the distance follows the time, so 3 s, half of the segment from 2 s to 4 s,
        // is x 5.
        const struct
        {
            float time;
            float x;
        } stops[] = {{2.0f, 0.0f}, {3.0f, 5.0f}, {4.0f, 10.0f}};
        for (const auto& stop : stops)
        {
            CameraFrame out;
            Key::EvaluateCameraKeys(first, stop.time, second, out);
            // The arc length is met within its tolerance of 0.01.
            EXPECT_NEAR(out.eye.x, stop.x, 0.02f) << what << " at " << stop.time;
            EXPECT_NEAR(out.target.x, stop.x, 0.02f) << what << " at " << stop.time;
            // The tolerance is tight here because the target's end points and handles all have z
            // 10: an error in arc length moves the point along x only.
            EXPECT_NEAR(out.target.z, 10.0f, 1e-4f) << what;
        }
    }
}

TEST(CutsceneCameraKeyTest, SpeedIntegralsPlanesAndNewKeys)
{
    CCutscene cutscene(true);
    Key key(&cutscene);
    // Stops the test if the count is wrong, since the loops below index entries 0 to 3.
    ASSERT_EQ(key.PositionSpeedCurve.GetCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(key.PositionSpeedCurve[i].Time, float(i) * 0.33333334f);
        EXPECT_EQ(key.TargetSpeedCurve[i].Value, 0.0f);
    }
    EXPECT_EQ(key.Interpolation, Key::kLinear);
    EXPECT_FALSE(key.HasAdjustableLength());
    EXPECT_STREQ(key.GetCurveName(0), "Pos speed");
    EXPECT_STREQ(key.GetCurveName(1), "Tgt speed");
    EXPECT_EQ(key.GetCurveName(2), nullptr);

    const float speeds[4] = {4.0f, 8.0f, 0.0f, 4.0f};
    for (int32_t i = 0; i < 4; ++i)
        key.TargetSpeedCurve[i].Value = speeds[i];
    key.UpdateSpeedIntegrals();
    // Each speed fills a quarter of the segment, so each step adds a quarter of it: 4, 8, 0 and 4
    // add 1, 2, 0 and 1. These sums are exact in float, which allows EXPECT_EQ.
    const float expected[5] = {0.0f, 1.0f, 3.0f, 3.0f, 4.0f};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(key.GetSpeedIntegral(1)[i], expected[i]) << i;
        // An index such as 7, past the two curves, gets the target's integral, whereas
        // GetCurveName answers null for 2.
        EXPECT_EQ(key.GetSpeedIntegral(7)[i], expected[i]) << i;
        EXPECT_EQ(key.GetSpeedIntegral(0)[i], 0.0f) << i;
    }

    struct Case
    {
        float nearPlane;
        float farPlane;
        // True where the requested pair is usable: near above 0 and far above near. Equal planes
        // (1 and 1) and swapped ones (5 and 4) are refused.
        bool requested;
    };
    for (const Case& c : {Case{0.0f, 500.0f, false}, Case{1.0f, 1.0f, false}, Case{2.0f, 500.0f, true},
                          Case{5.0f, 4.0f, false}})
    {
        key.Near_plane_distance = c.nearPlane;
        key.Far_plane_distance = c.farPlane;
        key.DerivePlanes();
        // A refused pair is replaced as a whole. With near 0 and far 500 the 500 is dropped too,
        // and near becomes a thousandth of the default far distance.
        EXPECT_EQ(key.Frame.nearPlane, c.requested ? c.nearPlane : gFarPlaneDistance * 0.001f) << c.nearPlane;
        EXPECT_EQ(key.Frame.farPlane, c.requested ? c.farPlane : gFarPlaneDistance) << c.nearPlane;
    }
}

TEST(CutsceneCameraKeyTest, AutomaticHandlesLieAQuarterTowardsTheNeighbours)
{
    CCutscene cutscene(true);
    // x is both the start time and the position, so the keys lie 4 s and 4 units apart.
    for (float x : {0.0f, 4.0f, 8.0f})
        cutscene.AddAction(MakeKey(&cutscene, {x, {x, 0, 0}, {x, 1, 0}, 1.0f, 0.0f, Key::kBezier}));
    auto& first = static_cast<Key&>(*cutscene.GetActions()[0]);
    auto& middle = static_cast<Key&>(*cutscene.GetActions()[1]);
    auto& last = static_cast<Key&>(*cutscene.GetActions()[2]);
    // A quarter of the way from x 4 to the neighbours at 0 and 8 gives handles at 3 and 5.
    middle.ComputeAutomaticHandles(&first, &last);
    ExpectNear(middle.PositionHandleBefore, CVector3(3, 0, 0), "before");
    ExpectNear(middle.PositionHandleAfter, CVector3(5, 0, 0), "after");
    ExpectNear(middle.TargetHandleBefore, CVector3(3, 1, 0), "target before");
    // Takes no neighbours as arguments; the key finds them through its cutscene.
    first.RefreshAutomaticHandles();
    ExpectNear(first.PositionHandleBefore, CVector3(0, 0, 0), "no previous key: its own point");
    ExpectNear(first.PositionHandleAfter, CVector3(1, 0, 0), "towards the next key");

    // The neighbours on the track, and the path length from the previous key.
    CCutsceneAction* previous = nullptr;
    CCutsceneAction* next = nullptr;
    cutscene.GetNeighbourActions(previous, &middle, next);
    EXPECT_EQ(previous, &first);
    EXPECT_EQ(next, &last);
    // Uses the handles set above: the points 0, 1, 3 and 4 lie in order on one line. The Bezier
    // length is compared with a tolerance, the linear one below exactly.
    EXPECT_NEAR(middle.GetPositionPathLength(), 4.0f, 1e-3f) << "a straight Bezier is as long as its chord";
    middle.Interpolation = Key::kLinear;
    EXPECT_EQ(middle.GetPositionPathLength(), 4.0f);
    middle.Interpolation = Key::kJump;
    EXPECT_EQ(middle.GetPositionPathLength(), 0.0f);
    EXPECT_EQ(first.GetPositionPathLength(), 0.0f) << "no previous key";

    // Without speed control a new time sets the constant speed over the segment.
    middle.Interpolation = Key::kLinear;
    // The mode has to be linear again first, because a jump has path length 0. SetStartTime also
    // updates the speed curve, which a plain write to StartTime does not do.
    middle.SetStartTime(2.0f);
    EXPECT_FLOAT_EQ(middle.PositionSpeedCurve[0].Value, 2.0f) << "4 units in 2 seconds";
}
