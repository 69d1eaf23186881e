// The third-person player camera of the player control: camera settings from the scripts
// and their blend, the pitch curve, collision rays, the distance spring, the back-half
// rule, the timed rotation, the control path and the base-point smoothing.
#include "game/GameControl.h"

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControlCameraMath.h"
#include "movement/MovementController.h"
#include "scene/LOSData.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gc = gamecamera;

namespace
{
// Shared by the central ray, the four side rays and the search in FindVisiblePoint, so that they
// agree on what blocks the view.
constexpr int32_t tpp_kCameraLOSFlags = 25;
// Settings ID that marks the camera as still waiting for its settings. While the actual settings
// carry it, UpdateCameraSettings asks the script each frame, and the first settings to arrive are
// applied without a blend.
constexpr int32_t tpp_kSettingsNotInstalled = -99;
// Spring sub-step (seconds) and the most sub-steps one frame takes.
constexpr float tpp_kSpringStep = 0.01f;
// At 0.01 s a step this covers 10 s of frame time; the rest of a longer frame is dropped.
constexpr int32_t tpp_kMaxSpringSubSteps = 1000;

CVector3 tpp_Xyz(const Vector& v)
{
    return CVector3(v.x, v.y, v.z);
}

// 1 / sqrt(x) by the integer estimate and one Newton step; sqrt(x) is 1 over it.
float tpp_FastSqrt(float x)
{
    // Zero has no finite inverse root and a negative value has no real one, so both return 0
    // before the estimate.
    if (x <= 0.0f)
        return 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    // The bits are copied with memcpy because reading a float through an integer pointer breaks
    // the aliasing rules. Halving the bits roughly halves the exponent, and the Newton step below
    // cuts the error to about 0.2 percent.
    bits = 0x5F3759DFu - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof(y));
    y = y * (1.5f - 0.5f * x * y * y);
    return 1.0f / y;
}

// Into (-180, 180].
float tpp_WrapSigned(float degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}

float tpp_ClampOrdered(float value, float low, float high)
{
    // The upper bound is applied last, so it wins when low exceeds high. std::clamp would be
    // undefined for such bounds, and limits that come from settings can be in that order.
    return std::min(std::max(value, low), high);
}

// One spring step of a single value towards `anchor` at rest length `rest`.
float tpp_SpringStepValue(float p, float anchor, float previousAnchor, float h, float k, float c, float rest)
{
    // The value carries no velocity: the force moves it directly. With p = 10, a resting anchor at
    // 8, k = 20, rest = 0.1 and h = 0.01, the force is 20 * (0.1 - 2) = -38 and the result is
    // 9.62. The c term adds a push from the anchor's own movement.
    const float d = p - anchor;
    const float u = std::fabs(d);
    // On the anchor there is no direction to push in, and dividing by u would fail, so the value
    // stays where it is to within the tolerance.
    if (u <= 1e-6f)
        return p + d;
    const float dir = d / u;
    const float force = c * (h * (previousAnchor - anchor)) * dir + k * (rest - u);
    return p + h * force * dir;
}

float tpp_EaseSettings(float t, int32_t kind)
{
    // Halfway through the blend, kind 2 has already covered 0.71 of the way, kind 3 only 0.29 and
    // the S-curve used for other kinds exactly 0.5.
    if (kind == 2)
        return std::sin(t * kPi * 0.5f);
    if (kind == 3)
        return 1.0f - std::sin((1.0f - t) * kPi * 0.5f);
    return gc::SineEase(t);
}

// Given to the control path as its follow-point source. It returns false and leaves the point
// untouched when there is no player.
bool tpp_PlayerCameraTarget(CVector3& point)
{
    CBaseCharacterObject* player = gc::PlayerCharacter();
    if (player == nullptr)
        return false;
    point = player->GetCameraTargetPoint();
    return true;
}

// The end of the aim ray: the world point under the game's targetter position at depth 0.9.
CVector3 tpp_AimPoint(const GameCamera& camera)
{
    CVector3 point;
    camera.UnprojectScreenPoint(point, gGame.TargetterPosition.x, gGame.TargetterPosition.y, 0.9f);
    return point;
}
} // namespace

// ---- Reset ------------------------------------------------------------------------------

