// The ski path camera: paths from two points and from a cutscene's camera keys, the key
// search and the hold, jump, linear and Bezier segments with their speed curves, the
// follow and look-at-point paths, placing a path on the hill, the indices refused, and
// the script class.
#include "ski/SkiDataFixture.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionCameraFrame.h"
#include "ski/SkiCamera.h"
#include "ski/SkiCamera2.h"

#include "TestFiles.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace skicamera2test
{
// One view as the sink received it. RecordSink fills this by position, so the members must stay in
// the order of the sink's parameters: swapping position and target would still compile and quietly
// exchange them.
struct SinkCall
{
    CVector3 position;
    CVector3 target;
    float fov;
    float roll;
    float distance;
};

// Global because RecordSink is a free function with no fixture to write to. Both fixtures empty it
// in SetUp and again in TearDown, so a test counts its own calls from zero.
std::vector<SinkCall> gSinkCalls;

void RecordSink(const CVector3& position, const CVector3& target, float fov, float roll, float distance)
{
    gSinkCalls.push_back({position, target, fov, roll, distance});
}

// Compares component by component, so a failure names the axis. A tolerance of 0 demands equal
// values, which the tests use to show that nothing drifted or changed.
void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The interpolation belongs to the segment that ends at this key, not to the one that starts
// there, so the first key's value does not shape the path.
struct KeyPlace
{
    float time;
    CVector3 eye;
    CVector3 target;
    float fovDegrees;
    float roll;
    int32_t interpolation;
};

// A cutscene holding one camera key per place, with a non-camera action in between.
std::unique_ptr<CCutscene> MakeCutscene(const std::vector<KeyPlace>& places)
{
    auto cutscene = std::make_unique<CCutscene>(true);
    // This action takes index 0 ahead of the camera keys. It makes the path builder pick out
    // camera actions by kind, and KeyOf counts on it being there.
    cutscene->AddAction(std::make_unique<CCutsceneActionCameraFrame>(cutscene.get()));
    for (const KeyPlace& place : places)
    {
        auto key = std::make_unique<CCutsceneActionCameraCtrl>(cutscene.get());
        key->StartTime = place.time;
        key->Frame.eye = place.eye;
        key->Frame.target = place.target;
        // Cutscene keys hold radians while paths report degrees, so 90 goes in as pi / 2 and must
        // come back as 90.
        key->Frame.fieldOfView = place.fovDegrees * kPi / 180.0f;
        key->Frame.roll = place.roll;
        key->Interpolation = place.interpolation;
        cutscene->AddAction(std::move(key));
    }
    return cutscene;
}

// Camera key number index of a cutscene from MakeCutscene: the + 1 steps over the frame action, so
// key 0 is action 1. The cast is unchecked, so index must name one of the places passed in.
CCutsceneActionCameraCtrl& KeyOf(CCutscene& cutscene, int index)
{
    return static_cast<CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[size_t(index) + 1]);
}

// Reference cubic in Bernstein form, written out here so that the camera's curve is checked
// against separate arithmetic. The four weights add up to 1; p0 is reached at t = 0 and p3 at t =
// 1.
CVector3 Bezier(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t)
{
    const float s = 1.0f - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

// Each test gets a new fixture and with it a new camera, so path indices start at 0 in every test.
// The sink, in contrast, is shared by the whole program and has to be swapped and put back.
class SkiCamera2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gSinkCalls.clear();
        // Must be read before the next line replaces it, or TearDown would put the recorder back
        // instead of the original sink.
        m_savedSink = SkiCamera::GetSimpleCameraSink();
        SkiCamera::SetSimpleCameraSink(&RecordSink);
    }
    void TearDown() override
    {
        SkiCamera::SetSimpleCameraSink(m_savedSink);
        gSinkCalls.clear();
    }

    // A path from 0 s at the origin to 4 s at (4, 0, 0) looking from z 10 to z 14.
    int32_t MakeSegment(int32_t interpolation, bool follow = false, bool lookAt = false)
    {
        // The requested mode goes on the second key because that key governs the segment. On a
        // linear segment x equals the time, z of the target is 10 plus the time, and fov and roll
        // run 60 to 80 and 0 to 40.
        auto cutscene = MakeCutscene({{0.0f, {0, 0, 0}, {0, 0, 10}, 60.0f, 0.0f, 2},
                                      {4.0f, {4, 0, 0}, {0, 0, 14}, 80.0f, 40.0f, interpolation}});
        // The cutscene is destroyed on return while the path lives on in the camera, so the path
        // has to hold its own copies of the keys.
        return camera.AddPathFromCutscene(*cutscene, follow, lookAt);
    }

    // Evaluates the path last chosen with SetCamera, so that call comes first. A refused
    // evaluation fails the test but still returns the view as it stands, and the checks after it
    // go on running.
    SkiCamera2::View At(float time, const CVector3& point = CVector3(0, 0, 0))
    {
        SkiCamera2::View view;
        EXPECT_TRUE(camera.Evaluate(time, point, view)) << time;
        return view;
    }

    SkiCamera2 camera;
    SkiCamera::SimpleCameraSink m_savedSink = nullptr;
};

