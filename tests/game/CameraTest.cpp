// The camera classes: creation by type, aspect, mouse operations, projections, the game
// camera's angles, near plane, off-centre window, unprojection and its savegame chunks.
#include "game/GameCamera.h"

#include "core/BoundingBox.h"
#include "files/ChunkSaver.h"
#include "game/CameraSettings.h"
#include "game/CutsceneCamera.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "schemas/PropertySchemas.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace cameratest
{

// A tolerance of zero demands equal elements; the tests use it where one matrix should be a plain
// copy of another.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element " << i << ", " << j;
}

// Near and far of a right-handed perspective projection (depth 0..1).
void NearFarOf(const Matrix& projection, float& zNear, float& zFar)
{
    // The projection stores f / (n - f) in m22 and n * f / (n - f) in m32, so their quotient is n,
    // and m32 / (1 + m22) is f. For n = 1 and f = 500 both are about -1.002. The sum 1 + m22 is
    // then a tiny difference of near-equal numbers, which makes the far plane less exact than the
    // near one.
    const float m22 = projection.m[2][2];
    const float m32 = projection.m[3][2];
    zNear = m32 / m22;
    zFar = m32 / (1.0f + m22);
}

} // namespace cameratest

using cameratest::ExpectMatrixNear;
using cameratest::NearFarOf;

// Points the global camera settings at two records of its own, so a test changes what the cameras
// read by writing to target or actual. The far plane is fixed at 10000, and the numbers expected
// in the tests rest on that.
class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        rCreateMatrixStacks();
        m_savedFar = gFarPlaneDistance;
        m_savedTarget = gTargetCameraSettings;
        m_savedActual = gActualCameraSettings;
        gFarPlaneDistance = 10000.0f;
        gTargetCameraSettings = &target;
        gActualCameraSettings = &actual;
        m_folder = MakeTempFolder("cameratest");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override
    {
        // A test that stops between BeginFrame and EndFrame would leave the global view camera
        // pointing at a camera that no longer exists, so it is cleared here.
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        gFarPlaneDistance = m_savedFar;
        // target and actual are destroyed with the fixture, so the globals must stop pointing at
        // them now.
        gTargetCameraSettings = m_savedTarget;
        gActualCameraSettings = m_savedActual;
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string Path(const char* name) const { return (m_folder / name).string(); }

    // The camera's savegame chunks written alone into a file; its bytes.
    std::string SaveChunks(CCamera& camera, const char* name)
    {
        // Serialize is given only a mode and works on the global saver, so that one has to be
        // opened here. It is closed before the file is read back, so that the bytes are complete.
        ChunkSaver& saver = gChunkSaver;
        EXPECT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path(name).c_str(), nullptr, nullptr));
        EXPECT_TRUE(camera.Serialize(ChunkSaver::MODE_WRITE));
        EXPECT_TRUE(saver.Close());
        return ReadFileBytes(Path(name));
    }

    // Damaged files come through here too, so a failed Serialize is returned to the test and is
    // not an error in itself. Opening must succeed even for an empty file.
    bool LoadChunks(CCamera& camera, const char* name)
    {
        ChunkSaver& saver = gChunkSaver;
        EXPECT_TRUE(saver.Open(ChunkSaver::MODE_READ, Path(name).c_str(), nullptr, nullptr));
        const bool loaded = camera.Serialize(ChunkSaver::MODE_READ);
        saver.Close();
        return loaded;
    }

    CCameraSettings target;
    CCameraSettings actual;

private:
    float m_savedFar = 0.0f;
    CCameraSettings* m_savedTarget = nullptr;
    CCameraSettings* m_savedActual = nullptr;
    fs::path m_folder;
};

