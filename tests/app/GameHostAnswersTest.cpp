// What the game answers the player's weapon actions through the world's hosts: the
// cursor ray through the current game camera, the weapon keys from the game's key state,
// and the targetter's mode, objects and distance with the player control's target
// selection.
#include "app/EngineHooks.h"

#include "characters/PlayerInputHost.h"
#include "core/EngineGlobals.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "files/GameFeel.h"
#include "game/CameraSettings.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControl.h"
#include "game/Targetter.h"
#include "platform/Input.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/TargetterHost.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
::testing::AssertionResult SamePoint(const CVector3& a, const CVector3& b, float tolerance = 1e-3f)
{
    // Each axis is compared on its own, so the tolerance bounds a box and not a distance. A NaN
    // coordinate fails, because no comparison with NaN is true.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}
} // namespace

// Fixture for the hosts' answers. It installs the engine's hooks, points the camera, settings and
// input globals at test-owned objects, and puts the old values back afterwards, since the game
// object and those globals outlive each test.
class GameHostAnswersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        rCreateMatrixStacks();
        InstallEngineHooks();
        // Targetter() and the tests dereference the control without a check, so the test body must
        // not run without one.
        ASSERT_NE(gGame.GetControl(), nullptr);
        // Everything the tests overwrite is saved before the first assignment below; a global
        // changed by a new test needs the same pair of save and restore.
        m_savedCamera = gCurrentCamera;
        m_savedCursor = gGame.TargetterPosition;
        m_savedFeel = gEngineGlobals.GameFeel;
        m_savedFar = gFarPlaneDistance;
        m_savedTarget = gTargetCameraSettings;
        m_savedActual = gActualCameraSettings;
        gFarPlaneDistance = 10000.0f;
        // These globals now point into the fixture, so TearDown has to replace them before the
        // fixture object is destroyed.
        gTargetCameraSettings = &m_targetSettings;
        gActualCameraSettings = &m_actualSettings;
        // Both settings get the same near distance, so the expected ray does not depend on which
        // of the two is read.
        m_targetSettings.NearClipPlane = 2.0f;
        m_actualSettings.NearClipPlane = 2.0f;
        // m_savedInput serves only as storage for these four fields; its other fields are not
        // copied from the game and must not be written back.
        m_savedInput.KeyboardSource = gGame.Input.KeyboardSource;
        m_savedInput.KeyboardPresent = gGame.Input.KeyboardPresent;
        std::memcpy(m_savedInput.KeyState, gGame.Input.KeyState, sizeof(m_savedInput.KeyState));
        std::memcpy(m_savedInput.GameKeyLatch, gGame.Input.GameKeyLatch, sizeof(m_savedInput.GameKeyLatch));
    }

    void TearDown() override
    {
        // The targetter belongs to the game's control and outlasts the test, so its mode and
        // line-of-sight data are put back to newly constructed values.
        Targetter() = CTargetter();
        Targetter().LOS_data = LOSData();
        gGame.GetControl()->SetTargetSelected(false);
        // A test's camera is a local of its body and is already destroyed here, so the global must
        // stop pointing at it before anything reads it.
        gCurrentCamera = m_savedCamera;
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        gGame.TargetterPosition = m_savedCursor;
        gEngineGlobals.GameFeel = m_savedFeel;
        gFarPlaneDistance = m_savedFar;
        gTargetCameraSettings = m_savedTarget;
        gActualCameraSettings = m_savedActual;
        gGame.Input.KeyboardSource = m_savedInput.KeyboardSource;
        gGame.Input.KeyboardPresent = m_savedInput.KeyboardPresent;
        std::memcpy(gGame.Input.KeyState, m_savedInput.KeyState, sizeof(m_savedInput.KeyState));
        // The previous state gets the same saved bytes as the current one, so a comparison of the
        // two shows no key as changed after the test.
        std::memcpy(gGame.Input.PrevKeyState, m_savedInput.KeyState, sizeof(m_savedInput.KeyState));
        std::memcpy(gGame.Input.GameKeyLatch, m_savedInput.GameKeyLatch, sizeof(m_savedInput.GameKeyLatch));
    }

    // Returns a reference to the game's own targetter, so what a test changes through it is what
    // the hosts then read.
    static CTargetter& Targetter() { return gGame.GetControl()->GetTargetter(); }

    // A third-person game camera looking down at the scene, its matrices those of a frame.
    void BeginCameraFrame(GameCamera& camera)
    {
        // Position, rotation and zoom are set before BeginFrame, so that the frame is begun with
        // them. The caller's camera must live as long as gCurrentCamera points to it.
        camera.camPosition = Vector(100.0f, 50.0f, -20.0f, 1.0f);
        camera.camRotation = Vector(20.0f, 120.0f, 0.0f, 1.0f);
        camera.camZoom = 30.0f;
        camera.BeginFrame(nullptr);
        gCurrentCamera = &camera;
    }

    CCameraSettings m_targetSettings;
    CCameraSettings m_actualSettings;
    CGameInput m_savedInput;