TEST_F(SkiCamera2Test, TheGameInstallsItsPlayerControlAsTheSimpleCamera)
{
    // Looks at the sink SetUp saved, since the installed one is the recorder by now.
    EXPECT_NE(m_savedSink, nullptr) << "the game object hands ski-camera views to its player control";
}

TEST_F(SkiCamera2Test, AFixedCameraHasOneKeyAndNoDepthOfField)
{
    EXPECT_EQ(camera.CreateCamera(CVector3(1, 2, 3), CVector3(4, 5, 6), 55.0f, 10.0f), 0);
    EXPECT_EQ(camera.CreateCamera(CVector3(0, 0, 0), CVector3(0, 0, 1), 70.0f, 0.0f, true, true), 1);
    const SkiCamera2::PathCamera& path = camera.GetPath(0);
    ASSERT_EQ(path.keys.GetCount(), 1);
    EXPECT_EQ(path.keys[0].interpolation, 0);
    EXPECT_FALSE(path.follow);
    EXPECT_TRUE(camera.GetPath(1).follow);
    EXPECT_TRUE(camera.GetPath(1).lookAtPoint);
    // Both start at values the calls must not return, so a call that reports success without
    // writing its result is caught.
    float last = -1.0f;
    bool dof = true;
    EXPECT_TRUE(camera.GetLastKeyTime(0, last));
    EXPECT_TRUE(camera.GetDOF(0, dof));
    EXPECT_EQ(last, 0.0f);
    EXPECT_FALSE(dof);

    // Nothing happens until a path is chosen.
    camera.UpdateCamera(1.0f, CVector3(0, 0, 0));
    EXPECT_TRUE(gSinkCalls.empty());
    camera.SetCamera(0, 0.0f);
    // Time 1 lies past the only key, whose view still shows. The point has no effect because path
    // 0 neither follows nor looks at it.
    camera.UpdateCamera(1.0f, CVector3(9, 9, 9));
    ASSERT_EQ(gSinkCalls.size(), 1u);
    ExpectNear(gSinkCalls[0].position, CVector3(1, 2, 3));
    ExpectNear(gSinkCalls[0].target, CVector3(4, 5, 6));
    EXPECT_EQ(gSinkCalls[0].fov, 55.0f);
    EXPECT_EQ(gSinkCalls[0].roll, 10.0f);
    EXPECT_EQ(gSinkCalls[0].distance, 0.0f);
}