TEST_F(CameraTest, CreateCameraByTypeGivesTheClassOfEachSceneFileType)
{
    // A null class name means that the type yields no camera. That holds for 6 in the middle of
    // the range as well as for the values outside it.
    const struct
    {
        int32_t type;
        const char* className;
    } cases[] = {{0, nullptr},           {1, "OrthoCamera"},       {2, "AlignedCamera"},
                 {3, "SchematicCamera"}, {4, "PerspectiveCamera"}, {5, "GameCamera"},
                 {6, nullptr},           {7, "CutsceneCamera"},    {8, nullptr},
                 {-1, nullptr}};
    for (const auto& c : cases)
    {
        std::unique_ptr<CCamera> camera = CreateCameraByType(c.type);
        if (c.className == nullptr)
        {
            EXPECT_EQ(camera, nullptr) << "type " << c.type;
            continue;
        }
        ASSERT_NE(camera, nullptr) << "type " << c.type;
        EXPECT_STREQ(camera->GetClassName(), c.className);
        EXPECT_EQ(camera->cameraType, c.type);
        EXPECT_EQ(camera->width, 0);
        EXPECT_EQ(camera->height, 0);
        ASSERT_NE(camera->GetPropertyList(), nullptr) << c.className;
        // The copy is made through the base class and must still be of the derived class.
        std::unique_ptr<CCamera> copy = camera->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetClassName(), c.className);
    }
    EXPECT_EQ(CreateCameraByType(7)->cameraKind, 10);
    EXPECT_EQ(CreateCameraByType(3)->renderMode, 10);
    EXPECT_EQ(CreateCameraByType(1)->drawMode & 0x10000, 0);
}

