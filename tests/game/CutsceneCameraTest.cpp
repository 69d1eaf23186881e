// The cutscene camera: the wide-screen picture, camera frames to views and back, the
// direction angles, the frame's planes, the roll, taking over another camera, and the
// bars and colour fades drawn on a headless device.
#include "game/CutsceneCamera.h"

#include "core/EngineGlobals.h"
#include "cutscene/Cutscene.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "schemas/PropertySchemas.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/render/BackgroundColorReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cutscenecameratest
{

// The checks are non-fatal and one per axis, so a failure names the axis that is off and the other
// two are still tested.
void ExpectVectorNear(const CVector3& actual, const CVector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A point through a row-vector matrix.
CVector3 Transform(const Matrix& m, const CVector3& p)
{
    // The point counts as having w = 1, so row 3 is added as the translation. The resulting w is
    // neither computed nor divided out, so this suits view matrices but not a projection.
    return CVector3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// Near and far of a right-handed perspective projection (depth 0..1).
void NearFarOf(const Matrix& projection, float& zNear, float& zFar)
{
    // With m22 = f / (n - f) and m32 = n * f / (n - f), the first quotient is n. Since 1 + m22 = n
    // / (n - f), the second is f. For planes 2 and 500, m22 is about -1.00402 and m32 about
    // -2.00803, which give back 2 and 500.
    zNear = projection.m[3][2] / projection.m[2][2];
    zFar = projection.m[3][2] / (1.0f + projection.m[2][2]);
}

} // namespace cutscenecameratest

using cutscenecameratest::ExpectVectorNear;

// Shared set-up for the camera tests. It saves the engine globals the tests overwrite, gives them
// known values, and puts them back afterwards so that no test depends on the one before it.
class CutsceneCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        rCreateMatrixStacks();
        m_savedFar = gFarPlaneDistance;
        m_savedWide = gCutsceneWideScreen;
        // Only the pointers are saved. Tests aim them at objects on their own stack, so the old
        // values have to go back after each test.
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        // This is the far plane that PlanesWithoutARangeFallBackToTheDefaults expects when a
        // camera has no usable range of its own.
        gFarPlaneDistance = 5000.0f;
        gCutsceneWideScreen = 1;
    }
    void TearDown() override
    {
        // Cameras made in a test body are already destroyed when this runs, so the view goes back
        // to no camera and an identity matrix.
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        gFarPlaneDistance = m_savedFar;
        gCutsceneWideScreen = m_savedWide;
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
    }

private:
    float m_savedFar = 0.0f;
    uint8_t m_savedWide = 1;
    CGlobalFeel* m_savedGlobals = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
};

TEST_F(CutsceneCameraTest, ConstructsAsTheRollingCutsceneClass)
{
    CutsceneCamera camera(640, 480);
    EXPECT_STREQ(camera.GetClassName(), "CutsceneCamera");
    EXPECT_EQ(camera.cameraType, CAMERA_TYPE_CUTSCENE);
    EXPECT_EQ(camera.cameraKind, 10);
    EXPECT_EQ(camera.renderMode, 11);
    // Both planes at 0 form an empty range, which SetProjection replaces with the default planes.
    EXPECT_EQ(camera.nearPlane, 0.0f);
    EXPECT_EQ(camera.farPlane, 0.0f);
    camera.nearPlane = 3.0f;
    camera.farPlane = 300.0f;
    std::unique_ptr<CCamera> copy = camera.Clone();
    // Clone returns a base pointer. The cast proves that the copy is still the derived class, and
    // the plane checks below prove that its own fields came along.
    auto* cutscene = dynamic_cast<CutsceneCamera*>(copy.get());
    ASSERT_NE(cutscene, nullptr);
    EXPECT_EQ(cutscene->nearPlane, 3.0f);
    EXPECT_EQ(cutscene->farPlane, 300.0f);
}