TEST_F(SkiCamera2Test, CutsceneKeysBecomeAPath)
{
    auto cutscene = MakeCutscene(
        {{0.5f, {1, 0, 0}, {0, 0, 5}, 90.0f, 15.0f, 3}, {2.5f, {2, 0, 0}, {0, 0, 6}, 45.0f, 0.0f, 2}});
    cutscene->ReservedPlayFlag = 1;
    // Handles are set on different keys and sides, so a mix-up of before and after or of position
    // and target would show in the checks below.
    KeyOf(*cutscene, 0).PositionHandleBefore = CVector3(1, 1, 1);
    KeyOf(*cutscene, 0).TargetHandleAfter = CVector3(2, 2, 2);
    // Any value other than 0 has to count as on; 7 tells that apart from a comparison with 1.
    KeyOf(*cutscene, 1).Speed_control = 7;
    KeyOf(*cutscene, 1).PositionSpeedIntegral[4] = 3.0f;
    EXPECT_EQ(camera.AddPathFromCutscene(*cutscene), 0);
    const SkiCamera2::PathCamera& path = camera.GetPath(0);
    ASSERT_EQ(path.keys.GetCount(), 2) << "only camera keys, in the cutscene's order";
    EXPECT_NEAR(path.keys[0].fov, 90.0f, 1e-4f) << "radians become degrees";
    EXPECT_EQ(path.keys[0].roll, 15.0f);
    EXPECT_EQ(path.keys[0].interpolation, 3);
    EXPECT_EQ(path.keys[0].time, 0.5f);
    ExpectNear(path.keys[0].positionBefore, CVector3(1, 1, 1));
    // Each key keeps a second, unplaced copy of its points, and SetPosition starts from that copy
    // every time.
    ExpectNear(path.keys[0].basePositionBefore, CVector3(1, 1, 1));
    ExpectNear(path.keys[0].targetAfter, CVector3(2, 2, 2));
    EXPECT_TRUE(path.keys[1].speedControl);
    EXPECT_EQ(path.keys[1].positionSpeeds[4], 3.0f);
    bool dof = false;
    float last = 0.0f;
    EXPECT_TRUE(camera.GetDOF(0, dof));
    EXPECT_TRUE(dof) << "the cutscene's stored play flag";
    EXPECT_TRUE(camera.GetLastKeyTime(0, last));
    EXPECT_EQ(last, 2.5f);
}

TEST_F(SkiCamera2Test, ARealCutsceneFileBuildsAPath)
{
    TempFolder folder("ski_camera_cutscene");
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(gFileSystem.MountDirectory("skicuts", folder.Path().string().c_str()));
    {
        // The inner scope destroys this cutscene before the path is made, so the keys checked
        // below can only come from the file.
        auto cutscene = MakeCutscene(
            {{0.5f, {1, 0, 0}, {0, 0, 5}, 90.0f, 15.0f, 3}, {2.5f, {2, 0, 0}, {0, 0, 6}, 45.0f, 0.0f, 2}});
        cutscene->ReservedPlayFlag = 1;
        KeyOf(*cutscene, 1).Speed_control = 1;
        // Only the curve is filled in, not the integral, so the total checked below has to be
        // worked out from it: four values of 3 give a travel of 3, not their sum of 12.
        for (int32_t i = 0; i < 4; ++i)
            KeyOf(*cutscene, 1).PositionSpeedCurve[i].Value = 3.0f;
        EXPECT_EQ(cutscene->Write("skicuts\\jump.cutscene", nullptr), "");
    }
    const int32_t index = camera.CreatePathCamera("skicuts\\jump.cutscene");
    const SkiCamera2::PathCamera& path = camera.GetPath(index);
    ASSERT_EQ(path.keys.GetCount(), 2) << "the camera keys of the file; the track switch is left out";
    EXPECT_EQ(path.keys[0].time, 0.5f);
    EXPECT_EQ(path.keys[0].interpolation, 3);
    ExpectNear(path.keys[1].position, CVector3(2, 0, 0));
    EXPECT_TRUE(path.keys[1].speedControl);
    EXPECT_EQ(path.keys[1].positionSpeeds[4], 3.0f) << "the speed integral of the loaded curve";
    bool dof = false;
    EXPECT_TRUE(camera.GetDOF(index, dof));
    EXPECT_TRUE(dof);
    gFileSystem.UnmountDirectory("skicuts");
}