void CGameControl::ResetCameraState()
{
    // The order matters: the general defaults go into the target settings, the target is copied to
    // the actual settings, and only then does the target get its distances, limits and spring
    // speeds.
    const CGameTime& now = gc::Now();
    m_backShockActive = 0;
    m_backShockStart = CGameTime::ZERO;
    m_backShockEnd = CGameTime::ZERO;
    m_backShockAmplitude = 0.0f;
    m_backShockSplit = 0.0f;
    m_quakeActive = 0;
    m_quakeStart = CGameTime::ZERO;
    m_quakeLife = m_quakeXAmplitude = m_quakeYAmplitude = m_quakeXFrequency = m_quakeYFrequency = 0.0f;

    CCameraSettings& target = m_targetSettings;
    // While the group is not loaded, the target keeps the values it had for these fields.
    if (const CGlobalFeel* globals = gEngineGlobals.GlobalFeel)
    {
        target.InterpolationType = 4;
        target.LookAtPoint = CVector3(0.0f, 0.0f, 0.0f);
        target.LookAtPointW = 1.0f;
        target.AllowXRotation = true;
        target.AllowYRotation = true;
        target.IsometricCameraXRotation = 70.0f;
        target.IsometricCameraMinXRotation = -85.0f;
        target.IsometricCameraYRotation = 360.0f;
        target.IsometricCameraMinYRotation = 0.0f;
        target.IsometricCameraDistance = globals->Isometric_camera_distance;
        target.IsometricCameraMinDistance = globals->Isometric_camera_min_distance;
        target.MouseWheelZoomSensitivity = globals->Mouse_wheel_zoom_sensitivity;
        target.ZoomControlsXRotation = globals->Zoom_controls_x_rotation != 0;
        target.XRotationControlsZoom = globals->X_rotation_controls_zoom != 0;
        target.CurrentFOV = globals->TPP_FOV;
        target.OldFOV = globals->TPP_FOV;
        target.NearClipPlane = globals->TPP_near_clip_plane;
        target.TPPHeight = globals->TPP_height;
        target.DisableCharactersCollidingWithCamera = globals->Disable_characters_colliding_with_camera != 0;
        target.CameraCollisionsDistance = globals->Camera_collisions_distance;
        target.MaxBlendDistance = globals->Max_blend_distance;
        target.MinBlendDistance = globals->Max_blend_distance * 0.5f;
        target.CameraFwTranslation = globals->Camera_fw_translation;
        target.CameraLeftTranslation = 0.0f;
        target.CameraZRotation = 0.0f;
        target.CameraCrouchYTranslation = globals->Camera_crouch_y_translation;
        target.EnableCameraCollisions = globals->Enable_camera_collisions != 0;
        target.BlendObjectsCollidingWithCamera = false;
        target.MinCollisionDistance = 0.0f;
        target.BlendingTime = globals->Blending_time;
        target.BlendingValue = globals->Blending_value;
        target.MouseControlsFOV = false;
        target.MinFOV = 0.0f;
        target.MaxFOV = 90.0f;
        target.XRotationTranslation = CVector3(0.0f, 0.0f, 0.0f);
        target.Collision = true;
        target.IsometricCameraDefaultRotation = false;
        target.IsometricCameraDefaultXRotation = 0.0f;
        target.IsometricCameraDefaultYRotation = 0.0f;
        target.YRotationRange = 0.0f;
        target.DownToHeadMult = 75.0f;
    }
    m_forwardRamp = m_backwardRamp = m_returnRamp = 0.0f;
    m_forwardFactor = m_backwardFactor = 0.0f;
    m_returnStartDistance = m_currentDistance = m_smoothedDistance = 20.0f;
    m_distanceRatio = 1.0f;
    m_unobstructed = 0;

    // Set again here because the block above is skipped without the global settings.
    target.Collision = true;
    m_springPreviousTarget = m_springValue = m_smoothedDistance;
    // Copied before the assignments below, so those reach the actual settings only through a later
    // blend or new settings.
    m_actualSettings = target;
    m_settingsBlend = 0;
    m_settingsBlendStart = CGameTime::ZERO;

    target.CameraSpringSpeedZoom = 0.01f;
    target.CameraSpringSpeedUnZoom = 0.01f;
    target.forwardDistance = 2.0f;
    target.UpDown_Jump_Time = 2.0f;
    target.ID = tpp_kSettingsNotInstalled;
    target.UpLimit = 12.0f;
    target.DownLimit = -8.0f;
    target.ToPlayerDistance = 10.0f;
    target.CameraDistance = 40.0f;
    target.CameraSpringDistance = 5.0f;
    target.BackToDefaultSpeed = 0.2f;
    target.backDistance = 1.0f;
    target.UpDown_Jump_Distance = -4.0f;
    target.DontUseSectorBox = false;
    target.BlockRotationLimit = false;
    target.AddXAngle = target.AddXDistance = target.AddYDistance = 0.0f;
    target.AdditionalYAngle = target.AdditionalXAngle = 0.0f;
    // The copy above was made before the target got this ID, so the actual settings need it
    // separately. It makes the next UpdateCameraSettings request settings from the script.
    m_actualSettings.ID = tpp_kSettingsNotInstalled;

    m_vehicleCameraFOV = 0.0f;
    m_springTarget = nullptr;
    m_springLookObject = nullptr;
    m_springBias = CVector3(0.0f, 0.0f, 0.0f);
    m_screenshotDistance = 50.0f;
    m_screenshotSpeed = 0.4f;
    m_linkedObject = nullptr;

    m_controlPath.Clear();
    // Lets the follow nodes of the path ask for the player's present target point instead of
    // holding a fixed one.
    m_controlPath.SetFollowPointSource(&tpp_PlayerCameraTarget);
    m_timedRotationEnd = CGameTime::ZERO;
    m_timedRotationTarget = m_timedRotationStartAngles = CVector3(0.0f, 0.0f, 0.0f);
    m_storedPitch = 0.0f;
    m_smoothingEnabled = 0;
    // Both faders are started with a zero duration and updated at once, so their weight of 1
    // doesn't have to wait for the next frame's update.
    m_springWeightFader.Start(now, 1.0f, 0.0f, FADE_EASE_IN_OUT);
    m_springWeightFader.Update(now);
    m_smoothingFader.Start(now, 1.0f, 0.0f, FADE_EASE_IN_OUT);
    m_smoothingFader.Update(now);
}

// ---- Settings ---------------------------------------------------------------------------

bool CGameControl::UseNewSettings(const CCameraSettings& settings)
{
    // Settings are told apart by ID alone, so sending changed values under the ID in use has no
    // effect.
    if (settings.ID == m_actualSettings.ID)
    {
        ConsolePrint(COLOR_WHITE, "UseNewSettings canceled. CameraSettingsActual.ID=%d, settings.ID=%d\n",
                     m_actualSettings.ID, settings.ID);
        return false;
    }
    CBaseCharacterObject* player = gc::PlayerCharacter();
    // While movement controller 16 is active, only settings with ID 5 get through. A refusal
    // leaves the actual ID as it was, so a pending request is repeated on the next frame.
    if (player != nullptr && player->TestMovementCtrl(16) && settings.ID != 5)
        return false;
    const int32_t previousID = m_actualSettings.ID;
    // The blend starts from the values in use now, so a switch in the middle of an earlier blend
    // goes on from there without a jump.
    m_startSettings = m_actualSettings;
    m_targetSettings = settings;
    CCameraSettings& actual = m_actualSettings;
    const CCameraSettings& target = m_targetSettings;
    // Flags and field-of-view limits have no useful halfway state and change at once. Distances,
    // angles and the look-at point are left to BlendCameraSettings.
    actual.ID = target.ID;
    actual.InterpolationType = target.InterpolationType;
    m_settingsBlend = 1;
    m_settingsBlendStart = gc::Now();
    // The first settings have nothing meaningful to blend from, so their blend time becomes 0 and
    // they are applied at the end of this call.
    actual.ChangeCameraTime = previousID == tpp_kSettingsNotInstalled ? 0.0f : target.ChangeCameraTime;
    actual.EnableCameraCollisions = target.EnableCameraCollisions;
    actual.BlendingTime = target.BlendingTime;
    actual.MaxFOV = target.MaxFOV;
    actual.BlendingValue = target.BlendingValue;
    actual.BlockRotationLimit = target.BlockRotationLimit;
    actual.BlendObjectsCollidingWithCamera = target.BlendObjectsCollidingWithCamera;
    actual.MouseControlsFOV = target.MouseControlsFOV;
    actual.MinFOV = target.MinFOV;
    actual.DontUseSectorBox = target.DontUseSectorBox;
    // Must come before any blend, because it shifts the target's look-at point and sets its
    // additional angles. The minus sign cancels the subtraction inside, so AddYDistance raises the
    // point.
    AdjustLookAtForSettings(target.AddXDistance, -target.AddYDistance);
    if (player != nullptr &&
        m_startSettings.BlendObjectsCollidingWithCamera != target.BlendObjectsCollidingWithCamera)
        player->CameraFadeState = 0;
    // A maximum of 0 means no limits. With 40 to 70, a present value of 80 becomes 70 and one of
    // 30 becomes 40; if the maximum does not exceed the minimum, the minimum wins.
    if (actual.MaxFOV != 0.0f)
    {
        if (std::min(actual.MaxFOV, actual.CurrentFOV) <= actual.MinFOV)
            actual.CurrentFOV = actual.MinFOV;
        else if (actual.MaxFOV < actual.CurrentFOV)
            actual.CurrentFOV = actual.MaxFOV;
    }
    actual.OldFOV = actual.CurrentFOV;
    // While latched, AllowCameraYawChange accepts any yaw. The player's rotation at this moment is
    // kept with the latch.
    m_latched = target.YRotationRange != 0.0f ? 1 : 0;
    if (m_latched && player != nullptr)
        player->GetRotationCopy(m_latchedRotation);
    // With no blend time the single call lands on the target values and clears the blend flag.
    if (actual.ChangeCameraTime == 0.0f)
        BlendCameraSettings();
    return true;
}