private:
    CCamera* m_savedCamera = nullptr;
    CVector2 m_savedCursor{0.0f, 0.0f};
    CGameFeel* m_savedFeel = nullptr;
    float m_savedFar = 0.0f;
    CCameraSettings* m_savedTarget = nullptr;
    CCameraSettings* m_savedActual = nullptr;
};

// Checks the ray three ways: along the view direction at the screen centre, against the
// targetter's own ray off the centre, and with offsets against a cursor that was really moved.
TEST_F(GameHostAnswersTest, TheCursorRayIsTheTargetterPositionUnprojectedThroughTheGameCamera)
{
    // The sevens are no expected result: a call that returned true without writing the points
    // would give a ray of length 0 and fail the length check below.
    CVector3 nearPoint(7.0f, 7.0f, 7.0f);
    CVector3 farPoint(7.0f, 7.0f, 7.0f);
    gCurrentCamera = nullptr;
    EXPECT_FALSE(playertargetter::GetCursorRay(0.0f, 0.0f, nearPoint, farPoint)) << "no camera, no ray";

    GameCamera camera(160, 100);
    BeginCameraFrame(camera);

    // The centre of the screen: the ray starts on the near plane and runs along the view.
    gGame.SetTargetterPosition(CVector2(0.0f, 0.0f));
    ASSERT_TRUE(playertargetter::GetCursorRay(0.0f, 0.0f, nearPoint, farPoint));
    Vector view;
    camera.GetViewDirection(view);
    const CVector3 along(view.x, view.y, view.z);
    // The near clip plane is 2 in both camera settings, so the ray has to start 2 units from the
    // eye along the view.
    EXPECT_TRUE(SamePoint(nearPoint, camera.eyePosition + along * 2.0f, 2e-2f));
    EXPECT_TRUE(SamePoint((farPoint - nearPoint).normalized(), along, 1e-3f));
    // Depth 0.9 lies n f / (f - 0.9 (f - n)) = 19.96 units from the eye with the near plane
    // at 2 and the far one at 10000.
    EXPECT_NEAR((farPoint - nearPoint).length(), 19.964f - 2.0f, 2e-2f);

    // Off the centre, the ray's ends are those of the targetter's own aim ray; the offsets
    // move the screen point in screen units.
    gGame.SetTargetterPosition(CVector2(0.2f, -0.3f));
    ASSERT_TRUE(playertargetter::GetCursorRay(0.0f, 0.0f, nearPoint, farPoint));
    EXPECT_TRUE(SamePoint(nearPoint, Targetter().GetTargetterStartWorldPosition()));
    EXPECT_TRUE(SamePoint(farPoint, Targetter().GetTargetterEndWorldPosition(), 1e-1f));
    // The cursor is first moved to where the offsets should lead: 0.2 + 0.1 = 0.3 and -0.3 + 0.2 =
    // -0.1. The targetter's ray there is kept as the expected result.
    gGame.SetTargetterPosition(CVector2(0.3f, -0.1f));
    const CVector3 movedNear = Targetter().GetTargetterStartWorldPosition();
    const CVector3 movedFar = Targetter().GetTargetterEndWorldPosition();
    // Back at the old cursor position, only the offsets passed to GetCursorRay can produce the
    // moved ray.
    gGame.SetTargetterPosition(CVector2(0.2f, -0.3f));
    ASSERT_TRUE(playertargetter::GetCursorRay(0.1f, 0.2f, nearPoint, farPoint));
    EXPECT_TRUE(SamePoint(nearPoint, movedNear));
    EXPECT_TRUE(SamePoint(farPoint, movedFar, 1e-1f));
}

