// Camera places: the default state, the rotation rule that never rolls, the kept scale,
// the eye distance and view box from "TPP_FOV" (clamped to 1..179), the editor drawing of
// the view line and the selected frame, chaining along open and looped paths, the copy
// that joins its path, and the "camz" chunk with its damaged forms.
#include "world/CameraObject.h"
#include "core/ConsoleLogCapture.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "render/PrimitiveRange.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/Scene.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/files/ObjectChunkFile.h"
#include "world/CameraTemplate.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace objectchunkfile;

// Gives each test its own global settings and its own object tree. The engine reaches the settings
// through a global pointer, so the fixture swaps that pointer in SetUp and puts the old one back
// in TearDown.
class CameraObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        // At 90 degrees the tangent of half the angle is 1, so the eye distance equals the frame
        // size. That is why the tests can expect 30 for both.
        globals.TPP_FOV = 90.0f;
        gEngineGlobals.GlobalFeel = &globals;
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        m_root = m_manager->GetScene();
        ASSERT_NE(m_root, nullptr);
    }
    void TearDown() override
    {
        // The objects go while the global pointer still leads to this fixture's settings; the
        // previous pointer comes back only after that.
        m_manager.reset();
        gEngineGlobals.GlobalFeel = m_savedGlobals;
    }

    template <typename T> T* Make(CBaseObject* parent = nullptr)
    {
        // The new object is handed to its parent by AddChild and the tests do not delete it.
        // Without a parent it goes under the scene's root, where it belongs to no path.
        T* object = new T();
        (parent ? parent : m_root)->AddChild(object);
        object->UpdateLocation(1, 1);
        return object;
    }

    CPathObject* Path(bool looped)
    {
        auto* path = Make<CPathObject>();
        path->Path_looped = looped ? 1 : 0;
        return path;
    }

    CGlobalFeel globals;
    std::unique_ptr<CObjectManager> m_manager;
    CBaseObject* m_root = nullptr;

private:
    // What the global pointer held before the test. Without putting it back, the pointer would
    // lead into a destroyed fixture once the test is over.
    CGlobalFeel* m_savedGlobals = nullptr;
};

TEST_F(CameraObjectTest, ANewCameraIsAVioletGroupWithAFrameOf30)
{
    CCameraObject camera;
    EXPECT_EQ(camera.GetType(), TYPE_NULL | TYPE_CAMERA);
    EXPECT_EQ(camera.displayColor.x, 0.7f);
    EXPECT_EQ(camera.displayColor.y, 0.0f);
    EXPECT_EQ(camera.displayColor.z, 0.7f);
    EXPECT_EQ(camera.GetFrameSize(), 30.0f);
    EXPECT_EQ(camera.Rotation.x, 0.0f);
    EXPECT_EQ(camera.Rotation.z, 0.0f);
    EXPECT_FALSE(camera.HasVisibleGeometry()) << "the grid never culls a camera";
}

TEST_F(CameraObjectTest, ACameraNeverRollsAndKeepsItsScale)
{
    struct Case
    {
        CVector3 set;
        CVector3 stored;
    };
    // A roll at or near 180 is moved into the other two angles: x gains 180, y becomes 180 - y,
    // and z is dropped. So (10, 20, 180) becomes (190, 160, 0), and (10, 200, 179.6) gives y =
    // -20, stored as 340. A roll of 45 is simply dropped. Angles are brought into one turn: -30
    // becomes 330 and 400 becomes 40.
    const Case cases[] = {
        {{10, 20, 180}, {190, 160, 0}},
        {{10, 20, 45}, {10, 20, 0}},
        {{-30, 400, 0}, {330, 40, 0}},
        {{10, 200, 179.6f}, {190, 340, 0}},
    };
    for (const Case& c : cases)
    {
        CCameraObject* camera = Make<CCameraObject>();
        camera->SetRotation(c.set);
        EXPECT_NEAR(camera->Rotation.x, c.stored.x, 1e-3f) << c.set.x << " " << c.set.y << " " << c.set.z;
        EXPECT_NEAR(camera->Rotation.y, c.stored.y, 1e-3f) << c.set.x << " " << c.set.y << " " << c.set.z;
        EXPECT_EQ(camera->Rotation.z, 0.0f);
        // The three-number form follows the same rule.
        camera->SetRotation(c.set.x, c.set.y, c.set.z);
        EXPECT_NEAR(camera->Rotation.y, c.stored.y, 1e-3f);
        EXPECT_EQ(camera->Rotation.z, 0.0f);
    }

    CCameraObject* camera = Make<CCameraObject>();
    // The copy is compared byte by byte after both forms of SetScale, so the calls must leave the
    // matrix exactly as it was and not just close to it.
    const Matrix before = camera->renderMatrix;
    camera->SetScale(CVector3(3.0f, 4.0f, 5.0f));
    camera->SetScale(2.0f, 2.0f, 2.0f);
    EXPECT_EQ(camera->Scale.x, 1.0f);
    EXPECT_EQ(camera->Scale.z, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &camera->renderMatrix, sizeof(Matrix)), 0);
}