// Moves the target look-at point by the given offsets and works out the angles by which the camera
// turns to keep its aim on the same world point.
void CGameControl::AdjustLookAtForSettings(float a, float y)
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (gc::PlayerCharacter() == nullptr || camera == nullptr)
        return;
    const CVector3 aim = tpp_AimPoint(*camera);
    const float yaw = camera->camRotation.y * kDegreesToRadians;
    const CVector3& look = m_actualSettings.LookAtPoint;
    // Turns the look-at offset by the camera's yaw into world axes, the same way PlaceCameraLookAt
    // does, so the distance is measured from the point the camera really looks at.
    const CVector3 off(std::cos(yaw) * look.x + std::sin(yaw) * look.z, look.y,
                       std::cos(yaw) * look.z - std::sin(yaw) * look.x);
    const float dist = (aim - (GetCameraBasePoint() + off)).length();
    CCameraSettings& target = m_targetSettings;
    target.LookAtPoint.x += a;
    // This is the angle the sideways shift covers at the aim point's distance: a shift of 2 at a
    // distance of 40 gives about 2.86 degrees.
    target.AdditionalYAngle = std::atan2(a, dist) * kRadiansToDegrees;
    target.LookAtPoint.y -= y;
    target.AdditionalXAngle = std::atan2(y, dist) * kRadiansToDegrees;
}

float CGameControl::BlendCameraSettings()
{
    CCameraSettings& actual = m_actualSettings;
    CCameraSettings& target = m_targetSettings;
    const CCameraSettings& start = m_startSettings;
    // A blend time of 0 counts as finished and also avoids the division.
    float t = actual.ChangeCameraTime != 0.0f
                  ? gc::SecondsBetween(m_settingsBlendStart, gc::Now()) / actual.ChangeCameraTime
                  : 1.0f;
    // The flag is cleared on the final step, but the code below still runs with t = 1, so the
    // values end on the target.
    if (t >= 1.0f)
    {
        t = 1.0f;
        m_settingsBlend = 0;
    }
    t = std::max(t, 0.0f);
    const float e = tpp_EaseSettings(t, actual.InterpolationType);
    auto blend = [&](float CCameraSettings::*field)
    { actual.*field = start.*field + e * (target.*field - start.*field); };
    // Only the change of these angles since the last step is added to the camera further down. If
    // the angle goes from 1.0 to 1.4 the camera turns by 0.4, and the player's own turning in the
    // meantime is kept.
    const float oldY = actual.AdditionalYAngle;
    const float oldX = actual.AdditionalXAngle;
    blend(&CCameraSettings::CameraSpeed);
    blend(&CCameraSettings::CameraSpringSpeedZoom);
    blend(&CCameraSettings::CameraSpringSpeedUnZoom);
    if (actual.EnableCameraCollisions)
    {
        if (const CBaseCharacterObject* player = gc::PlayerCharacter())
        {
            // The cap is written into the target itself, so the rest of the blend heads for the
            // capped distance. It is checked at each step because the player's limit can change
            // meanwhile.
            target.forwardDistance = std::min(target.forwardDistance, player->CameraDistanceLimit);
            target.backDistance = std::min(target.backDistance, player->CameraDistanceLimit);
        }
    }
    // A float field that should ease between settings has to be listed here; one left out keeps
    // its old actual value unless UseNewSettings copies it.
    for (float CCameraSettings::*field : {&CCameraSettings::forwardDistance,
                                          &CCameraSettings::backDistance,
                                          &CCameraSettings::BackToDefaultSpeed,
                                          &CCameraSettings::ToPlayerDistance,
                                          &CCameraSettings::DownLimit,
                                          &CCameraSettings::UpLimit,
                                          &CCameraSettings::CameraDistance,
                                          &CCameraSettings::CameraSpringDistance,
                                          &CCameraSettings::LookAtPointW,
                                          &CCameraSettings::UpDown_Jump_Distance,
                                          &CCameraSettings::UpDown_Jump_Time,
                                          &CCameraSettings::DownToHeadMult,
                                          &CCameraSettings::IsometricCameraXRotation,
                                          &CCameraSettings::IsometricCameraMinXRotation,
                                          &CCameraSettings::IsometricCameraYRotation,
                                          &CCameraSettings::IsometricCameraMinYRotation,
                                          &CCameraSettings::CameraZRotation,
                                          &CCameraSettings::CurrentFOV,
                                          &CCameraSettings::MaxBlendDistance,
                                          &CCameraSettings::MinBlendDistance,
                                          &CCameraSettings::BlendingTime,
                                          &CCameraSettings::BlendingValue,
                                          &CCameraSettings::AdditionalYAngle,
                                          &CCameraSettings::AdditionalXAngle})
        blend(field);
    actual.LookAtPoint = start.LookAtPoint + (target.LookAtPoint - start.LookAtPoint) * e;
    if (GameCamera* camera = gc::CurrentGameCamera())
    {
        camera->camRotation.y += actual.AdditionalYAngle - oldY;
        camera->camRotation.x += actual.AdditionalXAngle - oldX;
    }
    // ChooseCameraRotation builds the pitch from the stored value and not from the camera, so
    // without this the pitch change just given to the camera would be lost in the next player
    // camera update.
    m_storedPitch += actual.AdditionalXAngle - oldX;
    return e;
}