// The picture is the largest 2:1 rectangle centred in the viewport. For 1280 x 480 the width is
// cut to 2 * 480 = 960, and the 320 left over is split into two bars of 160.
TEST_F(CutsceneCameraTest, WideScreenCutsThePictureToTwoToOne)
{
    struct Case
    {
        uint8_t wide;
        int32_t w, h, x, y;
        CutsceneCamera::Rect picture;
    };
    // In the 801 x 601 row the height is 801 / 2 = 400, and the top bar is (601 - 400) / 2 = 100,
    // so y is 7 + 100 = 107. The viewport's own offset is added after the centring.
    const Case cases[] = {
        {1, 1280, 480, 0, 0, {160, 0, 960, 480}}, // wider than 2:1: bars left and right
        {1, 800, 600, 0, 0, {0, 100, 800, 400}},  // narrower: bars above and below
        {1, 1000, 500, 0, 0, {0, 0, 1000, 500}},  // exactly 2:1: no bars
        {1, 1280, 480, 10, 20, {170, 20, 960, 480}},
        {1, 801, 601, 5, 7, {5, 107, 801, 400}}, // halves truncated
        {0, 800, 600, 3, 4, {3, 4, 800, 600}},   // flag off: the whole viewport
    };
    for (const Case& c : cases)
    {
        // Set before the camera is built and sized, so that the rectangles checked below are
        // worked out under this row's flag.
        gCutsceneWideScreen = c.wide;
        CutsceneCamera camera;
        camera.SetViewportRect(c.w, c.h, c.x, c.y);
        const CutsceneCamera::Rect& full = camera.GetFullViewport();
        const CutsceneCamera::Rect& picture = camera.GetPictureViewport();
        EXPECT_EQ(full.x, c.x);
        EXPECT_EQ(full.y, c.y);
        EXPECT_EQ(full.width, c.w);
        EXPECT_EQ(full.height, c.h);
        EXPECT_EQ(picture.x, c.picture.x) << c.w << " x " << c.h;
        EXPECT_EQ(picture.y, c.picture.y) << c.w << " x " << c.h;
        EXPECT_EQ(picture.width, c.picture.width) << c.w << " x " << c.h;
        EXPECT_EQ(picture.height, c.picture.height) << c.w << " x " << c.h;
        EXPECT_EQ(camera.GetViewportWidth(), c.picture.width);
        EXPECT_EQ(camera.GetViewportHeight(), c.picture.height);
        // The aspect follows the picture and not the whole viewport: 1280 x 480 gives 2.0 and not
        // 2.67, while the row with the flag off gives 800 / 600.
        EXPECT_FLOAT_EQ(camera.GetAspect(), float(c.picture.width) / float(c.picture.height));
    }
}

TEST_F(CutsceneCameraTest, AZeroSideLeavesTheViewportAlone)
{
    CutsceneCamera camera;
    camera.SetViewportRect(800, 600, 0, 0);
    // One zero side rejects the whole call, the valid side included. The 800 x 600 viewport from
    // the first call stays, with its 800 x 400 picture and aspect of 2.
    camera.SetViewportRect(0, 600, 9, 9);
    camera.SetViewportRect(800, 0, 9, 9);
    EXPECT_EQ(camera.GetFullViewport().width, 800);
    EXPECT_EQ(camera.GetPictureViewport().height, 400);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
}