TEST_F(SkiCamera2Test, AnUnreadableOrRefusedFileGivesAPathWithoutKeys)
{
    std::vector<std::string> reads;
    // The reader is a lambda without captures, as the unary plus that turns it into a function
    // pointer requires, so it reaches the local list through this static pointer.
    static std::vector<std::string>* sReads = nullptr;
    sReads = &reads;
    const CCutscene::Reader previous = CCutscene::SetReader(+[](CCutscene&, const char* path)
                                                            {
                                                                sReads->push_back(path);
                                                                return std::string("damaged");
                                                            });
    // Only the first name is a plain relative path. The others climb out of the folder, start at
    // the root or name a drive, and must be turned down before the reader is called.
    for (const char* name : {"cutscenes\\jump.cutscene", "..\\..\\x.cutscene", "/abs/x.cutscene", "c:\\x"})
    {
        // A failed load still adds a path and uses up an index, so these four names take 0 to 3.
        const int32_t index = camera.CreatePathCamera(name);
        EXPECT_EQ(camera.GetPath(index).keys.GetCount(), 0) << name;
        float last = -1.0f;
        EXPECT_TRUE(camera.GetLastKeyTime(index, last));
        EXPECT_EQ(last, 0.0f) << "a path without keys ends at 0";
        camera.SetCamera(index, 0.0f);
        camera.UpdateCamera(1.0f, CVector3(0, 0, 0));
    }
    CCutscene::SetReader(previous);
    EXPECT_EQ(reads, std::vector<std::string>{"cutscenes\\jump.cutscene"}) << "refused names are never read";
    EXPECT_TRUE(gSinkCalls.empty()) << "a path without keys shows nothing";
    // The previous reader is back by now, and a file that is not there also yields an empty path,
    // at the next index, 4.
    EXPECT_EQ(camera.CreatePathCamera("cutscenes\\missing.cutscene"), 4);
}

TEST_F(SkiCamera2Test, TheStartTimeShiftsTheKeys)
{
    camera.SetCamera(MakeSegment(2), 10.0f);
    camera.UpdateCamera(12.0f, CVector3(0, 0, 0));
    ASSERT_EQ(gSinkCalls.size(), 1u);
    ExpectNear(gSinkCalls[0].position, CVector3(2, 0, 0)); // local time 2 of 4
    // The fraction is (12 - 10) / 4 = 0.5, which puts the target at z 12, the fov at 70 and the
    // roll at 20.
    ExpectNear(gSinkCalls[0].target, CVector3(0, 0, 12));
    EXPECT_FLOAT_EQ(gSinkCalls[0].fov, 70.0f);
    EXPECT_FLOAT_EQ(gSinkCalls[0].roll, 20.0f);
}