void CGameControl::ApplySettingsNow()
{
    m_actualSettings.ChangeCameraTime = 0.0f;
    // Set before the blend, which adds its own pitch change on top. The default rotation is not
    // among the blended fields, so the value read is the actual settings' own.
    m_storedPitch = m_actualSettings.IsometricCameraDefaultXRotation;
    BlendCameraSettings();
}

void CGameControl::SetFov(float fov)
{
    // Equal limits pin the field of view: ComputePitchDistance clamps the wheel's result to them,
    // but only when the mouse is said to control it, which is why the flag is set.
    m_actualSettings.MouseControlsFOV = true;
    m_actualSettings.MinFOV = fov;
    m_actualSettings.MaxFOV = fov;
}

void CGameControl::SetCameraFOV(float fov)
{
    SetFov(fov);
    // Takes effect now; SetFov alone leaves the present value until the next clamp.
    m_actualSettings.CurrentFOV = fov;
}

// ---- Rotation rules ---------------------------------------------------------------------

bool CGameControl::AllowCameraYawChange(const CVector3& rotation) const
{
    const CBaseCharacterObject* player = gc::PlayerCharacter();
    // The back-half rule needs a player that is steered normally. It is lifted while the settings
    // latched the yaw, without a player or controller, and during the two movement kinds tested
    // here.
    if (m_latched || player == nullptr || player->CurrentMovementController == nullptr ||
        player->TestMovementCtrl(MM_TOPOINT) || player->TestMovementCtrl(MM_BLOCK))
        return true;
    CVector3 playerRotation;
    player->GetRotationCopy(playerRotation);
    const CVector3 p = gc::NormalizeAngles(playerRotation);
    const CVector3 r = gc::NormalizeAngles(rotation);
    // The camera stands behind the player when its yaw is the player's plus 180. For a player yaw
    // of 0, a camera yaw of 180 gives h = 180 and is allowed, while 300 gives h = 60 and is
    // refused, as are exactly 90 and 270.
    const float h = gc::Wrap360(p.y - r.y);
    return h > 90.0f && h < 270.0f;
}

float CGameControl::ClampCameraYawToPlayer(float sY, float yaw, float minimum, float maximum) const
{
    const CBaseCharacterObject* player = gc::PlayerCharacter();
    if (player == nullptr || m_actualSettings.BlockRotationLimit)
        return yaw;
    CVector3 playerRotation;
    player->GetRotationCopy(playerRotation);
    float playerYaw = gc::Wrap180(playerRotation.y);
    if (playerYaw < -180.0f)
        playerYaw += 360.0f;
    // The yaw of a camera directly behind the player. The limits are measured from it, so they
    // turn with the player.
    const float back = playerYaw + 180.0f;
    const float rel = tpp_WrapSigned(yaw - back);
    // Limits given as 300 and 60 become -60 and 60, one on each side of the back direction.
    const float low = gc::Wrap180(minimum);
    const float high = gc::Wrap180(maximum);
    float step = sY * m_mouseYawStep + m_keyYawStep;
    // Cuts the step to the room left on each side. With limits of -60 and 60 and rel = 50, a step
    // of 20 is cut to 10. When the camera is already outside, the bound on that side is 0, so no
    // step can take it further out.
    step = tpp_ClampOrdered(step, std::min(low - rel, 0.0f), std::max(high - rel, 0.0f));
    const float newRel = tpp_ClampOrdered(tpp_WrapSigned(rel + step), low, high);
    // The sum is not wrapped: a back of 350 and a newRel of 30 give 380. The next candidate in
    // ChooseCameraRotation is brought back under 360 by its fmod.
    return back + newRel;
}

float CGameControl::ClampCameraPitch(float current, float sX, float minimum, float maximum) const
{
    float step = sX * m_mousePitchStep + m_keyPitchStep;
    const float low = gc::Wrap180(minimum);
    const float high = gc::Wrap180(maximum);
    const float c = gc::Wrap180(current);
    // Works in signed degrees so that limits on both sides of level compare correctly. With limits
    // of -85 and 70, a pitch of 350 is -10; a step of -80 is cut to -75, which gives -85 and
    // returns 275.
    step = tpp_ClampOrdered(step, std::min(low - c, 0.0f), std::max(high - c, 0.0f));
    const float result = tpp_ClampOrdered(gc::Wrap180(c + step), low, high);
    return gc::Wrap360(result);
}

void CGameControl::SetTargetCameraRotation(const CVector3& rotation, float time)
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return;
    m_timedRotationStart = gc::Now();
    m_timedRotationEnd.SetAdd(m_timedRotationStart, time);
    m_timedRotationStartAngles = tpp_Xyz(camera->camRotation);
    m_timedRotationTarget = m_timedRotationStartAngles;
    // Only the yaw of the requested rotation is used. Pitch and roll stay at their start values,
    // copied in the line before.
    m_timedRotationTarget.y = gc::NormalizeAngles(rotation).y;
}

void CGameControl::UpdateTimedCameraRotation(CVector3& rotation)
{
    // An end time of zero means that no timed rotation is running.
    if (m_timedRotationEnd == CGameTime::ZERO)
        return;
    const float span = gc::SecondsBetween(m_timedRotationStart, m_timedRotationEnd);
    float t = span > 1e-6f ? gc::SecondsBetween(m_timedRotationStart, gc::Now()) / span : 1.0f;
    // Clearing the end time stops later calls, while this call still finishes with t = 1 and so
    // sets the exact target.
    if (t >= 1.0f)
        m_timedRotationEnd = CGameTime::ZERO;
    t = std::clamp(t, 0.0f, 1.0f);
    const float e = gc::SineEase(t);
    // Replaces the whole rotation, so mouse and key input does not show in the view until the turn
    // is over.
    rotation = m_timedRotationStartAngles + (m_timedRotationTarget - m_timedRotationStartAngles) * e;
}