// Pitch is the elevation in degrees, negative when looking down. The expected yaws match atan2(x,
// z) + 180, so +x gives 90 + 180 = 270, and -z gives 360 and not 0.
TEST_F(CutsceneCameraTest, DirectionToAnglesLooksAlongTheDirection)
{
    struct Case
    {
        CVector3 direction;
        float pitch, yaw;
    };
    // Makes (0, h, h) a unit vector that climbs at exactly 45 degrees.
    const float h = std::sqrt(0.5f);
    // A vertical direction has no heading, so its yaw is fixed at 180. The 1e-7 row shows that
    // there is a tolerance: taken literally, that tiny x would turn the yaw to 270.
    const Case cases[] = {
        {CVector3(0.0f, -1.0f, 0.0f), -90.0f, 180.0f},  // straight down
        {CVector3(1e-7f, -1.0f, 0.0f), -90.0f, 180.0f}, // a hair away from vertical
        {CVector3(0.0f, 1.0f, 0.0f), 90.0f, 180.0f},    // straight up
        {CVector3(0.0f, 0.0f, 1.0f), 0.0f, 180.0f},     {CVector3(0.0f, 0.0f, -1.0f), 0.0f, 360.0f},
        {CVector3(1.0f, 0.0f, 0.0f), 0.0f, 270.0f},     {CVector3(-1.0f, 0.0f, 0.0f), 0.0f, 90.0f},
        {CVector3(0.0f, -h, -h), -45.0f, 360.0f},       {CVector3(0.0f, h, h), 45.0f, 180.0f},
    };
    for (const Case& c : cases)
    {
        // Starts from 7s so that an angle the function fails to write shows up as an error.
        Vector angles(7.0f, 7.0f, 7.0f, 1.0f);
        CutsceneCamera::DirectionToAngles(angles, c.direction);
        EXPECT_NEAR(angles.x, c.pitch, 1e-3f)
            << c.direction.x << ", " << c.direction.y << ", " << c.direction.z;
        EXPECT_NEAR(angles.y, c.yaw, 1e-3f)
            << c.direction.x << ", " << c.direction.y << ", " << c.direction.z;
        EXPECT_EQ(angles.z, 0.0f);
    }
}

// With eye and target in one place there is no look direction. The view then gets zero angles and
// zero zoom, and even the frame's roll of 30 is dropped.
TEST_F(CutsceneCameraTest, AFrameWithEyeOnTargetSitsOnTheTarget)
{
    CameraFrame frame;
    frame.fieldOfView = 1.0f;
    frame.roll = 30.0f;
    frame.eye = CVector3(5.0f, 6.0f, 7.0f);
    frame.target = frame.eye;
    Vector position, rotation;
    // Both start at values that differ from the expected results, so an output left unwritten is
    // noticed.
    float zoom = -1.0f;
    float fov = 0.0f;
    CutsceneCamera::CameraFrameToView(frame, position, rotation, zoom, fov);
    EXPECT_EQ(zoom, 0.0f);
    EXPECT_EQ(fov, 1.0f);
    EXPECT_EQ(rotation.x, 0.0f);
    EXPECT_EQ(rotation.y, 0.0f);
    EXPECT_EQ(rotation.z, 0.0f);
    EXPECT_EQ(rotation.w, 1.0f);
    EXPECT_EQ(position.x, 5.0f);
    EXPECT_EQ(position.w, 1.0f);

    CutsceneCamera camera(800, 400);
    camera.SetCameraFrame(frame);
    ExpectVectorNear(camera.eyePosition, frame.target, 1e-4f);

    // Damaged frames (a field of view of 0, eye on target with no field of view) keep the
    // matrices finite.
    for (const float eyeZ : {7.0f, 17.0f})
    {
        // The zoom carries the tangent of half the field of view, which is 0 here. Dividing by
        // that tangent to recover the distance would give NaN or infinity. The two eyeZ values put
        // the eye on the target and 10 units away from it.
        frame.fieldOfView = 0.0f;
        frame.eye = CVector3(5.0f, 6.0f, eyeZ);
        camera.SetCameraFrame(frame);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_TRUE(std::isfinite(camera.GetModelView().m[i][j])) << i << ", " << j;
        EXPECT_TRUE(std::isfinite(camera.eyePosition.x));
    }
}