TEST_F(CameraTest, WithoutTheGamesTypesOnlyTheEditorCamerasAreMade)
{
    // What the scene knows alone: the game's types and its game camera come from the game.
    RegisterCameraType(CAMERA_TYPE_GAME, nullptr);
    // A null factory takes the type out again. The registrations are shared by the whole program,
    // so the call to RegisterGameCameraTypes below also restores them for later tests.
    RegisterCameraType(CAMERA_TYPE_CUTSCENE, nullptr);
    CCameraTable table;
    table.ResetGameCamera();
    EXPECT_EQ(table.GetGameCamera(), nullptr) << "no game, no game camera";
    const struct
    {
        int32_t type;
        bool made;
    } cases[] = {{1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {6, false}, {7, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CreateCameraByType(c.type) != nullptr, c.made) << "type " << c.type;

    // Types outside the range are refused, at both ends, even when the factory is null.
    EXPECT_FALSE(RegisterCameraType(-1, nullptr));
    EXPECT_FALSE(RegisterCameraType(CAMERA_TYPE_CUTSCENE + 1, nullptr));

    RegisterGameCameraTypes();
    EXPECT_STREQ(CreateCameraByType(CAMERA_TYPE_GAME)->GetClassName(), "GameCamera");
    EXPECT_STREQ(CreateCameraByType(CAMERA_TYPE_CUTSCENE)->GetClassName(), "CutsceneCamera");
    EXPECT_EQ(CreateCameraByType(CAMERA_TYPE_TPP_GAME), nullptr) << "never from a scene file";
    // The table makes its game camera through this factory and not by type, which is how a class
    // that CreateCameraByType refuses can still become the game camera. Before it was set,
    // ResetGameCamera left the table with none.
    table.SetGameCameraFactory([]() -> std::unique_ptr<CCamera>
                               { return std::make_unique<TPPGameCamera>(); });
    table.ResetGameCamera();
    ASSERT_NE(table.GetGameCamera(), nullptr);
    EXPECT_STREQ(table.GetGameCamera()->GetClassName(), "TPPGameCamera");
}

TEST_F(CameraTest, AspectFollowsTheSizeAndAZeroSideKeepsIt)
{
    // The constructor falls back to 1 for a zero height, but a zero width simply gives 0 / 480 =
    // 0.
    EXPECT_FLOAT_EQ(PerspectiveCamera(640, 0).aspect, 1.0f);
    EXPECT_FLOAT_EQ(PerspectiveCamera(0, 480).aspect, 0.0f);
    EXPECT_FLOAT_EQ(PerspectiveCamera(640, 480).aspect, 640.0f / 480.0f);

    PerspectiveCamera camera(640, 480);
    // Unlike the constructor, a resize to zero width keeps the previous aspect, although the new
    // width and height are stored.
    camera.SetViewportRect(0, 200, 0, 0);
    EXPECT_EQ(camera.width, 0);
    EXPECT_EQ(camera.height, 200);
    EXPECT_FLOAT_EQ(camera.aspect, 640.0f / 480.0f);
    camera.SetViewportRect(300, 100, 0, 0);
    EXPECT_FLOAT_EQ(camera.aspect, 3.0f);
}

// An aspect of 0 (zero width) or not finite projects as a square viewport.
TEST_F(CameraTest, ProjectionsTreatABrokenAspectAsOne)
{
    for (const float broken : {0.0f, -2.0f, NAN, INFINITY})
    {
        OrthoCamera ortho(0, 480);
        ortho.aspect = broken;
        // The zoom is half the visible height, and with the aspect taken as 1 also half the width,
        // so the window runs from -5 to 5 both ways.
        ortho.camZoom = 5.0f;
        ortho.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        ExpectMatrixNear(rGetProjectionMatrix(),
                         MakeOrthoOffCenterRH(-5.0f, 5.0f, -5.0f, 5.0f, -10000.0f, 10000.0f), 1e-6f);

        PerspectiveCamera perspective(0, 480);
        perspective.aspect = broken;
        // With no zoom the eye sits at the pivot and the far plane stays at 10000. The near plane
        // is a thousandth of that, 10, and h is half the window's height there.
        perspective.camZoom = 0.0f;
        perspective.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        const float h = std::tan(perspective.camFOV * 0.5f) * 10.0f;
        ExpectMatrixNear(rGetProjectionMatrix(), MakePerspectiveOffCenterRH(-h, h, -h, h, 10.0f, 10000.0f),
                         1e-5f);
    }
}

TEST_F(CameraTest, RotateClampsThePitchUnlessTheKindLiftsIt)
{
    const struct
    {
        int32_t kind;
        float pitch;
        int32_t a;
        // At this size one pixel turns the pitch by 1.8 degrees, against the sign of the delta: 25
        // gives -45, and -100 would give 180 but stops at 90. The limit applies even when nothing
        // moves, as the first row shows, while kinds 9 and 10 pass beyond it.
        float expected;
    } cases[] = {{-1, 120.0f, 0, 90.0f},  {10, 120.0f, 0, 120.0f}, {9, -150.0f, 0, -150.0f},
                 {-1, 0.0f, -100, 90.0f}, {-1, 0.0f, 50, -90.0f},  {-1, 0.0f, 25, -45.0f}};
    for (const auto& c : cases)
    {
        PerspectiveCamera camera(200, 100);
        camera.cameraKind = c.kind;
        camera.camRotation = Vector(c.pitch, 10.0f, 0.0f, 1.0f);
        camera.Rotate(c.a, 0);
        EXPECT_FLOAT_EQ(camera.camRotation.x, c.expected) << "kind " << c.kind << " pitch " << c.pitch;
        EXPECT_FLOAT_EQ(camera.camRotation.y, 10.0f);
    }
    PerspectiveCamera camera(200, 100);
    camera.camRotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    camera.Rotate(0, 50);
    EXPECT_FLOAT_EQ(camera.camRotation.y, -90.0f) << "the second delta turns the yaw";
}

TEST_F(CameraTest, ZoomsStopAtTheirFloors)
{
    PerspectiveCamera perspective(100, 100);
    // The floors differ: the wheel stops at 0.01, the drag further down at 0.001.
    perspective.ZoomByWheel(-1000.0f);
    EXPECT_FLOAT_EQ(perspective.camZoom, 0.01f);
    perspective.camZoom = 2.0f;
    perspective.ZoomByWheel(2.0f);
    EXPECT_FLOAT_EQ(perspective.camZoom, 2.2f);
    perspective.ZoomByDrag(5000.0f);
    EXPECT_FLOAT_EQ(perspective.camZoom, 0.001f);

    OrthoCamera ortho(100, 100);
    ortho.ZoomByWheel(-1000.0f);
    EXPECT_FLOAT_EQ(ortho.camZoom, 0.01f);

    TPPGameCamera thirdPerson(100, 100);
    thirdPerson.camZoom = 10.0f;
    thirdPerson.ZoomByDrag(2000.0f);
    EXPECT_FLOAT_EQ(thirdPerson.camZoom, -10.0f) << "the third-person drag has no floor";
}

TEST_F(CameraTest, PerspectiveFarPlaneGrowsWithTheZoom)
{
    const struct
    {
        float far;
        float zoom;
        float expectedNear;
        // A thousandth of 500 would be 0.5, but the near plane does not come closer than 1.
        float expectedFar;
    } cases[] = {{10000.0f, 0.0f, 10.0f, 10000.0f}, {500.0f, 0.0f, 1.0f, 500.0f}};
    for (const auto& c : cases)
    {
        gFarPlaneDistance = c.far;
        PerspectiveCamera camera(100, 100);
        camera.camZoom = c.zoom;
        camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        float zNear = 0.0f;
        float zFar = 0.0f;
        NearFarOf(rGetProjectionMatrix(), zNear, zFar);
        EXPECT_NEAR(zNear, c.expectedNear, c.expectedNear * 1e-4f);
        EXPECT_NEAR(zFar, c.expectedFar, c.expectedFar * 1e-3f);
    }
    gFarPlaneDistance = 10000.0f;
    PerspectiveCamera camera(100, 100);
    // The eye stands camZoom / tan(fov / 2) from the pivot, so this zoom puts it 1000 away. That
    // distance is added to the far plane, giving 11000, and the near plane follows at a
    // thousandth, 11.
    camera.camZoom = 1000.0f * std::tan(camera.camFOV * 0.5f);
    camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    float zNear = 0.0f;
    float zFar = 0.0f;
    NearFarOf(rGetProjectionMatrix(), zNear, zFar);
    EXPECT_NEAR(zFar, 11000.0f, 5.0f);
    EXPECT_NEAR(zNear, 11.0f, 0.01f);
}

// The pivot lies the orbit distance in front of the eye, on the view axis.
TEST_F(CameraTest, PerspectiveViewPutsThePivotInFrontOfTheEye)
{
    PerspectiveCamera camera(100, 100);
    camera.camPosition = Vector(10.0f, 20.0f, 30.0f, 1.0f);
    camera.camRotation = Vector(-30.0f, 45.0f, 0.0f, 1.0f);
    camera.camZoom = 5.0f;
    camera.UpdateMatrices();
    // View space looks along negative z, so the pivot must land at -d with no sideways offset, and
    // the eye itself at the origin.
    const float d = 5.0f / std::tan(camera.camFOV * 0.5f);
    const CVector3 pivot = camera.GetModelView().Mult(CVector3(10.0f, 20.0f, 30.0f));
    EXPECT_NEAR(pivot.x, 0.0f, 1e-3f);
    EXPECT_NEAR(pivot.y, 0.0f, 1e-3f);
    EXPECT_NEAR(pivot.z, -d, 1e-2f);
    const CVector3 eye = camera.GetModelView().Mult(camera.eyePosition);
    EXPECT_NEAR(eye.length(), 0.0f, 1e-2f);
    ExpectMatrixNear(rGetViewMatrix(), camera.GetModelView(), 0.0f);
}

TEST_F(CameraTest, FreshGameCameraLooksAlongPlusZ)
{
    // The constructor takes its zoom from the target settings, so the distance has to be set
    // before the camera is made. The third-person camera below takes its field of view from the
    // actual settings instead, converted from degrees.
    target.IsometricCameraDistance = 7.0f;
    GameCamera camera(100, 100);
    EXPECT_FLOAT_EQ(camera.camZoom, 7.0f);
    EXPECT_EQ(camera.renderMode, 11);
    Vector direction;
    camera.GetViewDirection(direction);
    EXPECT_NEAR(direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    // This matrix stays the identity until a frame has begun; the constructor does not fill it
    // with the current view.
    ExpectMatrixNear(camera.lastModelView, Matrix::IDENTITY, 0.0f);
    EXPECT_TRUE(camera.IsGameCamera());

    actual.CurrentFOV = 60.0f;
    TPPGameCamera thirdPerson(100, 100);
    EXPECT_EQ(thirdPerson.cameraType, 6);
    EXPECT_NEAR(thirdPerson.camFOV, 60.0f * kDegreesToRadians, 1e-6f);
}

TEST_F(CameraTest, AddRotationWrapsEveryAngleIntoOneTurn)
{
    const struct
    {
        int axis;
        Vector start;
        float add;
        // Adding -30 to 10 gives -20, which wraps to 340, and 725 loses two turns to leave 5. The
        // third row adds to z only, yet x goes from -90 to 270 and y from 370 to 10: a call on one
        // axis wraps the others too.
        Vector expected;
    } cases[] = {
        {1, Vector(0.0f, 10.0f, 0.0f, 1.0f), -30.0f, Vector(0.0f, 340.0f, 0.0f, 1.0f)},
        {0, Vector(0.0f, 0.0f, 0.0f, 1.0f), 725.0f, Vector(5.0f, 0.0f, 0.0f, 1.0f)},
        {2, Vector(-90.0f, 370.0f, 350.0f, 1.0f), 20.0f, Vector(270.0f, 10.0f, 10.0f, 1.0f)},
        {0, Vector(0.0f, 0.0f, 0.0f, 1.0f), -360.0f, Vector(0.0f, 0.0f, 0.0f, 1.0f)},
    };
    for (const auto& c : cases)
    {
        GameCamera camera(100, 100);
        camera.camRotation = c.start;
        // Adding a rotation changes the angles alone. The view matrix keeps its old value until it
        // is rebuilt, which the exact comparison below checks.
        const Matrix before = camera.GetModelView();
        if (c.axis == 0)
            camera.AddRotationX(c.add);
        else if (c.axis == 1)
            camera.AddRotationY(c.add);
        else
            camera.AddRotationZ(c.add);
        EXPECT_NEAR(camera.camRotation.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(camera.camRotation.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(camera.camRotation.z, c.expected.z, 1e-3f);
        ExpectMatrixNear(camera.GetModelView(), before, 0.0f);
    }
}

TEST_F(CameraTest, GameCameraNearPlaneStaysWithinItsShareOfTheFarPlane)
{
    const struct
    {
        float nearClip;
        // The limit is half the far plane, so 6000 is cut to 5000. Zero, negative and NaN values
        // become 1, and 2.5 passes unchanged.
        float expected;
    } cases[] = {{0.0f, 1.0f}, {6000.0f, 5000.0f}, {2.5f, 2.5f}, {-3.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto& c : cases)
    {
        target.NearClipPlane = c.nearClip;
        GameCamera camera(100, 100);
        camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        float zNear = 0.0f;
        float zFar = 0.0f;
        NearFarOf(rGetProjectionMatrix(), zNear, zFar);
        EXPECT_NEAR(zNear, c.expected, c.expected * 1e-3f) << "NearClipPlane " << c.nearClip;
        EXPECT_NEAR(zFar, 10000.0f, 10.0f);
    }
    // The null pointer needs no undoing here, since TearDown puts the saved one back.
    gTargetCameraSettings = nullptr;
    GameCamera camera(100, 100);
    camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    float zNear = 0.0f;
    float zFar = 0.0f;
    NearFarOf(rGetProjectionMatrix(), zNear, zFar);
    EXPECT_NEAR(zNear, 1.0f, 1e-3f) << "without a player control";
}

TEST_F(CameraTest, OffCentreShiftMovesTheWindowByHalfItsSize)
{
    target.NearClipPlane = 2.0f;
    GameCamera camera(200, 100);
    // This is half the window's height on the near plane at distance 2. The viewport is twice as
    // wide as high, so half the width is 2 * h.
    const float h = std::tan(camera.camFOV * 0.5f) * 2.0f;
    const struct
    {
        float shiftX;
        float shiftY;
        // A shift of 1 moves the window by half its size: in x from -2h..2h to 0..4h. The last row
        // moves it by h in x and by half of h in y.
        float l, r, b, t;
    } cases[] = {{1.0f, 0.0f, 0.0f, 4.0f * h, -h, h},
                 {0.0f, -1.0f, -2.0f * h, 2.0f * h, -2.0f * h, 0.0f},
                 {0.5f, 0.5f, -h, 3.0f * h, -0.5f * h, 1.5f * h}};
    for (const auto& c : cases)
    {
        camera.offCentre = 1;
        camera.offCentreShiftX = c.shiftX;
        camera.offCentreShiftY = c.shiftY;
        camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        ExpectMatrixNear(rGetProjectionMatrix(),
                         MakePerspectiveOffCenterRH(c.l, c.r, c.b, c.t, 2.0f, 10000.0f), 1e-5f);
    }
    // The shifts still hold 0.5 from the last case; with the switch off they must have no effect.
    camera.offCentre = 0;
    camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    ExpectMatrixNear(rGetProjectionMatrix(),
                     MakePerspectiveOffCenterRH(-2.0f * h, 2.0f * h, -h, h, 2.0f, 10000.0f), 1e-5f);
}

// The projection follows a changed field of view at once, in both directions and back.
TEST_F(CameraTest, AChangedFieldOfViewReachesTheNextProjection)
{
    target.NearClipPlane = 2.0f;
    GameCamera camera(200, 100);
    // One camera serves the whole list, and 30 comes up again after 75, so a projection kept from
    // an earlier angle would be caught. No matrix update is called between the change and the
    // projection.
    for (float degrees : {30.0f, 75.0f, 30.0f, 120.0f})
    {
        SCOPED_TRACE(testing::Message() << "a field of view of " << degrees);
        camera.camFOV = degrees * kDegreesToRadians;
        camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        const float h = std::tan(camera.camFOV * 0.5f) * 2.0f;
        ExpectMatrixNear(rGetProjectionMatrix(),
                         MakePerspectiveOffCenterRH(-2.0f * h, 2.0f * h, -h, h, 2.0f, 10000.0f), 1e-6f);
    }
}

TEST_F(CameraTest, UnprojectingTheCentreAtDepthZeroGivesTheNearPlaneCentre)
{
    target.NearClipPlane = 2.0f;
    GameCamera camera(160, 100);
    camera.camPosition = Vector(100.0f, 50.0f, -20.0f, 1.0f);
    camera.camRotation = Vector(20.0f, 120.0f, 15.0f, 1.0f);
    camera.camZoom = 30.0f;
    // BeginFrame makes this the current view camera and sets the matrices that unprojecting relies
    // on, so the position, angles and zoom are assigned before it.
    camera.BeginFrame(nullptr);
    EXPECT_EQ(camera.useRoll, 1);
    EXPECT_EQ(gViewCamera, static_cast<CViewCamera*>(&camera));
    ExpectMatrixNear(camera.lastModelView, camera.GetModelView(), 0.0f);
    Vector direction;
    camera.GetViewDirection(direction);
    // The near plane is at 2, so its centre lies two units from the eye along the view direction.
    CVector3 expected = camera.eyePosition + CVector3(direction.x, direction.y, direction.z) * 2.0f;
    CVector3 point;
    camera.UnprojectScreenPoint(point, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(point.x, expected.x, 2e-2f);
    EXPECT_NEAR(point.y, expected.y, 2e-2f);
    EXPECT_NEAR(point.z, expected.z, 2e-2f);
    // The eye looks at the pivot: the far plane's centre lies beyond it on the same axis.
    camera.UnprojectScreenPoint(point, 0.0f, 0.0f, 1.0f);
    const CVector3 toFar = point - camera.eyePosition;
    // Close to the far plane a small error in depth becomes a long distance, hence the wide
    // tolerance.
    EXPECT_NEAR(toFar.length(), 10000.0f, 50.0f);
    camera.EndFrame(false);
    EXPECT_EQ(gViewCamera, nullptr);
}

TEST_F(CameraTest, SavegameChunksRoundTripByteForByte)
{
    GameCamera camera(320, 200);
    camera.cameraKind = 3;
    camera.camPosition = Vector(1.0f, 2.0f, 3.0f, 1.0f);
    camera.camRotation = Vector(10.0f, 20.0f, 30.0f, 1.0f);
    camera.camZoom = 12.5f;
    camera.camFOV = 0.7f;
    camera.drawMode = 0x123;
    camera.gridFlag = 0;
    // An empty frame fills in the last matrices and switches useRoll on, so the file holds values
    // that a fresh camera does not have.
    camera.BeginFrame(nullptr);
    camera.EndFrame(false);
    const std::string bytes = SaveChunks(camera, "saved");
    ASSERT_EQ(bytes.size(), 390u);
    // A chunk starts with a four-letter tag and a little-endian size, here 4. The explicit length
    // is needed because the header contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("cTyp\x04\x00\x00\x00", 8));
    // The last chunk is 8 bytes of header and 0x40 = 64 bytes of data, 72 in all, the size of
    // sixteen floats.
    EXPECT_EQ(bytes.substr(bytes.size() - 72, 8), std::string("lReP\x40\x00\x00\x00", 8));

    // Loaded into a camera in another state, then saved again: the same bytes.
    GameCamera loaded(10, 10);
    ASSERT_TRUE(LoadChunks(loaded, "saved"));
    EXPECT_EQ(loaded.width, 320);
    EXPECT_EQ(loaded.cameraKind, 3);
    EXPECT_FLOAT_EQ(loaded.camFOV, 0.7f);
    EXPECT_EQ(loaded.useRoll, 1);
    EXPECT_EQ(loaded.gridFlag, 0);
    ExpectMatrixNear(loaded.lastProjection, camera.lastProjection, 0.0f);
    EXPECT_EQ(SaveChunks(loaded, "again"), bytes);
}

// A chunk of the wrong size or a missing one fails the load and leaves the camera alone.
TEST_F(CameraTest, DamagedChunksLeaveTheCameraUnchanged)
{
    GameCamera source(320, 200);
    source.camZoom = 99.0f;
    const std::string bytes = SaveChunks(source, "saved");
    ASSERT_EQ(bytes.size(), 390u);
    // The chunk is 12 bytes long, a header of 8 and one float, which is the length replaced and
    // erased below.
    const size_t fov = bytes.find("cFOV");
    ASSERT_NE(fov, std::string::npos);

    std::string longer = bytes;
    // The chunk now announces 8 bytes and really carries them, so the chunks after it can still be
    // found and only this size is wrong.
    longer.replace(fov, 12, std::string("cFOV\x08\x00\x00\x00", 8) + std::string(8, '\0'));
    std::string missing = bytes;
    missing.erase(fov, 12);
    // The cut falls inside the last chunk, so the ones before it are still whole. The camera may
    // therefore take over no value until the last chunk has been read.
    const std::string truncated = bytes.substr(0, bytes.size() - 10);
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"longer", longer}, {"missing", missing}, {"truncated", truncated}, {"empty", std::string()}};
    for (const auto& c : cases)
    {
        WriteFileBytes(Path(c.name), c.content);
        GameCamera camera(10, 10);
        camera.camZoom = 3.0f;
        // Saving the camera before and after the failed load compares everything the chunks hold,
        // not just a few chosen fields.
        const std::string before = SaveChunks(camera, "before");
        EXPECT_FALSE(LoadChunks(camera, c.name)) << c.name;
        EXPECT_EQ(SaveChunks(camera, "after"), before) << c.name;
    }

    // Only a game camera takes the chunks.
    PerspectiveCamera editor(10, 10);
    EXPECT_FALSE(LoadChunks(editor, "saved"));
    EXPECT_EQ(editor.width, 10);
    // For an editor camera, writing succeeds but produces no bytes, whereas loading reports
    // failure and keeps the size.
    EXPECT_TRUE(SaveChunks(editor, "editor").empty());
}

TEST_F(CameraTest, PanMovesThePivotAgainstTheDragAndFitToBoxFramesTheBox)
{
    const struct
    {
        int32_t dx;
        int32_t dy;
        // A zoom of 2 shows 4 units over 100 pixels, 0.04 for each pixel. Ten pixels to the right
        // move the pivot by -0.4 in x, while a positive dy moves it up.
        Vector expected;
    } cases[] = {{10, 0, Vector(-0.4f, 0.0f, 0.0f, 1.0f)},
                 {0, 10, Vector(0.0f, 0.4f, 0.0f, 1.0f)},
                 {-25, 5, Vector(1.0f, 0.2f, 0.0f, 1.0f)}};
    for (const auto& c : cases)
    {
        OrthoCamera camera(100, 100);
        camera.camRotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        camera.camPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        camera.camZoom = 2.0f;
        camera.Pan(c.dx, c.dy);
        EXPECT_NEAR(camera.camPosition.x, c.expected.x, 1e-5f) << c.dx << ", " << c.dy;
        EXPECT_NEAR(camera.camPosition.y, c.expected.y, 1e-5f) << c.dx << ", " << c.dy;
        EXPECT_NEAR(camera.camPosition.z, c.expected.z, 1e-5f) << c.dx << ", " << c.dy;
    }

    const CBoundingBox box(CVector3(0.0f, 0.0f, 0.0f), CVector3(2.0f, 4.0f, 4.0f));
    PerspectiveCamera perspective(100, 100);
    perspective.FitToBox(box);
    EXPECT_FLOAT_EQ(perspective.camPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(perspective.camPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(perspective.camPosition.z, 2.0f);
    // The box measures 2 by 4 by 4, so its diagonal is 6, and the zoom becomes half of that.
    EXPECT_FLOAT_EQ(perspective.camZoom, 3.0f);
    GameCamera game(100, 100);
    game.camZoom = 5.0f;
    game.FitToBox(box);
    EXPECT_FLOAT_EQ(game.camZoom, 5.0f) << "a game camera is not framed by boxes";
}