// ---- Base point -------------------------------------------------------------------------

CVector3 CGameControl::GetCameraBasePoint()
{
    CVector3 target(0.0f, 0.0f, 0.0f);
    if (CBaseCharacterObject* player = gc::PlayerCharacter())
        target = player->GetCameraTargetPoint();
    // A busy control path takes over the point and may lead it away from the player.
    if (m_controlPath.IsBusy())
        m_controlPath.Update(gc::Now(), target);
    if (!m_smoothingEnabled)
        return target;
    // The weight is the share of the old offset that is kept. At 0.9, a point 10 units behind its
    // target is 9 behind after the call; at 0 it sits on the target. Each call advances the stored
    // point, so calling twice in a frame moves it twice.
    const float w = m_smoothingFader.GetValue();
    m_smoothedPoint = target + (m_smoothedPoint - target) * w;
    return m_smoothedPoint;
}

void CGameControl::AddControlPathNode(int32_t kind, float duration, const CVector3& point)
{
    // An idle path has no position of its own, so it starts from the present base point and the
    // camera doesn't jump. This must happen before the first node is added.
    if (!m_controlPath.IsBusy())
        m_controlPath.SetValue(GetCameraBasePoint());
    if (kind == CControlPathNode::MOVE_TO_POINT)
        m_controlPath.AddMove(duration, point);
    else if (kind == CControlPathNode::FOLLOW_PLAYER)
        m_controlPath.AddFollow(duration);
}

void CGameControl::PlayerCameraUseSpring(float weight, float time)
{
    // The stored point is refreshed before smoothing is switched on; otherwise the camera would
    // start from wherever it was last left. A weight near zero only starts the fade, and
    // UpdateCameraSettings switches smoothing off once it has run out.
    if (weight > 1e-6f)
    {
        m_smoothedPoint = GetCameraBasePoint();
        m_smoothingEnabled = 1;
    }
    m_smoothingFader.Start(gc::Now(), weight, time, FADE_EASE_IN_OUT);
}

void CGameControl::SetSpringConstWeight(float weight, float time)
{
    // StepDistanceSpring multiplies its stiffness by this weight, so at 0 the spring no longer
    // pulls towards its rest length.
    m_springWeightFader.Start(gc::Now(), weight, time, FADE_EASE_IN_OUT);
}

// ---- Rays -------------------------------------------------------------------------------

CVector3 CGameControl::FindVisiblePoint(const CVector3& p, const CVector3& q, const CVector3& s,
                                        int32_t depth)
{
    // Halves the stretch from p to q, looking for a far point that s can see: a blocked middle
    // keeps the half near p, a clear one the half near q. It stops at a length of 2 or after five
    // tests, so a stretch of 40 shrinks to 1.25. The far end of the last stretch is returned.
    const CVector3 span = p - q;
    if (depth >= 5 || span.dot(span) <= 4.0f)
        return q;
    const CVector3 middle = (p + q) * 0.5f;
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, s, middle, tpp_kCameraLOSFlags, gc::PlayerCharacter(), nullptr, &m_rayIgnore);
    if (hit.Type != 0)
        return FindVisiblePoint(p, middle, s, depth + 1);
    return FindVisiblePoint(middle, q, s, depth + 1);
}

// ---- The per-frame step -----------------------------------------------------------------

bool CGameControl::UpdateCameraSettings(CBaseCharacterObject& player, GameCamera& camera,
                                        const CGameTime& now)
{
    m_smoothingFader.Update(now);
    // Both the value and its goal must be near zero. A fade that is just rising from 0 would
    // otherwise be switched off at its start.
    if (m_smoothingFader.GetValue() < 1e-6f && m_smoothingFader.targetValue < 1e-6f)
        m_smoothingEnabled = 0;
    if (m_actualSettings.ID == tpp_kSettingsNotInstalled)
    {
        // The handler may delete the player, change its controller or switch the camera:
        // the step then waits for the next frame.
        CObjectPointer held;
        // The object pointer shows after the script call whether the player still exists, which
        // the plain reference cannot tell.
        held.Attach(&player);
        const CMovementController* requesting = player.CurrentMovementController;
        gLua.PlayWithString(&player, "RequestCamera", requesting->name);
        // These are the conditions UpdatePlayerCamera checked before the call. The player is
        // tested first because the others read from it.
        if (held.GetTarget() == nullptr || player.CurrentMovementController != requesting ||
            player.physicsDoll == nullptr || gc::CurrentGameCamera() != &camera)
            return false;
    }
    if (m_settingsBlend)
        BlendCameraSettings();
    return true;
}

CVector3 CGameControl::ChooseCameraRotation(const GameCamera& camera, int32_t kind)
{
    const CCameraSettings& actual = m_actualSettings;
    float sX = 0.0f, sY = 0.0f;
    gc::MouseSensitivities(sX, sY);
    sX *= m_mouseSensitivityMultiplier;
    sY *= m_mouseSensitivityMultiplier;
    // Sneaking and wall walking limit how fast the mouse can turn the camera, and a silent kill
    // stops the mouse yaw. Key steps are not touched here.
    if (kind == MM_SNEAK || kind == MM_WALL_WALK)
        m_mouseYawStep = std::clamp(m_mouseYawStep, -100.0f, 100.0f);
    else if (kind == MM_SILENTKILL)
        m_mouseYawStep = 0.0f;
    // The lock removes the mouse's share only; key steps still count.
    if (m_inputLocked)
        sX = sY = 0.0f;
    const float pitchStep = sX * m_mousePitchStep + m_keyPitchStep;
    const float yawStep = kind == MM_CLIMB ? 0.0f : sY * m_mouseYawStep + m_keyYawStep;
    // Adding 360 first keeps the fmod result positive for small negative sums: 10 with a step of
    // -30 gives 340.
    const float candidatePitch = std::fmod(camera.camRotation.x + pitchStep + 360.0f, 360.0f);
    const float candidateYaw = std::fmod(camera.camRotation.y + yawStep + 360.0f, 360.0f);
    // A refused candidate leaves the camera at its present yaw before the limits relative to the
    // player are applied.
    float yaw = AllowCameraYawChange(CVector3(candidatePitch, candidateYaw, 0.0f)) ? candidateYaw
                                                                                   : camera.camRotation.y;
    yaw =
        ClampCameraYawToPlayer(sY, yaw, actual.IsometricCameraMinYRotation, actual.IsometricCameraYRotation);
    float pitch = ClampCameraPitch(m_storedPitch, sX, actual.IsometricCameraMinXRotation,
                                   actual.IsometricCameraXRotation);
    // The stored pitch is the player's own, without the timed rotation below, so the next frame
    // goes on from it.
    m_storedPitch = pitch;
    CVector3 rotation(pitch, yaw, 0.0f);
    if (m_timedRotationEnd != CGameTime::ZERO)
        UpdateTimedCameraRotation(rotation);
    return rotation;
}