// Setting a frame and reading it back gives the same eye and target; the view matrix
// puts the eye at the origin and the target straight ahead at the eye distance.
TEST_F(CutsceneCameraTest, FramesRoundTripThroughTheView)
{
    struct Case
    {
        CVector3 eye, target;
        // The table gives both in degrees. The frame wants its field of view in radians but its
        // roll in degrees, so only the first is converted.
        float fovDegrees, roll;
    };
    const Case cases[] = {
        {CVector3(0.0f, 10.0f, 30.0f), CVector3(0.0f, 0.0f, 0.0f), 60.0f, 0.0f},
        {CVector3(-12.0f, 4.0f, 3.0f), CVector3(8.0f, -2.0f, 5.0f), 45.0f, 25.0f},
        {CVector3(100.0f, 50.0f, -40.0f), CVector3(90.0f, 48.0f, -20.0f), 80.0f, 300.0f},
        {CVector3(3.0f, 20.0f, 3.0f), CVector3(3.0f, 0.0f, 3.0f), 50.0f, 10.0f}, // straight down
    };
    for (const Case& c : cases)
    {
        CutsceneCamera camera(800, 400);
        CameraFrame frame;
        frame.nearPlane = 1.0f;
        frame.farPlane = 900.0f;
        frame.fieldOfView = c.fovDegrees * kDegreesToRadians;
        frame.roll = c.roll;
        frame.eye = c.eye;
        frame.target = c.target;
        camera.SetCameraFrame(frame);

        CameraFrame back;
        camera.GetCameraFrame(back);
        EXPECT_EQ(back.nearPlane, 1.0f);
        EXPECT_EQ(back.farPlane, 900.0f);
        EXPECT_FLOAT_EQ(back.fieldOfView, frame.fieldOfView);
        EXPECT_FLOAT_EQ(back.roll, c.roll);
        // The view holds a position, angles, zoom and field of view but no eye. The eye has to be
        // rebuilt through trigonometry, so it gets a looser tolerance than the target.
        ExpectVectorNear(back.eye, c.eye, 2e-3f);
        ExpectVectorNear(back.target, c.target, 1e-5f);
        ExpectVectorNear(camera.eyePosition, c.eye, 2e-3f);

        const Matrix& view = camera.GetModelView();
        const float distance = (c.target - c.eye).length();
        // View space is right-handed and looks down -z. In the first case the distance is sqrt(10
        // * 10 + 30 * 30), about 31.6, so the target lands at (0, 0, -31.6). Both points lie on
        // the roll axis, so these two checks cannot notice a wrong roll.
        ExpectVectorNear(cutscenecameratest::Transform(view, c.eye), CVector3(0.0f, 0.0f, 0.0f), 2e-3f);
        ExpectVectorNear(cutscenecameratest::Transform(view, c.target), CVector3(0.0f, 0.0f, -distance),
                         2e-3f);
    }
}