TEST_F(CameraObjectTest, TheEyeStandsWhereTheFieldOfViewCoversTheFrame)
{
    CCameraObject camera;
    // The distance is the frame size over the tangent of half the field of view: 30 / tan(45
    // degrees) = 30. The box then reaches half a frame, 15, to each side and runs along z from the
    // camera's place at 0 to the eye at 30.
    EXPECT_NEAR(camera.GetEyeDistance(), 30.0f, 1e-4f);
    CBoundingBox box;
    camera.GetMyBoundingBox(box);
    EXPECT_NEAR(box.min.x, -15.0f, 1e-4f);
    EXPECT_NEAR(box.max.x, 15.0f, 1e-4f);
    EXPECT_NEAR(box.min.y, -15.0f, 1e-4f);
    EXPECT_NEAR(box.max.y, 15.0f, 1e-4f);
    EXPECT_NEAR(box.min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(box.max.z, 30.0f, 1e-4f);

    // A field of view outside 1..179 degrees is clamped: the distance stays finite.
    struct Case
    {
        float fov;
        float used;
    };
    // Values below the range use 1 and values above it use 179. Not-a-number belongs to neither
    // end and falls back to 60, while a plain 60 passes through unchanged.
    const Case cases[] = {{0.0f, 1.0f},     {-40.0f, 1.0f}, {180.0f, 179.0f},
                          {500.0f, 179.0f}, {60.0f, 60.0f}, {std::numeric_limits<float>::quiet_NaN(), 60.0f}};
    for (const Case& c : cases)
    {
        globals.TPP_FOV = c.fov;
        EXPECT_EQ(CCameraObject::GetFieldOfView(), c.used) << c.fov;
        const float d = camera.GetEyeDistance();
        EXPECT_TRUE(std::isfinite(d) && d > 0.0f) << c.fov;
        // Multiplying by pi / 360 halves the angle and turns degrees into radians in one step. The
        // distances run from about 0.26 at 179 degrees to about 3438 at 1 degree, so the tolerance
        // is relative to the distance; a fixed one would be too loose or too strict at one end.
        EXPECT_NEAR(d, 30.0f / std::tan(c.used * kPi / 360.0f), d * 1e-4f) << c.fov;
    }
}

TEST_F(CameraObjectTest, TheEditorDrawsTheViewLineAndTheSelectedFrame)
{
    billboardtestbench::BillboardTestBench bench;
    bench.Start("camera-draw");
    CCameraObject* camera = Make<CCameraObject>();
    camera->SetPosition(5.0f, 0.0f, 0.0f);

    // Both game passes must leave the capture empty, so the two objects counted further down come
    // from the editor pass alone.
    for (int32_t pass : {RENDER_PASS_GAME, RENDER_PASS_GAME_SECONDARY})
    {
        camera->Render(pass, 0);
        EXPECT_TRUE(bench.capture.objects.empty()) << "pass " << pass;
    }
    // No frustum is given in either call, so the refusal comes from the pass here and from the
    // hidden request flag in the next line.
    EXPECT_FALSE(camera->IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0));
    EXPECT_FALSE(camera->IsVisibleInFrustum(nullptr, 1, CCameraObject::kHiddenRequestFlag));

    camera->Render(1, 0);
    ASSERT_EQ(bench.capture.objects.size(), 2u) << "the marker, then the lines";
    // The marker stands at the eye, 30 units along the camera's +z.
    EXPECT_NEAR(bench.capture.objects[0].world.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(bench.capture.objects[0].world.m[3][2], 30.0f, 1e-4f);
    const billboardtestbench::CapturedObject& line = bench.capture.objects[1];
    EXPECT_EQ(line.vertexCount, 2);
    // A vertex begins with three floats, so byte 8 is the z of the first vertex. This is the end
    // of the line at the eye, 30 in front of the camera's place.
    EXPECT_NEAR(billboardtestbench::FloatAt(line.vertices, 8), 30.0f, 1e-4f);
    EXPECT_NEAR(line.colour[0], 0.7f, 1e-6f);
    EXPECT_NEAR(line.colour[2], 0.7f, 1e-6f);

    // Clearing the list also ends the life of what `line` refers to, so the drawing of the
    // selected camera is fetched through a new reference.
    bench.capture.objects.clear();
    camera->flagByte2 |= OBJFLAG2_SELECTED;
    camera->Render(1, 0);
    ASSERT_EQ(bench.capture.objects.size(), 2u);
    const billboardtestbench::CapturedObject& frame = bench.capture.objects[1];
    ASSERT_EQ(frame.vertexCount, 6);
    // The rays run from the eye at z = 30 to z = -30, a depth of 60. With a tangent of 1 for half
    // the field of view they spread 60 to each side, and the height is three quarters of that, 45.
    const float corners[4][3] = {{60, 45, -30}, {60, -45, -30}, {-60, 45, -30}, {-60, -45, -30}};
    // The corners are vertices 2 to 5, twelve bytes apart with four bytes per axis. The y of
    // corner 1, for example, is read at byte 3 * 12 + 4 = 40.
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(billboardtestbench::FloatAt(frame.vertices, size_t(2 + i) * 12 + size_t(axis) * 4),
                        corners[i][axis], 1e-3f)
                << "corner " << i << " axis " << axis;
    // The four rays leave the eye.
    EXPECT_EQ(frame.indices, (std::vector<uint16_t>{0, 2, 0, 3, 0, 4, 0, 5}));
    // Has to come after the last use of `frame`, which refers into this list.
    bench.capture.objects.clear();
    camera->flagByte2 &= uint8_t(~OBJFLAG2_SELECTED);
    bench.Stop();
}

TEST_F(CameraObjectTest, CamerasChainAlongTheirPath)
{
    for (bool looped : {false, true})
    {
        // A new path for each round, so cameras from the open case cannot turn up in the chain of
        // the looped one.
        CPathObject* path = Path(looped);
        CCameraObject* first = Make<CCameraObject>(path);
        Make<CFlagObject>(path);
        CCameraObject* second = Make<CCameraObject>(path);
        Make<CFlagObject>(path);
        EXPECT_EQ(first->GetPath(), path);
        EXPECT_EQ(first->GetNextCamera(), second) << "a flag between is skipped";
        // At the end of the children an open path gives null, while a looped one goes on from the
        // start and arrives at the first camera.
        EXPECT_EQ(second->GetNextCamera(), looped ? first : nullptr) << "looped " << looped;
    }
    CPathObject* ring = Path(true);
    // The flag comes before the camera, so the search has to pass the end of the path, start over
    // and step across the flag before it meets the same camera again.
    Make<CFlagObject>(ring);
    CCameraObject* lone = Make<CCameraObject>(ring);
    EXPECT_EQ(lone->GetNextCamera(), lone) << "the only camera of a looped path";

    CCameraObject* free = Make<CCameraObject>();
    EXPECT_EQ(free->GetPath(), nullptr);
    EXPECT_EQ(free->GetNextCamera(), nullptr);
    CCameraObject* grouped = Make<CCameraObject>(Make<CGroupObject>());
    // Puts a second camera right behind the first in the same group, so the null below is not just
    // a lack of further cameras.
    Make<CCameraObject>(grouped->belongsTo);
    EXPECT_EQ(grouped->GetNextCamera(), nullptr) << "a group is no path";
}

TEST_F(CameraObjectTest, MovingACameraRenewsItsPathBoundsAndACopyJoinsThePath)
{
    CPathObject* path = Path(false);
    CCameraObject* first = Make<CCameraObject>(path);
    CCameraObject* last = Make<CCameraObject>(path);
    first->SetPosition(0.0f, 0.0f, 0.0f);
    last->SetPosition(40.0f, 0.0f, 0.0f);
    path->UpdateBounds();
    // The mark must be clear before the camera is moved, otherwise the 1 below could be left over
    // from the earlier calls.
    ASSERT_EQ(path->boundsDirty, 0);
    last->SetPosition(80.0f, 0.0f, 0.0f);
    EXPECT_EQ(path->boundsDirty, 1);
    // Moving the camera only marks the bounds as out of date; this call works them out again, and
    // the far end goes from 40 to 80.
    path->UpdateBounds();
    EXPECT_NEAR(path->localBounds.max.x, 80.0f, 1e-4f);

    // A local object: it is destroyed when the test body returns, which is before TearDown runs.
    // The test therefore empties the manager itself at its end, and the reset in TearDown then
    // finds nothing to do.
    CCameraTemplate cameras(3, "Cam", nullptr);
    cameras.SetDefaults();
    first->MakeDefaultName(&cameras);
    first->SetFrameSize(12.0f);
    // No parent is given, and the copy still joins the path of its source. Because it goes in
    // directly behind the source, the chain becomes first, copy, last.
    CBaseObject* copy = first->DuplicateMeAndChildren(nullptr);
    ASSERT_NE(copy, nullptr);
    auto* camera = dynamic_cast<CCameraObject*>(copy);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(copy->belongsTo, path);
    EXPECT_EQ(first->next, copy) << "right behind its source";
    EXPECT_EQ(camera->GetFrameSize(), 12.0f);
    EXPECT_EQ(first->GetNextCamera(), camera);
    EXPECT_EQ(camera->GetNextCamera(), last);
    // The objects hold references on the template, which dies with this test.
    m_manager.reset();
}

TEST_F(CameraObjectTest, TheFrameSizeRoundTripsInCamz)
{
    CCameraObject* camera = Make<CCameraObject>();
    camera->SetFrameSize(42.5f);
    std::vector<uint8_t> bytes = Save(*camera);
    const std::vector<uint8_t> payload = Payload(bytes, "camz");
    ASSERT_EQ(payload.size(), size_t(CCameraObject::kFrameChunkSize));
    float stored = 0.0f;
    std::memcpy(&stored, payload.data(), 4);
    EXPECT_EQ(stored, 42.5f);

    CCameraObject loaded;
    Load(loaded, bytes);
    EXPECT_EQ(loaded.GetFrameSize(), 42.5f);
    // Saving the loaded camera again must give the same payload, so repeated loading and saving
    // cannot make the value drift.
    EXPECT_EQ(Payload(Save(loaded), "camz"), payload) << "byte for byte";
}

TEST_F(CameraObjectTest, ADamagedCamzIsSkippedWithALine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);
    struct Case
    {
        std::vector<uint8_t> payload;
        const char* line;
    };
    // The first two payloads are one byte too long and one too short. The third has the right
    // length and is refused for its value, so both checks are needed.
    const Case cases[] = {
        {{0, 0, 0x20, 0x41, 0}, "chunk camz holds 5 bytes, 4 expected; skipped"},
        {{0, 0, 0x20}, "chunk camz holds 3 bytes, 4 expected; skipped"},
        {{nanBytes[0], nanBytes[1], nanBytes[2], nanBytes[3]}, "chunk camz holds no frame size"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = ChunkFile({{"camz", c.payload}});
        CCameraObject camera;
        // Differs from the default of 30, so the 17 expected below shows that a refused chunk
        // leaves the field untouched and does not reset it.
        camera.SetFrameSize(17.0f);
        // A new capture for each case, opened before the load, so a line logged for an earlier
        // case cannot satisfy the check.
        ConsoleLogCapture log;
        Load(camera, bytes);
        EXPECT_NE(log.ReadLogBody().find(c.line), std::string::npos) << log.ReadLogBody();
        EXPECT_EQ(camera.GetFrameSize(), 17.0f) << c.line;
    }
}