CVector3 CGameControl::PlaceCameraLookAt(GameCamera& camera, const CVector3& rotation, const CVector3& back,
                                         int32_t kind, CVector3& base)
{
    const CCameraSettings& actual = m_actualSettings;
    const float pitch = rotation.x;
    const float yaw = rotation.y;
    const float roll = rotation.z;
    const float yawRadians = yaw * kDegreesToRadians;
    const float cy = std::cos(yawRadians), sy = std::sin(yawRadians);
    const CVector3& look = actual.LookAtPoint;
    // The look-at offset is given in the camera's axes and turned by the yaw: at 90 degrees an
    // offset of (0, 0, 5) becomes (5, 0, 0). Its height is not turned.
    const CVector3 L =
        GetCameraBasePoint() + CVector3(cy * look.x + sy * look.z, look.y, cy * look.z - sy * look.x);
    // Hands back the point before the pitch shift; the player's fade is measured from it.
    base = L;
    // The distance reacts to walking only for settings with an ID of 3 or less. The ramps move by
    // a fixed amount per call, not per second, so a speed of 0.01 takes 100 frames from 0 to 1.
    const bool moving = (kind == MM_WALK || kind == MM_RUN || kind == MM_SNEAK) && actual.ID <= 3;
    if (moving && m_moveInput.z == -1.0f)
        m_forwardRamp = std::min(m_forwardRamp + actual.CameraSpringSpeedUnZoom, 1.0f);
    else
        m_forwardRamp = std::max(m_forwardRamp - actual.CameraSpringSpeedZoom, 0.0f);
    if (moving && m_moveInput.z == 1.0f)
        m_backwardRamp = std::min(m_backwardRamp + actual.CameraSpringSpeedUnZoom, 1.0f);
    else
        m_backwardRamp = std::max(m_backwardRamp - actual.CameraSpringSpeedZoom, 0.0f);
    // The ramps stay linear and only the factors are eased, so a change of direction halfway
    // continues smoothly from the same ramp value.
    m_forwardFactor = gc::SineEase(m_forwardRamp);
    m_backwardFactor = gc::SineEase(m_backwardRamp);
    const float r = back.y;
    // The sign of the sum of the limits and the sign of the back axis's height choose the
    // distance. With -8 and 12 the sum is 4; a pitch of 30 gives r = -0.5, the product is -2 and
    // backDistance applies.
    const float shiftDistance =
        (actual.DownLimit + actual.UpLimit) * r > 0.0f ? actual.forwardDistance : actual.backDistance;
    // The shift grows with the pitch and is zero at level. In the same case, with a backDistance
    // of 1, s is 0.5 along the horizontal back direction.
    const float s = -r * shiftDistance;
    const CVector3 delta(s * sy, 0.0f, s * cy);
    const CVector3 lookAt = L + delta;
    camera.SetRotationSource(true);
    const CVector3 position = lookAt + delta;
    camera.camPosition = Vector(position.x, position.y, position.z, 1.0f);
    // The next frame's ChooseCameraRotation reads its yaw from here.
    camera.camRotation = Vector(pitch, yaw, roll, 1.0f);
    camera.camZoom = 0.0f;
    return lookAt;
}

float CGameControl::ComputePitchDistance(const GameCamera& camera, float pitch, float yaw,
                                         const CVector3& lookAt)
{
    CCameraSettings& actual = m_actualSettings;
    if (actual.MouseControlsFOV)
        actual.CurrentFOV = tpp_ClampOrdered(
            actual.CurrentFOV + m_mouseWheelValue * m_targetSettings.MouseWheelZoomSensitivity, actual.MinFOV,
            actual.MaxFOV);
    // Cleared even when the wheel does not control the field of view, so old wheel turns can't
    // pile up and take effect after a change of settings.
    m_mouseWheelValue = 0.0f;
    const float baseDistance = actual.CameraDistance + camera.extraDistance;
    // With a base of 40 and a spring distance of 5, full forward movement gives 45 and full
    // backward movement 35. The floor of 1 keeps the eye off the look-at point.
    const float D =
        std::max(baseDistance + actual.CameraSpringDistance * (m_forwardFactor - m_backwardFactor), 1.0f);
    m_currentDistance = D;
    const float upper = gc::Wrap180(gc::Wrap360(actual.IsometricCameraXRotation));
    const float lower = gc::Wrap180(gc::Wrap360(actual.IsometricCameraMinXRotation));
    // Turns the stored [0, 360) pitch into a signed one, 350 into -10, so it can be compared with
    // the signed limits.
    const float p = pitch > 200.0f ? -std::fmod(360.0f - pitch, 360.0f) : std::fmod(pitch, 360.0f);
    float sum = 0.0f;
    // Averages the curve over ten angles from 5 degrees below the pitch to 4 above, which softens
    // its bend at level and at the limits.
    for (int32_t i = 0; i < 10; ++i)
    {
        const float a = tpp_ClampOrdered(p + static_cast<float>(i - 5), lower, upper);
        const CVector3 sample = lookAt + gc::BackAxis(a, yaw) * D;
        float n;
        // The distance falls with the root of the angle, from D at level towards the limit's size.
        // With D = 40 and UpLimit = 12, an angle of -22.5 gives a root of 0.5, so n = 14 and the
        // sample is 26. Below the look-at point the angle is measured against the upper pitch
        // limit, where a limit of 0 would divide by zero.
        if (sample.y < lookAt.y)
            n = upper == 0.0f ? 0.0f : (D - std::fabs(actual.DownLimit)) * tpp_FastSqrt(std::fabs(a / upper));
        else
            n = (D - std::fabs(actual.UpLimit)) * tpp_FastSqrt(std::fabs(a) / 90.0f);
        sum += D - n;
    }
    const float pitchDistance = sum / 10.0f;
    m_currentDistance = pitchDistance;
    m_distanceRatio = baseDistance != 0.0f ? m_currentDistance / baseDistance : 1.0f;
    return pitchDistance;
}