TEST_F(CutsceneCameraTest, TheRollTurnsTheViewAboutTheLookDirection)
{
    // The eye is on the z axis looking at the origin, so the view translation is along z only. The
    // x and y of the transformed point can therefore be read as those of the up direction.
    CutsceneCamera camera(800, 400);
    CameraFrame frame;
    frame.fieldOfView = 1.0f;
    frame.eye = CVector3(0.0f, 0.0f, 10.0f);
    frame.target = CVector3(0.0f, 0.0f, 0.0f);
    camera.SetCameraFrame(frame);
    // Without roll, world up is view up.
    const CVector3 up = cutscenecameratest::Transform(camera.GetModelView(), CVector3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(up.x, 0.0f, 1e-4f);
    EXPECT_NEAR(up.y, 1.0f, 1e-4f);
    frame.roll = 90.0f;
    camera.SetCameraFrame(frame);
    const CVector3 rolled = cutscenecameratest::Transform(camera.GetModelView(), CVector3(0.0f, 1.0f, 0.0f));
    // The absolute value leaves open which way a positive roll turns. Only the quarter turn itself
    // is required.
    EXPECT_NEAR(std::fabs(rolled.x), 1.0f, 1e-4f);
    EXPECT_NEAR(rolled.y, 0.0f, 1e-4f);
}

// A range counts only if near is above 0 and far is beyond near. Otherwise both planes are
// replaced together: -1 .. 100 becomes 5 .. 5000 and not 5 .. 100.
TEST_F(CutsceneCameraTest, PlanesWithoutARangeFallBackToTheDefaults)
{
    struct Case
    {
        float nearPlane, farPlane, wantNear, wantFar;
    };
    const Case cases[] = {
        {10.0f, 10.0f, 5.0f, 5000.0f}, // empty range
        {0.0f, 0.0f, 5.0f, 5000.0f},   {-1.0f, 100.0f, 5.0f, 5000.0f},
        {20.0f, 10.0f, 5.0f, 5000.0f}, {2.0f, 500.0f, 2.0f, 500.0f},
    };
    for (const Case& c : cases)
    {
        CutsceneCamera camera(800, 400);
        camera.nearPlane = c.nearPlane;
        camera.farPlane = c.farPlane;
        camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
        float n = 0.0f;
        float f = 0.0f;
        // SetProjection leaves its result in the global projection matrix, so the planes in effect
        // are recovered from there. The camera's own fields would only show what was asked for.
        cutscenecameratest::NearFarOf(rGetProjectionMatrix(), n, f);
        // The tolerance is relative because the far plane comes from 1 + m22, a tiny difference of
        // nearly equal floats that loses precision as far / near grows.
        EXPECT_NEAR(n, c.wantNear, c.wantNear * 1e-3f) << c.nearPlane << " .. " << c.farPlane;
        EXPECT_NEAR(f, c.wantFar, c.wantFar * 1e-3f) << c.nearPlane << " .. " << c.farPlane;
    }
}

// Dragging by 400, the shorter side of the 800 x 400 picture, rolls by 180 degrees, and the first
// argument has no effect. A half turn either way ends at the same wrapped angle, so the direction
// of the turn is not tested.
TEST_F(CutsceneCameraTest, RollByAShorterSideTurnsHalfATurnWrapped)
{
    CutsceneCamera camera(800, 400);
    camera.camRotation.z = 0.0f;
    camera.Roll(55, 400);
    EXPECT_NEAR(camera.camRotation.z, 180.0f, 1e-4f);
    camera.camRotation.z = 90.0f;
    camera.Roll(0, 400);
    EXPECT_NEAR(camera.camRotation.z, 270.0f, 1e-4f);
    camera.camRotation.z = 300.0f;
    camera.Roll(0, -400);
    EXPECT_NEAR(camera.camRotation.z, 120.0f, 1e-4f);
    // The pitch is not clamped by Rotate.
    camera.camRotation.x = 80.0f;
    // At the same rate, 200 of 400 pixels is 90 degrees, and a negative first argument raises the
    // pitch: 80 + 90 = 170, well past vertical.
    camera.Rotate(-200, 0);
    EXPECT_NEAR(camera.camRotation.x, 170.0f, 1e-4f);
}

TEST_F(CutsceneCameraTest, CopyFromKeepsTheGameCamerasEye)
{
    GameCamera game(800, 400);
    game.camPosition = Vector(10.0f, 2.0f, -4.0f, 1.0f);
    game.camRotation = Vector(-20.0f, 35.0f, 0.0f, 1.0f);
    game.camZoom = 12.0f;
    game.camFOV = 50.0f * kDegreesToRadians;
    // The fields were written directly, so the matrices are updated before this camera is copied
    // and its eyePosition compared.
    game.UpdateMatrices();

    CutsceneCamera camera(800, 400);
    // Non-zero planes make it visible that CopyFrom resets them to 0, which brings the default
    // planes back.
    camera.nearPlane = 4.0f;
    camera.farPlane = 40.0f;
    camera.CopyFrom(game);
    EXPECT_EQ(camera.nearPlane, 0.0f);
    EXPECT_EQ(camera.farPlane, 0.0f);
    EXPECT_FLOAT_EQ(camera.camFOV, game.camFOV);
    // The game camera's zoom is a plain distance, while this camera's zoom is that distance times
    // the tangent of half the field of view. Here tan(25 degrees) * 12 is about 5.6, and the eye
    // stays where it was.
    EXPECT_NEAR(camera.camZoom, std::tan(game.camFOV * 0.5f) * 12.0f, 1e-4f);
    ExpectVectorNear(camera.eyePosition, game.eyePosition, 1e-3f);

    // A perspective camera's zoom is already this camera's kind.
    PerspectiveCamera perspective(800, 400);
    // Copied unchanged, with no tangent factor. The 7 also differs from the 5.6 or so left by the
    // copy above, so a skipped copy would fail.
    perspective.camZoom = 7.0f;
    camera.CopyFrom(perspective);
    EXPECT_EQ(camera.camZoom, 7.0f);
}

TEST_F(CutsceneCameraTest, CopyFromANonPerspectiveCameraUsesTheGlobalFieldOfView)
{
    CGlobalFeel globals;
    // Held in degrees, so the camera's field of view becomes 72 * pi / 180, about 1.257 radians.
    globals.TPP_FOV = 72.0f;
    gEngineGlobals.GlobalFeel = &globals;
    OrthoCamera ortho(800, 400);
    ortho.camPosition = Vector(1.0f, 2.0f, 3.0f, 1.0f);
    ortho.camZoom = 3.0f;
    CutsceneCamera camera(800, 400);
    camera.CopyFrom(ortho);
    // The orthographic zoom of 3 is not carried over. A fixed 100 takes its place, while the
    // position is still copied.
    EXPECT_EQ(camera.camZoom, 100.0f);
    EXPECT_NEAR(camera.camFOV, 72.0f * kDegreesToRadians, 1e-6f);
    EXPECT_EQ(camera.camPosition.z, 3.0f);
}

// --- Drawn on a headless device ------------------------------------------------------------

namespace cutscenecameratest
{
struct Rgb
{
    int r, g, b;
};

Rgb PixelAt(platform::RenderContext& context, int x, int y)
{
    std::vector<uint32_t> rgba;
    EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
    // A failed read is already reported by the check above. The fallback to 0 only avoids indexing
    // an empty vector.
    const uint32_t p = rgba.empty() ? 0 : rgba[0];
    // Red is in the lowest byte and alpha is dropped: 0xFF8080FF gives (255, 128, 128).
    return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
}

::testing::AssertionResult Near(Rgb got, Rgb want)
{
    // A few steps of slack per channel absorb rounding in the blend, since half of 255 is 127.5.
    if (std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b
                                         << ") is not (" << want.r << ", " << want.g << ", " << want.b << ")";
}
} // namespace cutscenecameratest

// A 64 x 64 screen in wide-screen mode: a 64 x 32 picture with 16-pixel bars above and
// below.
class CutsceneCameraGlTest : public CutsceneCameraTest
{
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        // The base set-up comes first because it turns wide-screen on, and the camera is sized
        // under that flag further down.
        CutsceneCameraTest::SetUp();
        // A failed ASSERT leaves SetUp at once, but TearDown still runs. It must therefore cope
        // with no camera and an engine that never started.
        ASSERT_TRUE(context.CreateHeadless(kSize, kSize));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_started = true;
        camera = std::make_unique<CutsceneCamera>();
        camera->SetViewportRect(kSize, kSize, 0, 0);
    }
    void TearDown() override
    {
        // The camera goes first, while the engine it was created under is still running.
        camera.reset();
        if (m_started)
            CloseEngineCore();
        // Makes fresh matrix stacks before the base TearDown sets the view camera again.
        rCreateMatrixStacks();
        CutsceneCameraTest::TearDown();
    }

    // A white frame with the bars, then the fades.
    void DrawFrame(const std::vector<std::pair<Vector, bool>>& fades)
    {
        ASSERT_EQ(BeginScene(), 0);
        SetViewport(0, 0, -1, -1);
        // Against white, black bars and tinted fades both stand out, and an untouched pixel stays
        // (255, 255, 255).
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
        // The bars are drawn before the fades, so a full-screen fade can cover them.
        camera->DrawOverlay();
        for (const auto& [colour, fullscreen] : fades)
            camera->ScreenFade(colour, fullscreen);
        EndScene();
    }
    cutscenecameratest::Rgb Pixel(int x, int y) { return cutscenecameratest::PixelAt(context, x, y); }

    BackgroundColorReset backgroundReset;
    // Members are destroyed in reverse order, so the context outlives the camera declared after
    // it.
    platform::RenderContext context;
    std::unique_ptr<CutsceneCamera> camera;

private:
    // True only once the engine core has started, so TearDown never closes one that failed to
    // start.
    bool m_started = false;
};

using cutscenecameratest::Near;
using cutscenecameratest::Rgb;

TEST_F(CutsceneCameraGlTest, BarsAreBlackAndAFadeBlendsOverThePictureOnly)
{
    DrawFrame({{Vector(1.0f, 0.0f, 0.0f, 0.5f), false}});
    EXPECT_TRUE(Near(Pixel(32, 2), Rgb{0, 0, 0}));        // top bar
    EXPECT_TRUE(Near(Pixel(32, 61), Rgb{0, 0, 0}));       // bottom bar
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 128, 128})); // half red over white
    // The picture fills rows 16 to 47, so this pixel sits just inside its corner and shows that
    // the fade reaches the edge.
    EXPECT_TRUE(Near(Pixel(1, 17), Rgb{255, 128, 128}));
}