TEST_F(SkiCamera2Test, EachInterpolationOnItsSegment)
{
    struct Case
    {
        int32_t interpolation;
        float time;
        CVector3 position;
    };
    const Case cases[] = {
        // Before the first key and after the last the end keys show.
        {2, -1.0f, {0, 0, 0}},
        {2, 9.0f, {4, 0, 0}},
        // At a key's time that key is next with fraction 1.
        {2, 4.0f, {4, 0, 0}},
        {3, 4.0f, {4, 0, 0}},
        {2, 1.0f, {1, 0, 0}},
        // Hold keeps the previous key, a jump shows the next one at once, and a mode the
        // camera does not know jumps too.
        {0, 3.0f, {0, 0, 0}},
        {1, 1.0f, {4, 0, 0}},
        {7, 1.0f, {4, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.interpolation << " at " << c.time);
        // Every case adds another path to the same camera and selects it by the index just
        // returned, so earlier cases have no influence.
        camera.SetCamera(MakeSegment(c.interpolation), 0.0f);
        ExpectNear(At(c.time).position, c.position);
    }
}

TEST_F(SkiCamera2Test, ABezierSegmentFollowsItsHandles)
{
    auto cutscene = MakeCutscene(
        {{0.0f, {0, 0, 0}, {0, 0, 10}, 60.0f, 0.0f, 2}, {2.0f, {6, 0, 0}, {0, 6, 10}, 60.0f, 0.0f, 3}});
    // Handles are absolute points rather than offsets from their key: they go into the reference
    // curve below unchanged.
    KeyOf(*cutscene, 0).PositionHandleAfter = CVector3(0, 4, 0);
    KeyOf(*cutscene, 1).PositionHandleBefore = CVector3(6, 4, 0);
    KeyOf(*cutscene, 0).TargetHandleAfter = CVector3(0, 0, 10);
    KeyOf(*cutscene, 1).TargetHandleBefore = CVector3(0, 6, 10);
    camera.SetCamera(camera.AddPathFromCutscene(*cutscene), 0.0f);
    // Time 0.5 of 2 gives t = 0.25 and weights 27/64, 27/64, 9/64 and 1/64, so the position is
    // (0.9375, 2.25, 0).
    ExpectNear(At(0.5f).position, Bezier({0, 0, 0}, {0, 4, 0}, {6, 4, 0}, {6, 0, 0}, 0.25f));
    ExpectNear(At(1.0f).target, Bezier({0, 0, 10}, {0, 0, 10}, {0, 6, 10}, {0, 6, 10}, 0.5f));

    // With speed control and the whole travel at the end of the table, the camera has not
    // moved halfway through.
    KeyOf(*cutscene, 1).Speed_control = 1;
    // Running travel at each quarter of the segment, with the total last. Time 0.2 is a fraction
    // of 0.1, where the travel is still 0 of 4; at the end it is 4 of 4.
    const float late[5] = {0.0f, 0.0f, 0.0f, 0.0f, 4.0f};
    for (int i = 0; i < 5; ++i)
        KeyOf(*cutscene, 1).PositionSpeedIntegral[i] = late[i];
    // The path is built again because the earlier one holds the keys as they were before the speed
    // table was set.
    camera.SetCamera(camera.AddPathFromCutscene(*cutscene), 0.0f);
    const CVector3 early = At(0.2f).position;
    EXPECT_LT(early.distance(CVector3(0, 0, 0)), 0.1f);
    ExpectNear(At(2.0f).position, CVector3(6, 0, 0), 0.05f);
}

TEST_F(SkiCamera2Test, ASpeedTableEndingInZeroHoldsThePreviousKey)
{
    for (int32_t interpolation : {2, 3})
    {
        auto cutscene = MakeCutscene({{0.0f, {0, 0, 0}, {0, 0, 10}, 60.0f, 0.0f, 2},
                                      {4.0f, {4, 0, 0}, {0, 0, 14}, 60.0f, 0.0f, interpolation}});
        KeyOf(*cutscene, 1).Speed_control = 1;
        // An entry in the middle is set while the total stays 0. There is no total to divide by,
        // so the fraction must come out as 0 and the camera stays at the previous key.
        KeyOf(*cutscene, 1).PositionSpeedIntegral[1] = 2.0f;
        camera.SetCamera(camera.AddPathFromCutscene(*cutscene), 0.0f);
        for (float t : {1.0f, 2.0f, 3.5f})
            ExpectNear(At(t).position, CVector3(0, 0, 0), 0.02f);
    }
    const float empty[5] = {0.0f, 1.0f, 2.0f, 3.0f, 0.0f};
    EXPECT_EQ(SkiCamera2::SpeedFraction(empty, 0.5f), 0.0f);
    // Halfway falls on the third entry, and 2 of 4 is 0.5: an evenly rising table leaves the
    // timing unchanged.
    const float even[5] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_FLOAT_EQ(SkiCamera2::SpeedFraction(even, 0.5f), 0.5f);
}

TEST_F(SkiCamera2Test, RollsBlendTheShorterWayRound)
{
    struct Case
    {
        float from;
        float to;
        float s;
        float roll;
    };
    // From 170 to -170 the plain difference of -340 becomes a turn of +20, and half of it gives
    // 180. From 10 to 350 the turn is -20, so a quarter gives 5. The result is the start plus the
    // turn and is not wrapped, which is why the last case ends at -180 and not 180.
    const Case cases[] = {
        {170.0f, -170.0f, 0.5f, 180.0f}, {10.0f, 350.0f, 0.5f, 0.0f},      {10.0f, 350.0f, 0.25f, 5.0f},
        {0.0f, 90.0f, 0.5f, 45.0f},      {-170.0f, 170.0f, 0.5f, -180.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SkiCamera2::AngleBlend(c.from, c.to, c.s), c.roll) << c.from << " " << c.to;
}

TEST_F(SkiCamera2Test, FollowAndLookAtPointUseThePoint)
{
    // A one-key following path moves its position but keeps looking at its target.
    camera.SetCamera(camera.CreateCamera(CVector3(1, 0, 0), CVector3(0, 0, 9), 60.0f, 0.0f, true), 0.0f,
                     CVector3(10, 0, 0));
    // Following adds how far the point has moved since SetCamera: (12, 1, 0) - (10, 0, 0) = (2, 1,
    // 0), so (1, 0, 0) becomes (3, 1, 0).
    SkiCamera2::View view = At(0.0f, CVector3(12, 1, 0));
    ExpectNear(view.position, CVector3(3, 1, 0));
    ExpectNear(view.target, CVector3(0, 0, 9));

    // On a linear segment both move.
    camera.SetCamera(MakeSegment(2, true), 0.0f, CVector3(10, 0, 0));
    view = At(2.0f, CVector3(12, 1, 0));
    ExpectNear(view.position, CVector3(4, 1, 0));
    ExpectNear(view.target, CVector3(2, 1, 12));

    // Looking at the point: the key's look-at offset plus the point.
    const int32_t looking = MakeSegment(2, false, true);
    // Key index -1 sets the offset on all keys of the path. It has to come before the call for key
    // 1, which it would otherwise overwrite.
    EXPECT_TRUE(camera.SetLookAtOffset(looking, -1, CVector3(0, 1, 0)));
    EXPECT_TRUE(camera.SetLookAtOffset(looking, 1, CVector3(0, 3, 0)));
    camera.SetCamera(looking, 0.0f);
    // Halfway between the offsets 1 and 3 is 2, and 5 + 2 = 7. Past the last key its own offset of
    // 3 counts, giving 8.
    ExpectNear(At(2.0f, CVector3(5, 5, 5)).target, CVector3(5, 7, 5));
    ExpectNear(At(9.0f, CVector3(5, 5, 5)).target, CVector3(5, 8, 5));
}

TEST_F(SkiCamera2Test, SetPositionPlacesThePathAfreshFromItsBasePoints)
{
    const int32_t path = MakeSegment(3);
    const CVector3 origin(1, 0, 1);
    // The base point has the origin taken off, is turned, and then has the new place added. Only
    // the 90 about y shows in the result; the 30 and 45 leave no trace.
    EXPECT_TRUE(camera.SetPosition(path, CVector3(100, 5, 0), origin, CVector3(30, 90, 45)));
    // Taken by value on purpose: a reference would follow the next SetPosition, and the comparison
    // would be of the key with itself.
    const SkiCamera2::PathCameraKey once = camera.GetPath(path).keys[1];
    // (4, 0, 0) is (3, 0, -1) from the old origin; turned by 90 degrees about y.
    ExpectNear(once.position, CVector3(100 - 1, 5, -3));
    // The same call again must give exactly the same points. Were it applied to the placed points,
    // the turn and shift would add up.
    EXPECT_TRUE(camera.SetPosition(path, CVector3(100, 5, 0), origin, CVector3(30, 90, 45)));
    ExpectNear(camera.GetPath(path).keys[1].position, once.position, 0.0f);
    ExpectNear(camera.GetPath(path).keys[1].target, once.target, 0.0f);
    // Placing the origin on itself without a turn gives the base points back, even after earlier
    // placements.
    EXPECT_TRUE(camera.SetPosition(path, origin, origin, CVector3(0, 0, 0)));
    ExpectNear(camera.GetPath(path).keys[1].position, CVector3(4, 0, 0));
    ExpectNear(camera.GetPath(path).keys[1].target, CVector3(0, 0, 14));
}

TEST_F(SkiCamera2Test, IndicesOutsideThePathsChangeNothing)
{
    const int32_t path = MakeSegment(2);
    float last = 7.0f;
    bool dof = true;
    // One path exists, so 1 is the first index past the end, and -1 has no special meaning for a
    // path as it has for a key.
    for (int32_t bad : {-1, 1, 100})
    {
        EXPECT_FALSE(camera.GetLastKeyTime(bad, last));
        EXPECT_FALSE(camera.GetDOF(bad, dof));
        EXPECT_FALSE(camera.SetLookAtOffset(bad, 0, CVector3(1, 1, 1)));
        EXPECT_FALSE(camera.SetPosition(bad, CVector3(1, 1, 1), CVector3(0, 0, 0), CVector3(0, 0, 0)));
    }
    // The path has keys 0 and 1, so 2 is the first key index refused.
    EXPECT_FALSE(camera.SetLookAtOffset(path, 2, CVector3(1, 1, 1)));
    EXPECT_EQ(last, 7.0f);
    EXPECT_TRUE(dof);
    ExpectNear(camera.GetPath(path).keys[0].lookAtOffset, CVector3(0, 0, 0), 0.0f);
    ExpectNear(camera.GetPath(path).keys[1].lookAtOffset, CVector3(0, 0, 0), 0.0f);
    // Choosing a path that does not exist is tolerated, and the update that follows sends no view.
    camera.SetCamera(5, 0.0f);
    camera.UpdateCamera(1.0f, CVector3(0, 0, 0));
    EXPECT_TRUE(gSinkCalls.empty());
}

class SkiCamera2ScriptTest : public SkiDataTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and taken down last, so the sink is saved and restored
        // while its environment is in place.
        SkiDataTest::SetUp();
        m_savedSink = SkiCamera::GetSimpleCameraSink();
        SkiCamera::SetSimpleCameraSink(&RecordSink);
        gSinkCalls.clear();
    }
    void TearDown() override
    {
        SkiCamera::SetSimpleCameraSink(m_savedSink);
        gSinkCalls.clear();
        SkiDataTest::TearDown();
    }
    SkiCamera::SimpleCameraSink m_savedSink = nullptr;
};