float CGameControl::CollideCameraRays(CBaseCharacterObject& player, const CVector3& lookAt,
                                      const CVector3& right, const CVector3& up, const CVector3& back,
                                      int32_t kind)
{
    const CCameraSettings& actual = m_actualSettings;
    CVector3 E = lookAt + back * m_currentDistance;
    // Rebuilt before the first ray, since each ray below and those in FindVisiblePoint are given
    // this list.
    m_rayIgnore.RemoveAll();
    player.GetObjectsInRadius(actual.CameraDistance, m_rayIgnore);
    // Lets SmoothCameraDistance go back to the uncollided distance when the settings switch
    // collisions off.
    m_distanceBeforeCollisions = m_currentDistance;
    m_unobstructed = 1;
    float centralHitDistance = -1.0f;
    {
        LOSData hit;
        gPhysicsWorld.TestLOS(hit, lookAt, E, tpp_kCameraLOSFlags, &player, nullptr, &m_rayIgnore);
        if (hit.Type != 0)
        {
            const float h = (hit.Point - lookAt).length();
            if (h < m_currentDistance)
            {
                m_currentDistance = h;
                m_unobstructed = 0;
                // The eye is placed a hair in front of the hit, so the side rays that end there
                // don't strike the same surface.
                E = lookAt + (E - lookAt).normalized() * (h - 1e-6f);
                centralHitDistance = h;
            }
        }
    }
    // For these movement kinds only the central ray counts.
    if (kind != MM_CLIMB && kind != MM_WALL_WALK && kind != MM_TOPOINT && kind != MM_FENCE)
    {
        // Handled in this order: -3.5 right, +1.5 right, -2 up, +2 up.
        const CVector3 starts[4] = {lookAt - right * 3.5f, lookAt + right * 1.5f, lookAt - up * 2.0f,
                                    lookAt + up * 2.0f};
        // The four rays are tested against the same eye point before any of them moves it, so the
        // result of one test cannot hide another.
        bool blocked[4] = {};
        for (int32_t i = 0; i < 4; ++i)
        {
            LOSData hit;
            gPhysicsWorld.TestLOS(hit, starts[i], E, tpp_kCameraLOSFlags, &player, nullptr, &m_rayIgnore);
            blocked[i] = hit.Type != 0;
        }
        for (int32_t i = 0; i < 4; ++i)
        {
            if (!blocked[i])
                continue;
            // The search ends at the eye point as already pulled in by earlier rays, and the
            // distance is taken only when it is shorter, so the rays can only bring the camera
            // closer.
            const CVector3 visible = FindVisiblePoint(lookAt, E, starts[i]);
            const float distance = (visible - lookAt).length();
            if (distance < m_currentDistance)
            {
                m_currentDistance = distance;
                m_unobstructed = 0;
                E = lookAt + (E - lookAt).normalized() * distance;
            }
        }
    }
    // -1 when the central ray was free. UpdatePlayerCamera uses a real distance as the last cap
    // after the spring.
    return centralHitDistance;
}

void CGameControl::SmoothCameraDistance(float pitchDistance, float dt)
{
    const CCameraSettings& actual = m_actualSettings;
    if (!actual.EnableCameraCollisions)
        m_currentDistance = m_distanceBeforeCollisions;
    // The upper bound is applied last: an eye pushed out to ToPlayerDistance still never goes
    // beyond the pitch curve.
    m_currentDistance = std::min(std::max(m_currentDistance, actual.ToPlayerDistance), pitchDistance);
    // After a collision the camera starts to move out only when there are at least 2 units more
    // room, so small changes in the hit distance don't set it swinging.
    const float margin = m_unobstructed ? 0.0f : 2.0f;
    if (m_currentDistance - margin < m_smoothedDistance)
    {
        // Moving in is immediate, so the camera doesn't linger behind an obstacle; it also becomes
        // the start of the next way out.
        m_returnRamp = 0.0f;
        m_smoothedDistance = m_returnStartDistance = m_currentDistance;
    }
    else
    {
        // Moving out takes time: at a speed of 0.2 the ramp gains 2 per second and is full after
        // half a second. The sine makes it quick at first and slow at the end.
        m_returnRamp = std::min(m_returnRamp + dt * actual.BackToDefaultSpeed * 10.0f, 1.0f);
        m_smoothedDistance = m_returnStartDistance + std::sin(m_returnRamp * kPi * 0.5f) *
                                                         (pitchDistance - m_returnStartDistance);
    }
    // The eye is placed at 0.75 of the smoothed distance, so this cap holds it within 0.9375 of
    // the present free distance.
    m_smoothedDistance = std::min(m_smoothedDistance, 1.25f * m_currentDistance);
}

void CGameControl::FadePlayerForCamera(CBaseCharacterObject& player, const CVector3& base,
                                       const CVector3& eye)
{
    const CCameraSettings& actual = m_actualSettings;
    const float dp = (base - eye).length();
    if (dp < actual.MaxBlendDistance && !player.CameraFadeExempt)
    {
        const float span = actual.MaxBlendDistance - actual.MinBlendDistance;
        // With limits of 5 and 10, a distance of 7.5 gives 0.5, and 5 or less gives 1.
        const float a =
            span > 0.0f ? std::clamp(1.0f - (dp - actual.MinBlendDistance) / span, 0.0f, 1.0f) : 1.0f;
        player.BlendObject(0.0f, a, 3, 0xFFFFFFFFu);
    }
    else
        player.BlendObject(0.0f, 0.0f, 3, 0xFFFFFFFFu);
}