// Presses the two bound keys in all four combinations and compares every weapon key's answer, then
// removes the settings while the keys are still held.
TEST_F(GameHostAnswersTest, WeaponKeysAreTheActionAndPickupKeysOfTheGameSettings)
{
    CGameFeel feel;
    feel.Action = 6;     // F
    feel.Pickup_key = 5; // E
    gEngineGlobals.GameFeel = &feel;
    platform::KeyboardInput keyboard;
    keyboard.OnFocusChanged(true);
    gGame.Input.KeyboardSource = &keyboard;
    gGame.Input.KeyboardPresent = true;
    std::memset(gGame.Input.GameKeyLatch, 1, sizeof(gGame.Input.GameKeyLatch));

    // The first two fields are the keys held, the other three the expected answers for primary
    // fire, secondary fire and throw.
    struct Case
    {
        bool action;
        bool pickup;
        bool primary;
        bool secondary;
        bool thrown;
    };
    // The action key alone gives primary fire and throw, the pickup key alone secondary fire. The
    // last row shows that neither key blocks the other.
    const Case cases[] = {
        {false, false, false, false, false},
        {true, false, true, false, true},
        {false, true, false, true, false},
        {true, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        // A false sends a release, so a row does not inherit keys from the row before: the third
        // row lets go of the action key that the second pressed.
        keyboard.OnKey(GameKeyScanCode(feel.Action), 0, c.action);
        keyboard.OnKey(GameKeyScanCode(feel.Pickup_key), 0, c.pickup);
        // The events went to the keyboard source only; the poll brings them into the game's input
        // before the answers are read.
        gGame.PollInput();
        EXPECT_EQ(playerinput::IsWeaponKeyDown(WEAPON_KEY_PRIMARY_FIRE), c.primary) << c.action << c.pickup;
        EXPECT_EQ(playerinput::IsWeaponKeyDown(WEAPON_KEY_SECONDARY_FIRE), c.secondary)
            << c.action << c.pickup;
        EXPECT_EQ(playerinput::IsWeaponKeyDown(WEAPON_KEY_THROW), c.thrown) << c.action << c.pickup;
        // The second action key of the Game settings is the pickup key by default; the
        // first action key (the life drain's) is not pressed here.
        EXPECT_EQ(playerinput::IsWeaponKeyDown(WEAPON_KEY_SECOND_ACTION), c.pickup) << c.action << c.pickup;
        EXPECT_FALSE(playerinput::IsWeaponKeyDown(WEAPON_KEY_TAKE_HEALTH)) << c.action << c.pickup;
        // 5 and -1 are not weapon keys and must answer false even in the rows where keys are held.
        EXPECT_FALSE(playerinput::IsWeaponKeyDown(5)) << "no such weapon key";
        EXPECT_FALSE(playerinput::IsWeaponKeyDown(-1)) << "no such weapon key";
    }
    // Without the Game settings no key is bound, so none is down.
    gEngineGlobals.GameFeel = nullptr;
    // The last row left both keys down, so this false comes from the missing settings and not from
    // a released key.
    EXPECT_FALSE(playerinput::IsWeaponKeyDown(WEAPON_KEY_PRIMARY_FIRE));
    keyboard.OnKey(GameKeyScanCode(feel.Action), 0, false);
    keyboard.OnKey(GameKeyScanCode(feel.Pickup_key), 0, false);
    gGame.PollInput();
    // The keyboard is a local of this test, so the game must let go of it before it is destroyed.
    gGame.Input.KeyboardSource = nullptr;
}

// Sets the targetter and the control directly and reads each value back through the host
// functions.
TEST_F(GameHostAnswersTest, TheTargettersModeObjectsAndDistanceAndTheTargetSelection)
{
    // Manual is set first, so the later 0 is a real change and not just the value the targetter
    // started with.
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, false);
    EXPECT_EQ(playertargetter::GetTargetterMode(), 1);
    Targetter().ChangeMode(TARGETTER_MODE_AUTOMATIC, false);
    EXPECT_EQ(playertargetter::GetTargetterMode(), 0);

    CBaseObject shooter;
    shooter.SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(playertargetter::GetTargetterTargettedObject(), nullptr);
    EXPECT_EQ(playertargetter::GetTargetterSelectedObject(), nullptr);
    // With no target the distance is a fixed marker value, which callers have to tell apart from a
    // measured distance.
    EXPECT_EQ(playertargetter::GetTargetterDistanceToTargettedPoint(&shooter), CTargetter::kNoDistance)
        << "nothing targeted: no distance";

    CBaseObject target;
    Targetter().LOS_data.Target = &target;
    Targetter().LOS_data.Point = CVector3(3.0f, 4.0f, 0.0f);
    EXPECT_EQ(playertargetter::GetTargetterTargettedObject(), &target);
    // The distance runs from the shooter at the origin to the line-of-sight point: the root of 3 *
    // 3 + 4 * 4 is 5. The target's own position is not set and plays no part.
    EXPECT_FLOAT_EQ(playertargetter::GetTargetterDistanceToTargettedPoint(&shooter), 5.0f);
    // Cleared because target is a local object and the targetter outlives it.
    Targetter().LOS_data.Target = nullptr;

    EXPECT_FALSE(playertargetter::IsTargetSelectionActive());
    gGame.GetControl()->SetTargetSelected(true);
    EXPECT_TRUE(playertargetter::IsTargetSelectionActive());
    gGame.GetControl()->ResetControlState();
    EXPECT_FALSE(playertargetter::IsTargetSelectionActive()) << "a new scene starts without a selection";
}

// Effect lists shake the game's own camera: a quake and a back-shock started by their
// elements reach the player control.
TEST_F(GameHostAnswersTest, EffectElementsStartTheGameCamerasQuakeAndBackShock)
{
    CGameControl* control = gGame.GetControl();
    // Both effects are stopped first, so finding them active below proves that the effect list
    // started them.
    control->StopQuakeEffect();
    control->StopBackShockEffect();
    {
        CCombatEffect effect;
        const CGameTime start(40.0);
        // One list holds two elements parted by '#', each opening with its name in brackets, and a
        // single call has to start both.
        EXPECT_TRUE(StartEffects(&effect, EFFECT_EVENT_FIRE,
                                 "(quake) life 3 xamplitude 0.5#(shock-camera) amplitude 4", -1, nullptr,
                                 &start, nullptr));
        EXPECT_TRUE(control->IsQuakeActive());
        EXPECT_TRUE(control->IsBackShockActive());
        effect.StopAllElements();
    }
    // The control outlives the effect, so its shaking is ended here and does not reach the next
    // test.
    control->StopQuakeEffect();
    control->StopBackShockEffect();
}