TEST_F(CutsceneCameraGlTest, AFullScreenFadeCoversTheBars)
{
    DrawFrame({{Vector(0.0f, 0.0f, 1.0f, 1.0f), true}});
    EXPECT_TRUE(Near(Pixel(32, 2), Rgb{0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(5, 62), Rgb{0, 0, 255}));
}

TEST_F(CutsceneCameraGlTest, AFadeOfAlphaZeroDrawsNothing)
{
    // The pixels show only that nothing visible changed, as a blend this faint would round away
    // anyway. That the alpha 0 fade is skipped outright is shown by the log in
    // TheGameDebugSwitchReportsEachDrawnFade.
    DrawFrame({{Vector(1.0f, 0.0f, 0.0f, 0.0f), true}, {Vector(0.0f, 1.0f, 0.0f, 1e-7f), false}});
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(32, 2), Rgb{0, 0, 0}));
}

TEST_F(CutsceneCameraGlTest, WithoutWideScreenThereAreNoBars)
{
    gCutsceneWideScreen = 0;
    // SetUp sized the camera with the flag on, so it is sized again for the picture to become the
    // full 64 x 64.
    camera->SetViewportRect(kSize, kSize, 0, 0);
    DrawFrame({});
    EXPECT_TRUE(Near(Pixel(32, 2), Rgb{255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(32, 61), Rgb{255, 255, 255}));
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 255, 255}));
}

TEST_F(CutsceneCameraGlTest, TheGameDebugSwitchReportsEachDrawnFade)
{
    CGameDebugFeel debug;
    debug.Report_Cutscene_actions = 1;
    gEngineGlobals.GameDebugFeel = &debug;
    std::string log;
    {
        ConsoleLogCapture capture;
        // The two fades differ in their fullscreen flag, so "fullscreen=0" in the log could only
        // come from the one with alpha 0.
        DrawFrame({{Vector(1.0f, 0.0f, 0.0f, 0.5f), true}, {Vector(0.0f, 1.0f, 0.0f, 0.0f), false}});
        // Read while the capture is still alive, into a string declared outside its scope so that
        // the checks can use it afterwards.
        log = capture.ReadLog();
    }
    EXPECT_NE(log.find("CutsceneCamera:ScreenFade fullscreen=1, color [1.00, 0.00, 0.00, 0.50]"),
              std::string::npos)
        << log;
    // A fade of alpha 0 does nothing at all, its report included.
    EXPECT_EQ(log.find("fullscreen=0"), std::string::npos) << log;
}