float CGameControl::StepDistanceSpring(CBaseCharacterObject& player, const CGameTime& now, float dt)
{
    m_smoothedDistance = std::min(m_smoothedDistance, 1.25f * m_currentDistance);
    // The same 0.75 share that places the eye before the spring, so the spring follows that
    // distance.
    const float T = 0.75f * m_smoothedDistance;
    m_springWeightFader.Update(now);
    const float k = 20.0f * m_springWeightFader.GetValue();
    // Starting values for the two numbers asked from the player's script object.
    float damping = 1.0f;
    float springLength = 0.1f;
    gLua.GetObjectNumber(&player, "dampConst", damping);
    gLua.GetObjectNumber(&player, "springLen", springLength);
    m_springSubSteps = 0;
    // A frame without length leaves the spring where it is.
    if (dt > 1e-6f)
    {
        // Steps of h until their sum reaches dt (a hair of rounding does not add a step).
        const float h = std::min(dt, tpp_kSpringStep);
        // A frame of 0.033 s takes four steps of 0.01 s.
        const int32_t steps =
            std::clamp(static_cast<int32_t>(std::ceil(dt / h - 1e-4f)), 1, tpp_kMaxSpringSubSteps);
        for (m_springSubSteps = 0; m_springSubSteps < steps; ++m_springSubSteps)
            m_springValue =
                tpp_SpringStepValue(m_springValue, T, m_springPreviousTarget, h, k, damping, springLength);
    }
    // Kept for the next frame, where its difference from the new anchor drives the damping term.
    m_springPreviousTarget = T;
    // The eye sits 2 units inside the spring's value and at least 1 from the look-at point.
    return std::max(m_springValue - 2.0f, 1.0f);
}

void CGameControl::UpdatePlayerCamera()
{
    // The steps depend on their order: each one leaves members such as m_currentDistance and
    // m_smoothedDistance that the next reads and changes.
    CBaseCharacterObject* player = gc::PlayerCharacter();
    GameCamera* camera = gc::CurrentGameCamera();
    if (player == nullptr || camera == nullptr || player->physicsDoll == nullptr ||
        player->CurrentMovementController == nullptr)
        return;
    const CGameTime& now = gc::Now();
    const float dt = gc::FrameSeconds();

    // 1-3: smoothing fader, settings request and blend.
    if (!UpdateCameraSettings(*player, *camera, now))
        return;

    // 4-11: sensitivities, controller rules, candidates and the rotation limits.
    const int32_t kind = player->CurrentMovementController->id;
    const CVector3 rotation = ChooseCameraRotation(*camera, kind);
    const float pitch = rotation.x;
    const float yaw = rotation.y;

    // 12-16: axes, look-at point, movement factors, pitch shift.
    const CVector3 right = gc::RightAxis(yaw);
    const CVector3 up = gc::UpAxis(pitch, yaw);
    const CVector3 back = gc::BackAxis(pitch, yaw);
    CVector3 L;
    const CVector3 lookAt = PlaceCameraLookAt(*camera, rotation, back, kind, L);

    // 17-19: wheel field of view, desired distance and the pitch curve.
    const float pitchDistance = ComputePitchDistance(*camera, pitch, yaw, lookAt);

    // 20-22: eye point and the collision rays.
    const float centralHitDistance = CollideCameraRays(*player, lookAt, right, up, back, kind);

    // 23-24: limits and the smoothed distance.
    SmoothCameraDistance(pitchDistance, dt);
    // A provisional eye without the spring. The fade below measures from it, and the final
    // position replaces it afterwards.
    camera->eyePosition = lookAt + back * (0.75f * m_smoothedDistance);

    // 26: fading of the player. With equal blend distances the player is blended out fully
    // while the eye is nearer than the maximum.
    FadePlayerForCamera(*player, L, camera->eyePosition);

    // 27-29: the distance spring.
    float finalDistance = StepDistanceSpring(*player, now, dt);
    // The spring can lag behind a sudden obstacle, so the central hit caps the result and keeps
    // the eye on the near side of it.
    if (centralHitDistance >= 0.0f)
        finalDistance = std::min(finalDistance, centralHitDistance);
    camera->eyePosition = lookAt + back * finalDistance;

    // 30.
    camera->camFOV = m_actualSettings.CurrentFOV * kDegreesToRadians;
}

void CGameControl::ResetCameraToPlayer()
{
    CBaseCharacterObject* player = gc::PlayerCharacter();
    GameCamera* camera = gc::CurrentGameCamera();
    if (player == nullptr || camera == nullptr)
        return;
    // Input gathered before the reset would otherwise turn the camera away again in the update
    // below.
    m_keyPitchStep = m_keyYawStep = 0.0f;
    m_mousePitchStep = m_mouseYawStep = 0.0f;
    CVector3 playerRotation;
    player->GetRotationCopy(playerRotation);
    // Adding 180 to the player's yaw puts the camera behind the player; the roll is kept.
    const CVector3 angles =
        gc::NormalizeAngles(CVector3(0.0f, playerRotation.y + 180.0f, camera->camRotation.z));
    camera->camRotation = Vector(angles.x, angles.y, angles.z, 1.0f);
    camera->SetRotationSource(true);
    const CVector3 position = tpp_Xyz(camera->camPosition);
    // Value, anchor and previous anchor all get the same point, so the eye spring starts at rest.
    m_springEye.previousAnchor = m_springEye.anchor = m_springEye.value = position;
    UpdatePlayerCamera();
}

float CGameControl::ComputeForwardAngle()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return 0.0f;
    const float savedPitch = camera->camRotation.x;
    // The pitch is replaced for this calculation only and put back before the return.
    camera->camRotation.x = m_storedPitch;
    // Repeats the pitch shift of PlaceCameraLookAt, so a change to one of them has to be made in
    // the other.
    const float r = gc::BackAxis(camera->camRotation.x, camera->camRotation.y).y;
    const CCameraSettings& actual = m_actualSettings;
    const float dist =
        (actual.DownLimit + actual.UpLimit) * r > 0.0f ? actual.forwardDistance : actual.backDistance;
    const float s = -r * dist;
    const float yaw = camera->camRotation.y * kDegreesToRadians;
    const CVector3 delta(s * std::sin(yaw), 0.0f, s * std::cos(yaw));
    const CVector3 position = tpp_Xyz(camera->camPosition);
    // The result is the angle, seen from the eye, between the camera position and the same
    // position moved by the shift.
    const CVector3 a = (camera->eyePosition - (position + delta)).normalized();
    const CVector3 b = (camera->eyePosition - position).normalized();
    camera->camRotation.x = savedPitch;
    // Rounding can lift the product of two unit vectors slightly above 1, where acos returns NaN.
    return std::acos(std::clamp(a.dot(b), -1.0f, 1.0f)) * kRadiansToDegrees;
}