TEST_F(SkiCamera2ScriptTest, ScriptsMakeAndDrivePathCameras)
{
    // These are Lua globals, so the later Run and Eval chunks can use them. An explicit nil
    // argument to instance is accepted like none.
    Run("c = SkiCamera2:instance() d = SkiCamera2:instance(nil) v = CVector3:instance(0, 0, 0)");
    EXPECT_EQ(Eval("c:CreateCamera(CVector3:instance(1, 2, 3), CVector3:instance(0, 0, 0), 50, 5)"), "0");
    // The follow and look-at arguments need not be booleans: a number and nil are taken too.
    EXPECT_EQ(Eval("c:CreateCamera(v, v, 50, 5, 1, nil)"), "1");
    // Missing and refused files still return an index, as in C++. That leaves paths 0 to 3, which
    // makes 4 the first bad index in the cases below.
    EXPECT_EQ(Eval("c:CreatePathCamera('cutscenes\\\\missing.cutscene')"), "2");
    EXPECT_EQ(Eval("c:CreatePathCamera('../../etc/passwd', true, true)"), "3");
    EXPECT_EQ(Eval("c:GetLastKeyTime(2)"), "0");
    // A path without depth of field reports nil to the script rather than false.
    EXPECT_EQ(Eval("c:GetDOF(0)"), "nil");
    Run("c:SetLookAtOffset(0, -1, v) c:SetLookAtOffset(0, 0, v)");
    // With place, origin and angles all zero the path stays where it is, so the first view below
    // is still at (1, 2, 3).
    Run("c:SetPosition(0, v, v, v)");
    Run("c:SetCamera(0, 1) c:UpdateCamera(2, v)");
    Run("c:SetCamera(0, 1, CVector3:instance(1, 1, 1)) c:UpdateCamera(2.5, v)");
    ASSERT_EQ(gSinkCalls.size(), 2u);
    ExpectNear(gSinkCalls[0].position, CVector3(1, 2, 3));
    EXPECT_EQ(gSinkCalls[1].fov, 50.0f);

    struct Case
    {
        const char* call;
        const char* function;
    };
    // Path 0 has a single key, so key 1 is already out of range there. The last case leaves out
    // the roll, which has no default.
    const Case cases[] = {
        {"c:GetLastKeyTime(4)", "GetLastKeyTime"},
        {"c:GetLastKeyTime(-1)", "GetLastKeyTime"},
        {"c:GetDOF(9)", "GetDOF"},
        {"c:SetLookAtOffset(7, 0, v)", "SetLookAtOffset"},
        {"c:SetLookAtOffset(0, 1, v)", "SetLookAtOffset"},
        {"c:SetPosition(4, v, v, v)", "SetPosition"},
        {"c:CreateCamera(v, v, 50)", "CreateCamera"},
    };
    for (const Case& c : cases)
    {
        const std::string message = ErrorOf(c.call);
        // Only the first line of the message is compared. When there is no line break, find
        // returns npos and substr takes the whole text.
        EXPECT_EQ(message.substr(0, message.find('\n')),
                  std::string("error in function '") + c.function + "'.")
            << c.call;
    }
    // The second object exists for this check: a method called on a deleted object must raise a
    // script error about self.
    Run("d:delete()");
    EXPECT_NE(ErrorOf("d:GetLastKeyTime(0)").find("invalid 'self'"), std::string::npos);
}
} // namespace skicamera2test
