// The camera side of the player control: camera modes, transitions, the back-shock and
// quake effects and the object fading.
#include "game/GameControl.h"

#include "characters/BaseCharacterObject.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "game/CutsceneCamera.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameControlCameraMath.h"
#include "game/GameControlFields.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "movement/VehicleObject.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "world/CameraObject.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gc = gamecamera;

namespace
{
// Line-of-sight flags of the spring camera and of the vehicle camera.
constexpr int32_t kSpringCameraLOSFlags = 25;
constexpr int32_t kVehicleCameraLOSFlags = 537;
// The head marker of a character.
constexpr int32_t kCharacterHeadMarker = 5;
// Free-flying camera speed in units per second.
constexpr float kFreeCameraSpeed = 80.0f;

CVector3 XyzOf(const Vector& v)
{
    return CVector3(v.x, v.y, v.z);
}

// The w of 1 marks a point: UpdateTransition blends all four components, and two points blended
// this way still have w 1.
Vector PointOf(const CVector3& v)
{
    return Vector(v.x, v.y, v.z, 1.0f);
}

// The zoom of a camera object: a camera place's frame size, 1 for any other object.
float CameraObjectZoom(const CBaseObject* object)
{
    // The cast is checked at run time, so a plain object or a null pointer ends up with the frame
    // size 1.
    const auto* camera = dynamic_cast<const CCameraObject*>(object);
    return camera != nullptr ? camera->GetFrameSize() : 1.0f;
}

// How a camera transition (ApplyCamera's kind) spreads its way over its time: evenly (this
// and any kind not named), fast first and slowing down, slow first and speeding up, or slow
// at both ends.
enum TransitionEaseKind : int32_t
{
    // Halfway through the time (t = 0.5) the linear and in-out kinds have their own shares, while
    // ease-out has done sin(45°) = 0.71 of the way and ease-in 1 - 0.71 = 0.29.
    kEaseLinear = 1,
    kEaseOut = 2,
    kEaseIn = 3,
    kEaseInOut = 4,
};

// The part of the way done at the part t of the transition's time.
float TransitionEase(float t, int32_t kind)
{
    // Expects t from 0 to 1; UpdateTransition returns before calling this once t reaches 1. The
    // sine curves start at 0 and end at 1, so the view leaves the start and meets the target
    // without a jump.
    switch (kind)
    {
    case kEaseOut:
        return std::sin(t * kPi * 0.5f);
    case kEaseIn:
        return 1.0f - std::sin((1.0f - t) * kPi * 0.5f);
    case kEaseInOut:
        return gc::SineEase(t);
    default:
        return t;
    }
}

// One spring step: towards the anchor at rest length `rest`, damped by the anchor's motion.
CVector3 SpringStepPoint(const CVector3& p, const CVector3& anchor, const CVector3& previousAnchor, float h,
                         float k, float c, float rest)
{
    // The spring acts only along the line from the anchor to the point: beyond the rest length it
    // pulls in, nearer than that it pushes out. With k = 4, rest = 2, u = 3, h = 0.02 and a still
    // anchor, force is 4 * (2 - 3) = -4 and the point moves 0.08 towards the anchor.
    const CVector3 d = p - anchor;
    const float u = d.length();
    // A point that sits on its anchor has no direction to push along, and dividing by u would give
    // infinities, so this case is taken out first.
    if (u <= 1e-6f)
        return p + d;
    const CVector3 dir = d * (1.0f / u);
    // The first term takes the anchor's movement along dir since the last step, so callers must
    // shift anchor into previousAnchor before they set the new anchor. The second is zero at the
    // rest length.
    const float force = c * ((previousAnchor - anchor) * h).dot(dir) + k * (rest - u);
    return p + dir * (h * force);
}
} // namespace

// ---- Mode selection ---------------------------------------------------------------------

void CGameControl::UseCutsceneCamera()
{
    // UpdateCamera has no case for this mode, so the view is left as the cutscene sets it and only
    // effects, fading and matrices are still updated.
    m_cameraMode = 11;
}

void CGameControl::UseFreeCamera()
{
    // Both this and the two overloads that ignore their arguments end in UseFreeCameraPlayer,
    // which prepares the transition target. The picture itself moves there through ApplyCamera or
    // the following UpdateCamera steps.
    m_cameraMode = CAMERA_MODE_FREE;
    UseFreeCameraPlayer();
}

void CGameControl::UseFreeCamera(const CVector3&, float)
{
    UseFreeCamera();
}

void CGameControl::UseFreeCameraDelta(const CVector3&, float)
{
    UseFreeCamera();
}

void CGameControl::UseFreeCameraPlayer()
{
    // The mode is set before the camera check, so the control is in free mode even when there is
    // no camera to take a view from.
    m_cameraMode = CAMERA_MODE_FREE;
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return;
    // The player view becomes the transition target; the camera itself stays as it is.
    const Vector position = camera->camPosition;
    // UpdatePlayerCamera works directly on the current camera, so everything the trial run may
    // overwrite is copied first. Without the copies a timed transition would start from the player
    // view it is meant to travel to.
    const Vector rotation = camera->camRotation;
    const CVector3 eye = camera->eyePosition;
    const Quaternion orientation = camera->orientation;
    const float zoom = camera->camZoom;
    const float fov = camera->camFOV;
    UpdatePlayerCamera();
    // The target is the eye point itself with zoom 0, not the look-at point with a distance. The
    // settings hold the field of view in degrees while the transition works in radians.
    m_transTargetPosition = PointOf(camera->eyePosition);
    m_transTargetZoom = 0.0f;
    m_transTargetQuat =
        gc::EulerQuaternion(camera->camRotation.x, camera->camRotation.y, camera->camRotation.z);
    m_transTargetFOV = m_actualSettings.CurrentFOV * kDegreesToRadians;
    // Putting the old placement back must come after the target has been read from the camera,
    // because the trial run's result exists only there.
    camera->camPosition = Vector(position.x, position.y, position.z, 1.0f);
    camera->camRotation = Vector(rotation.x, rotation.y, rotation.z, 1.0f);
    camera->eyePosition = eye;
    camera->orientation = orientation;
    camera->camZoom = zoom;
    camera->camFOV = fov;
    // Source 2 makes a following ApplyCamera take camPosition and orientation as the start of its
    // transition, instead of eyePosition and the angles.
    camera->rotationSource = 2;
}

void CGameControl::UseLockedCamera()
{
    // UpdateCamera has no step for mode 1, so the camera stays where it is until ApplyCamera moves
    // it to the target. Only position and zoom are set here; the target rotation and field of view
    // keep their earlier values.
    m_cameraMode = 1;
    if (GameCamera* camera = gc::CurrentGameCamera())
    {
        m_transTargetPosition = camera->camPosition;
        m_transTargetZoom = camera->camZoom;
    }
}

void CGameControl::UseLockedCamera(const CVector3& position, float zoom)
{
    m_cameraMode = 1;
    m_transTargetPosition = PointOf(position);
    m_transTargetZoom = zoom;
}

void CGameControl::UseObjectCamera(CBaseObject* cameraObject, float addDistance, float fov)
{
    // Without an object nothing changes, not even the mode, so the current camera carries on.
    if (cameraObject == nullptr)
        return;
    // The aim is stored only when leaving the free camera, so a switch between two scripted
    // cameras does not overwrite it. ApplyCamera, UpdateTransition and UpdateCamera clear the
    // stored state once the free camera is back.
    if (m_cameraMode == CAMERA_MODE_FREE)
        m_targetter.StoreScreenAim();
    m_cameraMode = 2;
    const float fovRadians = gc::FieldOfViewOrDefault(fov) * kDegreesToRadians;
    m_transTargetFOV = fovRadians;
    const Matrix& world = cameraObject->renderMatrix;
    m_transTargetQuat.LoadMatrix(world);
    m_transTargetPosition = PointOf(XyzOf(world[3]));
    // Half the frame size divided by the tangent would give half the distance; here the frame size
    // counts as the half extent. With a frame size of 1 and 90 degrees, tan(45°) is 1 and the zoom
    // is 1 plus addDistance; a narrower view gives a larger zoom.
    m_transTargetZoom = CameraObjectZoom(cameraObject) / std::tan(fovRadians * 0.5f) + addDistance;
}

Matrix CGameControl::LinkWorldMatrix() const
{
    // The link angles are kept in degrees. The matrix turns around X, then Y, then Z, with the
    // axes in the rows and the translation in the fourth row, which is why callers read the
    // position from world[3].
    const float x = m_linkRotation.x * kDegreesToRadians;
    const float y = m_linkRotation.y * kDegreesToRadians;
    const float z = m_linkRotation.z * kDegreesToRadians;
    const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                sz = std::sin(z);
    const Matrix local(cy * cz, cy * sz, -sy, 0.0f, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,
                       0.0f, cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f, m_linkPosition.x,
                       m_linkPosition.y, m_linkPosition.z, 1.0f);
    if (m_linkedObject == nullptr)
        return local;
    // The local matrix stands on the left because vectors are rows here: the link offset is first
    // placed in the object's frame and then carried along by the object. With no object the link
    // values count as world coordinates.
    return local * m_linkedObject->renderMatrix;
}

void CGameControl::UseLinkedCamera(CBaseObject* object, const Vector& position, const Vector& rotation,
                                   float zoom, float fov)
{
    if (object == nullptr)
        return;
    if (m_cameraMode == CAMERA_MODE_FREE)
        m_targetter.StoreScreenAim();
    m_cameraMode = CAMERA_MODE_LINKED;
    // The link is kept as well as the transition target: UpdateLinkedCamera rebuilds the placement
    // from it in each step, so the camera follows the object, while the target below is a snapshot
    // taken now for ApplyCamera.
    m_linkedObject = object;
    m_linkWord = 0;
    m_linkPosition = XyzOf(position);
    m_linkRotation = XyzOf(rotation);
    m_linkZoom = zoom;
    const Matrix world = LinkWorldMatrix();
    m_transTargetPosition = PointOf(XyzOf(world[3]));
    m_transTargetQuat.LoadMatrix(world);
    m_transTargetZoom = zoom;
    m_transTargetFOV = gc::FieldOfViewOrDefault(fov) * kDegreesToRadians;
    // The link keeps its field of view in radians, as UpdateLinkedCamera copies it straight into
    // camFOV.
    m_linkFOV = m_transTargetFOV;
}

bool CGameControl::UseAssociatedCamera(CBaseObject* object, const char* name, float fov)
{
    // Each failure returns before UseLinkedCamera is called, so a false answer leaves the mode and
    // the transition target as they were.
    if (object == nullptr || name == nullptr)
        return false;
    auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object->GetTemplate());
    const CAssociatedCamera* camera =
        meshTemplate != nullptr ? meshTemplate->FindAssociatedCamera(name) : nullptr;
    if (camera == nullptr)
        return false;
    // The record's second triple holds the camera's angles in degrees.
    const float fovDegrees = gc::FieldOfViewOrDefault(fov);
    // Position and angles are relative to the object, so they go in as link values and not as a
    // world placement.
    const Vector position(camera->position[0], camera->position[1], camera->position[2], 1.0f);
    const Vector rotation(camera->target[0], camera->target[1], camera->target[2], 1.0f);
    // The zoom is the record's size over the tangent of half the field of view: size 2 at 90
    // degrees gives 2. The default has already replaced a negative field of view, so the tangent
    // and the linked camera use the same angle, still in degrees.
    UseLinkedCamera(object, position, rotation,
                    camera->size / std::tan(fovDegrees * kDegreesToRadians * 0.5f), fovDegrees);
    return true;
}

void CGameControl::UseSimpleCamera(const CVector3& from, const CVector3& to, float fov, float roll)
{
    ApplySimpleCamera(from, to, fov, roll, 0.0f);
}

void CGameControl::ApplySimpleCamera(const CVector3& from, const CVector3& to, float fov, float roll,
                                     float distance)
{
    GameCamera* camera = gc::CurrentGameCamera();
    // The mode changes even without a camera. UpdateCamera has no step for mode 13, so the view
    // written here stands until another call replaces it; unlike the target-based modes it needs
    // no ApplyCamera.
    m_cameraMode = 13;
    if (camera == nullptr)
        return;
    camera->rotationSource = 0;
    const CVector3 direction = (to - from).normalized();
    // A positive distance moves the point from `from` towards `to`, by that many units whatever
    // the length between them, since the direction is normalised. The script form passes 0 and
    // stays at `from`.
    camera->camPosition = PointOf(from + direction * distance);
    Vector angles;
    CutsceneCamera::DirectionToAngles(angles, direction);
    // The direction yields only the first two angles; roll cannot be derived from it and is given
    // by the caller in degrees.
    camera->camRotation = Vector(angles.x, angles.y, roll, 1.0f);
    camera->camZoom = 0.01f;
    camera->camFOV = fov * kDegreesToRadians;
}

void CGameControl::UseSpringCamera(CBaseObject* target, float distance, float height, float speed,
                                   CBaseObject* lookObject)
{
    if (target == nullptr)
        return;
    m_springTarget = target;
    m_springLookObject = lookObject;
    // The orbit distance is never taken below 5, so a request for 2 gives 5.
    m_springDistance = std::max(distance, 5.0f);
    m_springHeight = height;
    m_springSpeed = speed;
    m_cameraMode = 12;
    if (GameCamera* camera = gc::CurrentGameCamera())
    {
        // Both springs start at the camera's present look-at and eye points with no anchor
        // movement, so the view glides to the target from there instead of jumping, and the
        // damping term has nothing to act on at first.
        const CVector3 position = XyzOf(camera->camPosition);
        m_springLookAt.previousAnchor = m_springLookAt.anchor = m_springLookAt.value = position;
        m_springEye.previousAnchor = m_springEye.anchor = m_springEye.value = camera->eyePosition;
    }
}

void CGameControl::SetSpringCameraTarget(CBaseObject* object)
{
    // The bias is the offset the screenshot camera has gathered from its previous target, so it is
    // dropped with a new one. The screenshot camera shares this target with the spring camera.
    m_springTarget = object;
    m_springBias = CVector3(0.0f, 0.0f, 0.0f);
}

void CGameControl::AddSpringCameraBias(const CVector3& offset)
{
    m_springBias = m_springBias + offset;
}

void CGameControl::UseScreenShotCamera()
{
    // The target is not chosen here: UpdateScreenShotCamera does nothing until a spring target has
    // been set.
    m_cameraMode = CAMERA_MODE_SCREENSHOT;
}

void CGameControl::AddCameraLenghtDistance(float distance)
{
    // The distance stops at 0, where the eye sits on the look-at point: 50 with a step of -60
    // gives 0, not -10.
    m_screenshotDistance = std::max(m_screenshotDistance + distance, 0.0f);
}

CVector3 CGameControl::PlayerHeadPoint() const
{
    // The head marker is preferred; a player that is not a mesh object gives its origin, and with
    // no player the result is the world origin. UseFPSCamera checks for the player first so that
    // it does not send the camera to that origin.
    CBaseCharacterObject* player = gc::PlayerCharacter();
    if (player == nullptr)
        return CVector3(0.0f, 0.0f, 0.0f);
    if (auto* mesh = dynamic_cast<CMeshObject*>(static_cast<CBaseObject*>(player)))
        return XyzOf(mesh->GetMarkerMatrix(kCharacterHeadMarker, true)[3]);
    return XyzOf(player->renderMatrix[3]);
}

void CGameControl::UseFPSCamera(float fov)
{
    GameCamera* camera = gc::CurrentGameCamera();
    // Only pitch and yaw are taken over, so any roll of the previous camera is gone in the
    // first-person view. Without a camera the quaternion keeps its default value.
    Quaternion q;
    if (camera != nullptr)
        q = gc::PitchYawQuaternion(camera->camRotation.x, camera->camRotation.y);
    m_cameraMode = CAMERA_MODE_FPS;
    if (camera != nullptr)
        m_transTargetPosition = camera->camPosition;
    // The head point replaces the camera position set just before, which remains as the fallback
    // when there is no player.
    if (gc::PlayerCharacter() != nullptr)
        m_transTargetPosition = PointOf(PlayerHeadPoint());
    m_fpsAnimStart = gc::Now();
    m_fpsAnimDuration = 0.0f;
    m_fpsStartFOV = m_fpsFOV;
    // std::clamp requires its lower bound not to exceed the upper one; the inner max ensures that
    // even when scripts set a maximum below the minimum. With the default limits of 40 and 70, a
    // request for 90 gives 70.
    m_fpsTargetFOV = std::clamp(fov, m_fpsMinFOV, std::max(m_fpsMinFOV, m_fpsMaxFOV));
    // Entering the mode sets the field of view at once. The animation fields are still filled so
    // that the next wheel step starts from consistent values.
    m_fpsAnimating = 0;
    m_fpsFOV = m_fpsTargetFOV;
    m_transTargetQuat = q;
    m_transTargetZoom = 0.0f;
    m_transTargetFOV = m_fpsFOV * kDegreesToRadians;
}

void CGameControl::SetFPSCameraParams(float minFov, float maxFov, float wheelStep, float animationTime,
                                      float minPitch, float maxPitch, float minYaw, float maxYaw)
{
    // The values are only stored. A field of view outside the new limits stays until the next
    // UseFPSCamera call or wheel step clamps it, while the pitch and yaw limits apply from the
    // next UpdateFPSCamera.
    m_fpsMinFOV = minFov;
    m_fpsMaxFOV = maxFov;
    m_fpsWheelStep = wheelStep;
    m_fpsAnimTime = animationTime;
    m_fpsMinPitch = minPitch;
    m_fpsMaxPitch = maxPitch;
    m_fpsMinYaw = minYaw;
    m_fpsMaxYaw = maxYaw;
}

void CGameControl::ChangeCameraFOV(float fov)
{
    if (GameCamera* camera = gc::CurrentGameCamera())
    {
        // The present placement becomes the target, so a following ApplyCamera changes the field
        // of view alone.
        m_transTargetPosition = camera->camPosition;
        m_transTargetQuat = camera->orientation;
        m_transTargetZoom = camera->camZoom;
    }
    m_transTargetFOV = gc::FieldOfViewOrDefault(fov) * kDegreesToRadians;
}

void CGameControl::SetCurrentCameraRotation(float pitchStep, float yawStep)
{
    if (GameCamera* camera = gc::CurrentGameCamera())
    {
        camera->AddRotationX(pitchStep);
        camera->AddRotationY(yawStep);
    }
}

// ---- Transitions ------------------------------------------------------------------------

void CGameControl::ApplyCamera(float time, int32_t kind)
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (time != 0.0f)
    {
        // Each settled mode has its own transition mode, from which UpdateTransition finds its way
        // back. A mode without a case keeps its number: a running transition (4 to 8) starts again
        // from the present view, and modes 10 to 14 do not enter one. A new pair must also be
        // added to kEndMode and IsInterpolating.
        switch (m_cameraMode)
        {
        case 0:
            m_cameraMode = 6;
            break;
        case 1:
            m_cameraMode = 7;
            break;
        case 2:
            m_cameraMode = 4;
            break;
        case 3:
            m_cameraMode = 5;
            break;
        case CAMERA_MODE_FPS:
            m_cameraMode = 8;
            break;
        default:
            break;
        }
        m_transDuration = time;
        m_transEasing = kind;
        m_transStart = gc::Now();
        if (camera == nullptr)
            return;
        m_transStartZoom = camera->camZoom;
        m_transStartFOV = camera->camFOV;
        // The start must be the view now on screen. With source 1 that is the eye point and the
        // Euler angles; with source 2 it is camPosition and the quaternion.
        if (camera->rotationSource == 1)
        {
            m_transStartPosition = PointOf(camera->eyePosition);
            m_transStartQuat =
                gc::EulerQuaternion(camera->camRotation.x, camera->camRotation.y, camera->camRotation.z);
        }
        else if (camera->rotationSource == 2)
        {
            m_transStartPosition = camera->camPosition;
            m_transStartQuat = camera->orientation;
        }
        return;
    }
    if (camera == nullptr)
        return;
    // A time of zero places the camera on the target at once. The mode is left alone, since it
    // already names the settled camera and not a transition.
    camera->rotationSource = 2;
    camera->camPosition = m_transTargetPosition;
    camera->orientation = m_transTargetQuat;
    camera->camZoom = m_transTargetZoom;
    camera->camFOV = m_transTargetFOV;
    const CVector3 angles = gc::NormalizeAngles(XyzOf(camera->camRotation));
    camera->camRotation = Vector(angles.x, angles.y, angles.z, 1.0f);
    // This path does not pass through UpdateCamera, so the listener, the matrices and the
    // projection are brought up to date here.
    camera->UpdateSoundListener();
    camera->UpdateMatrices();
    camera->SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
    if (m_cameraMode == CAMERA_MODE_FREE)
        m_targetter.ClearScreenAimStored();
}

void CGameControl::UpdateTransition()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return;
    // A zero duration counts as finished, which also avoids the division.
    const float t =
        m_transDuration != 0.0f ? gc::SecondsBetween(m_transStart, gc::Now()) / m_transDuration : 1.0f;
    camera->rotationSource = 2;
    if (t >= 1.0f)
    {
        // The table is the reverse of the switch in ApplyCamera, indexed by mode minus 4: mode 4
        // ends in 2, 5 in 3, 6 in 0, 7 in 1 and 8 in 15. The mode must lie between 4 and 8 here,
        // which the cases in UpdateCamera ensure.
        static constexpr int32_t kEndMode[] = {2, 3, 0, 1, 15};
        m_cameraMode = kEndMode[m_cameraMode - 4];
        // The target is copied exactly instead of being blended, so a late frame (t = 1.3, say)
        // cannot carry the camera past it.
        camera->camPosition = m_transTargetPosition;
        camera->camZoom = m_transTargetZoom;
        camera->orientation = m_transTargetQuat;
        camera->camFOV = m_transTargetFOV;
        m_actualSettings.ChangeCameraTime = 0.0f;
        if (m_cameraMode == CAMERA_MODE_FREE)
            m_targetter.ClearScreenAimStored();
        return;
    }
    const float e = TransitionEase(t, m_transEasing);
    // Rotation, position, zoom and field of view share the same eased share e, so they arrive
    // together. For a 2 second linear move from x = 10 to x = 20, half a second in gives t = 0.25
    // and x = 12.5.
    camera->orientation.slerp(m_transStartQuat, m_transTargetQuat, e);
    const Vector& a = m_transStartPosition;
    const Vector& b = m_transTargetPosition;
    camera->camPosition =
        Vector(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.z + (b.z - a.z) * e, a.w + (b.w - a.w) * e);
    camera->camZoom = m_transStartZoom + (m_transTargetZoom - m_transStartZoom) * e;
    camera->camFOV = m_transStartFOV + (m_transTargetFOV - m_transStartFOV) * e;
}

// ---- The per-frame camera ---------------------------------------------------------------

void CGameControl::UpdateCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return;
    // Without a player character there is nothing for the third-person camera to follow, so mode 0
    // becomes the free-flying camera.
    const bool freeLook = gc::ForceFreeLook() || gc::PlayerCharacter() == nullptr;
    // The source is reset before the switch and the mode steps set the one they need, so a mode
    // change leaves no stale source behind. Most of those steps use the current camera unchecked
    // and rely on the null test above.
    camera->SetRotationSource(false);
    switch (m_cameraMode)
    {
    case 0:
        if (freeLook)
            UpdateFreeFlyingCamera();
        else
        {
            camera->rotationSource = 1;
            UpdatePlayerCamera();
        }
        m_targetter.ClearScreenAimStored();
        break;
    case 2:
        UpdateObjectCamera();
        break;
    case 3:
        UpdateLinkedCamera();
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        UpdateTransition();
        break;
    case CAMERA_MODE_VEHICLE:
        camera->rotationSource = 1;
        UpdateVehicleCamera();
        break;
    case 12:
        camera->rotationSource = 1;
        UpdateSpringCamera();
        break;
    case CAMERA_MODE_SCREENSHOT:
        UpdateScreenShotCamera();
        break;
    case CAMERA_MODE_FPS:
        UpdateFPSCamera();
        break;
    default:
        break;
    }
    // Effects come after the mode step because they act on the placement it has just written, and
    // the matrices are built after both so that the frame shows the final values.
    UpdateCameraEffects();
    UpdateObjectFading();
    camera->UpdateMatrices();
    camera->UpdateSoundListener();
}

void CGameControl::UpdateFreeFlyingCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    float sX = 0.0f, sY = 0.0f;
    gc::MouseSensitivities(sX, sY);
    // Only the mouse steps are scaled by the sensitivities; key steps are added as they come.
    camera->AddRotationX(sX * m_mousePitchStep + m_keyPitchStep);
    camera->AddRotationY(sY * m_mouseYawStep + m_keyYawStep);
    const Matrix m = gc::PitchYawMatrix(camera->camRotation.x, camera->camRotation.y);
    // Movement follows the camera's own axes, so moving forward while looking down also descends.
    // The frame time keeps the speed independent of the frame rate: at 0.02 seconds a full input
    // of 1 moves 80 * 0.02 = 1.6 units.
    const CVector3 move =
        XyzOf(m[0]) * m_moveInput.x + XyzOf(m[1]) * m_moveInput.y + XyzOf(m[2]) * m_moveInput.z;
    const CVector3 position = XyzOf(camera->camPosition) + move * (kFreeCameraSpeed * gc::FrameSeconds());
    camera->camPosition = PointOf(position);
}

void CGameControl::UpdateObjectCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    // Position and quaternion were set by ApplyCamera or the transition. This step only derives
    // the Euler angles from the quaternion, so that readers of camRotation see the same view.
    camera->rotationSource = 2;
    const Quaternion& q = camera->orientation;
    const float w = q.c, x = q.x, y = q.y, z = q.z;
    // These are the elements of the rotation matrix that the angles need, in the layout of
    // LinkWorldMatrix: a and b are cos Y times cos Z and sin Z, c is -sin Y, and d and e are cos Y
    // times sin X and cos X.
    const float a = 1.0f - 2.0f * (y * y + z * z);
    const float b = 2.0f * (x * y + w * z);
    const float c = 2.0f * (x * z - w * y);
    const float d = 2.0f * (y * z + w * x);
    const float e = 1.0f - 2.0f * (x * x + y * y);
    float X, Y, Z;
    // When Y is at 90 or 270 degrees its cosine is zero and a, b, d and e all vanish, so X and Z
    // cannot be told apart. Z is then set to 0 and X takes the whole remaining turn, read from two
    // other matrix elements.
    if (c >= 0.999999f)
    {
        X = std::atan2(-2.0f * (x * y - w * z), -2.0f * (x * z + w * y));
        Y = 1.5f * kPi;
        Z = 0.0f;
    }
    else if (c <= -0.999999f)
    {
        X = std::atan2(2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
        Y = 0.5f * kPi;
        Z = 0.0f;
    }
    else
    {
        X = std::atan2(d, e);
        Y = std::asin(-c);
        Z = std::atan2(b, a);
    }
    auto degrees = [](float radians)
    {
        // atan2 and asin also return negative angles; these are moved into the 0 to 360 range, so
        // -90 becomes 270.
        const float v = radians * kRadiansToDegrees;
        return v < 0.0f ? v + 360.0f : v;
    };
    camera->camRotation = Vector(degrees(X), degrees(Y), degrees(Z), 1.0f);
}

void CGameControl::UpdateLinkedCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    camera->rotationSource = 2;
    // The matrix is rebuilt in each step because the object may have moved since the last one.
    const Matrix world = LinkWorldMatrix();
    camera->camPosition = PointOf(XyzOf(world[3]));
    camera->orientation.LoadMatrix(world);
    camera->camZoom = m_linkZoom;
    camera->camFOV = m_linkFOV;
}

void CGameControl::UpdateVehicleCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (m_playerVehicle == nullptr)
        return;
    CVector3 eye = m_playerVehicle->GetChaseCameraPosition();
    const CVector3 target = m_playerVehicle->GetChaseCameraTarget();
    const float fovDegrees = m_playerVehicle->GetChaseCameraFov();
    const CVector3 span = target - eye;
    // The squared length is compared, so 2.25 stands for 1.5 units. At that distance or nearer,
    // the line-of-sight test is skipped and the eye stays where the vehicle put it.
    if (span.dot(span) > 2.25f)
    {
        LOSData hit;
        gPhysicsWorld.TestLOS(hit, target, eye, kVehicleCameraLOSFlags, m_playerVehicle, nullptr);
        // The eye goes 2 units off the surface along its normal, so it does not lie in the
        // obstacle's plane.
        if (hit.Type != 0)
            eye = hit.Point + hit.Normal * 2.0f;
    }
    CameraFrame frame;
    frame.eye = eye;
    frame.target = target;
    frame.fieldOfView = fovDegrees * kDegreesToRadians;
    float zoom = 0.0f, fov = 0.0f;
    CutsceneCamera::CameraFrameToView(frame, camera->camPosition, camera->camRotation, zoom, fov);
    camera->camZoom = zoom;
    // Kept in degrees because GetCameraFOV returns it directly in vehicle mode, while camFOV below
    // needs radians.
    m_vehicleCameraFOV = fovDegrees;
    camera->eyePosition = eye;
    camera->UpdateSoundListener();
    camera->camFOV = fovDegrees * kDegreesToRadians;
}

void CGameControl::UpdateSpringCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (m_springTarget == nullptr)
        return;
    const float dt = gc::FrameSeconds();
    const CVector3 T = XyzOf(m_springTarget->renderMatrix[3]);
    // The old anchor must be saved before the new one is set; SpringStepPoint damps by the
    // difference between the two.
    m_springLookAt.previousAnchor = m_springLookAt.anchor;
    m_springLookAt.anchor = T;
    // The orbit continues from where the smoothed eye now stands, not from a stored angle. The
    // speed is in degrees per second: 30 at a frame of 0.02 seconds turns the direction by 0.6
    // degrees around the vertical axis, and 0 keeps the bearing.
    const CVector3 d = (m_springEye.value - T).normalized();
    const float a = dt * m_springSpeed * kDegreesToRadians;
    const float x = std::cos(a) * d.x + std::sin(a) * d.z;
    const float z = std::cos(a) * d.z - std::sin(a) * d.x;
    CVector3 E(T.x + x * m_springDistance, T.y + m_springHeight, T.z + z * m_springDistance);
    if ((E - T).length() > 1e-6f)
    {
        LOSData hit;
        gPhysicsWorld.TestLOS(hit, T, E, kSpringCameraLOSFlags, m_springTarget, m_springLookObject);
        if (hit.Type != 0)
        {
            // The eye anchor is pulled to three quarters of the way from the target to the hit: an
            // obstacle 8 units away puts it at 6. A hit practically at the target is used as it
            // is.
            const float h = (hit.Point - T).length();
            E = h > 1e-6f ? T + (hit.Point - T) * 0.75f : hit.Point;
        }
    }
    m_springEye.previousAnchor = m_springEye.anchor;
    m_springEye.anchor = E;
    // Both points are eased, with different settings: the look-at point has the stiffer spring (7)
    // and rest length 1, the eye the softer one (4) and rest length 2. They come to rest that far
    // from their anchors, not on them.
    m_springLookAt.value = SpringStepPoint(m_springLookAt.value, m_springLookAt.anchor,
                                           m_springLookAt.previousAnchor, dt, 7.0f, 1.0f, 1.0f);
    m_springEye.value = SpringStepPoint(m_springEye.value, m_springEye.anchor, m_springEye.previousAnchor, dt,
                                        4.0f, 1.0f, 2.0f);
    CameraFrame frame;
    frame.eye = m_springEye.value;
    frame.target = m_springLookAt.value;
    frame.fieldOfView = camera->camFOV;
    float zoom = 0.0f, fov = 0.0f;
    CutsceneCamera::CameraFrameToView(frame, camera->camPosition, camera->camRotation, zoom, fov);
    camera->camZoom = zoom;
    camera->camFOV = fov;
    camera->eyePosition = m_springEye.value;
    camera->UpdateSoundListener();
}

void CGameControl::UpdateScreenShotCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (m_springTarget == nullptr)
        return;
    camera->rotationSource = 1;
    float sX = 0.0f, sY = 0.0f;
    gc::MouseSensitivities(sX, sY);
    camera->AddRotationX(sX * m_mousePitchStep + m_keyPitchStep);
    camera->AddRotationY(sY * m_mouseYawStep + m_keyYawStep);
    const float yaw = camera->camRotation.y * kDegreesToRadians;
    const float c = std::cos(yaw), s = std::sin(yaw);
    // The input is turned by the yaw only, so looking up or down does not tilt the movement, and y
    // goes straight up. At yaw 90 a forward input z = 1 gives x = 1, z = 0.
    const CVector3 move(c * m_moveInput.x + s * m_moveInput.z, m_moveInput.y,
                        c * m_moveInput.z - s * m_moveInput.x);
    m_springBias = m_springBias + move * m_screenshotSpeed;
    const CVector3 position = XyzOf(m_springTarget->renderMatrix[3]) + m_springBias;
    camera->camPosition = PointOf(position);
    camera->camFOV = m_actualSettings.CurrentFOV * kDegreesToRadians;
    // The eye is set back from the look-at point by the screenshot distance, which
    // AddCameraLenghtDistance changes; at 0 the two coincide.
    camera->eyePosition =
        position + gc::BackAxis(camera->camRotation.x, camera->camRotation.y) * m_screenshotDistance;
}

void CGameControl::UpdateFPSCamera()
{
    GameCamera* camera = gc::CurrentGameCamera();
    CBaseCharacterObject* player = gc::PlayerCharacter();
    if (player == nullptr || player->physicsDoll == nullptr || player->CurrentMovementController == nullptr)
        return;
    const CGameTime& now = gc::Now();
    if (m_fpsAnimating)
    {
        const float elapsed = gc::SecondsBetween(m_fpsAnimStart, now);
        // A duration of practically zero gives t = 2, which ends the animation at once; the clamp
        // below then lands exactly on the target field of view.
        float t = m_fpsAnimDuration > 1e-6f ? elapsed / m_fpsAnimDuration : 2.0f;
        if (t > 1.0f)
            m_fpsAnimating = 0;
        t = std::clamp(t, 0.0f, 1.0f);
        m_fpsFOV = m_fpsStartFOV + gc::SineEase(t) * (m_fpsTargetFOV - m_fpsStartFOV);
    }
    float sX = 0.0f, sY = 0.0f;
    gc::MouseSensitivities(sX, sY);
    sX *= m_mouseSensitivityMultiplier;
    sY *= m_mouseSensitivityMultiplier;
    camera->camPosition = PointOf(PlayerHeadPoint());
    const float pitch = ClampCameraPitch(camera->camRotation.x, sX, m_fpsMinPitch, m_fpsMaxPitch);
    // fmod keeps the sign of its argument, so 360 is added first: a yaw of 10 with a step of -20
    // gives 350 instead of -10. The result is then held within the yaw limits.
    const float candidateYaw =
        std::fmod(camera->camRotation.y + sY * m_mouseYawStep + m_keyYawStep + 360.0f, 360.0f);
    const float yaw = ClampCameraYawToPlayer(sY, candidateYaw, m_fpsMinYaw, m_fpsMaxYaw);
    camera->camRotation.x = pitch;
    camera->camRotation.y = yaw;
    camera->orientation = gc::EulerQuaternion(pitch, yaw, camera->camRotation.z);
    m_storedPitch = pitch;
    // A wheel step is used only when no animation runs. During one, the value is not consumed
    // here, because it is zeroed only at the end of this block.
    if (m_mouseWheelValue != 0.0f && !m_fpsAnimating)
    {
        m_fpsStartFOV = m_fpsFOV;
        m_fpsAnimDuration = m_fpsAnimTime;
        m_fpsAnimStart = now;
        // The step is added to the previous target, not to the present field of view. With the
        // defaults, a target of 60 and a wheel value of 1 give 70; another such step stays at the
        // limit of 70.
        m_fpsTargetFOV = std::clamp(m_fpsWheelStep * m_mouseWheelValue + m_fpsTargetFOV, m_fpsMinFOV,
                                    std::max(m_fpsMinFOV, m_fpsMaxFOV));
        m_fpsAnimating = 1;
        // No time has passed since the start was set to now, so t is 0 and the field of view does
        // not jump. With an animation time of practically zero, t is 2 and the target is reached
        // within this same step.
        float t =
            m_fpsAnimDuration > 1e-6f ? gc::SecondsBetween(m_fpsAnimStart, now) / m_fpsAnimDuration : 2.0f;
        if (t > 1.0f)
            m_fpsAnimating = 0;
        t = std::clamp(t, 0.0f, 1.0f);
        m_fpsFOV = m_fpsStartFOV + gc::SineEase(t) * (m_fpsTargetFOV - m_fpsStartFOV);
        m_mouseWheelValue = 0.0f;
    }
    camera->camFOV = m_fpsFOV * kDegreesToRadians;
    player->BlendObject(0.0f, 1.0f, 3, 0xFFFFFFFFu);
}

// ---- Effects and fading -----------------------------------------------------------------

void CGameControl::StartBackShockEffect(const CGameTime& start, float life, float amplitude, float split)
{
    m_backShockActive = 1;
    m_backShockStart = start;
    m_backShockEnd.SetAdd(start, life);
    m_backShockAmplitude = amplitude;
    // The split is the share of the life at which the push peaks. UpdateCameraEffects divides by
    // it and by its remainder, and counts on the range from 0 to 1.
    m_backShockSplit = std::clamp(split, 0.0f, 1.0f);
}

void CGameControl::StopBackShockEffect()
{
    m_backShockActive = 0;
    // The distance is cleared here because UpdateCameraEffects no longer touches it once the
    // effect is inactive.
    if (GameCamera* camera = gc::CurrentGameCamera())
        camera->extraDistance = 0.0f;
}

void CGameControl::StartQuakeEffect(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                                    float xFrequency, float yFrequency)
{
    m_quakeActive = 1;
    m_quakeStart = start;
    m_quakeLife = life;
    m_quakeXAmplitude = xAmplitude;
    m_quakeYAmplitude = yAmplitude;
    m_quakeXFrequency = xFrequency;
    m_quakeYFrequency = yFrequency;
    // The off-centre flag is switched on here and the shifts are computed by UpdateCameraEffects;
    // the flag goes off again when the quake's life ends or StopQuakeEffect is called.
    if (GameCamera* camera = gc::CurrentGameCamera())
        camera->offCentre = 1;
}

void CGameControl::StopQuakeEffect()
{
    m_quakeActive = 0;
    if (GameCamera* camera = gc::CurrentGameCamera())
        camera->offCentre = 0;
}

void CGameControl::UpdateCameraEffects()
{
    GameCamera* camera = gc::CurrentGameCamera();
    if (camera == nullptr)
        return;
    const CGameTime& now = gc::Now();
    if (m_backShockActive)
    {
        const float span = gc::SecondsBetween(m_backShockStart, m_backShockEnd);
        // A start time still in the future gives a negative t and the effect waits. A life of zero
        // gives t = 2 and ends it in its first step.
        const float t = span > 0.0f ? gc::SecondsBetween(m_backShockStart, now) / span : 2.0f;
        if (t > 1.0f)
            m_backShockActive = 0;
        else if (t >= 0.0f)
        {
            // The distance rises evenly to the amplitude and then falls along a sine. With
            // amplitude 4 and split 0.5: t = 0.25 gives 2, t = 0.5 gives 4, t = 0.75 gives 4 * (1
            // - sin 45°) = 1.17 and t = 1 gives 0. A split of 0 skips the rise, so it is not
            // divided by.
            const float split = m_backShockSplit;
            if (t < split)
                camera->extraDistance = m_backShockAmplitude * t / split;
            else
                camera->extraDistance =
                    m_backShockAmplitude *
                    (1.0f - std::sin(split < 1.0f ? (t - split) / (1.0f - split) * kPi * 0.5f : kPi * 0.5f));
        }
    }
    if (m_quakeActive)
    {
        const float elapsed = gc::SecondsBetween(m_quakeStart, now);
        const float e = m_quakeLife > 0.0f ? elapsed / m_quakeLife : 1.0f;
        if (e >= 1.0f)
        {
            m_quakeActive = 0;
            camera->offCentre = 0;
        }
        else
        {
            // Two sines, one at three times the frequency, are multiplied for an uneven shake, and
            // 1 - e lets it die away evenly. At frequency 1, life 1 and 0.25 seconds, the sines
            // are -1 and 1 and the shift is -0.75 times the amplitude.
            const float A = 2.0f * kPi * elapsed;
            camera->offCentreShiftX = m_quakeXAmplitude * std::sin(3.0f * A * m_quakeXFrequency) *
                                      std::sin(A * m_quakeXFrequency) * (1.0f - e);
            camera->offCentreShiftY = m_quakeYAmplitude * std::sin(3.0f * A * m_quakeYFrequency) *
                                      std::sin(A * m_quakeYFrequency) * (1.0f - e);
        }
    }
}

void CGameControl::UpdateObjectFading()
{
    // Outside a cutscene a pass runs only if physics has stepped. Each pass lowers the fade
    // states, so extra passes with nothing renewing them would blend objects back too early.
    if (gObjectManager == nullptr || (!gGame.IsCutsceneActive() && !gPhysicsWorld.HasStepped()))
        return;
    CBaseObject* player = gc::PlayerCharacter();
    CBaseObject* object = gObjectManager->Faded_first;
    while (object != nullptr)
    {
        // The next link is read first, because the object may be taken out of the list below.
        CBaseObject* next = object->Faded_next;
        if (object != player)
        {
            const CBaseTemplate* objectTemplate = object->GetTemplate();
            const float fadeTime = objectTemplate != nullptr ? objectTemplate->CameraFadeTime : 0.0f;
            const float fadeValue = objectTemplate != nullptr ? objectTemplate->CameraFadeValue : 0.0f;
            switch (object->fadeState)
            {
            // State 0 means nothing has renewed the fade since the last pass: the object is
            // blended back to 0 and leaves the list. State 2 starts the blend to the template's
            // value and drops to 0, and state 4 drops to 0 without starting a blend again, so both
            // need renewing to stay faded.
            case 0:
                object->fadeState = 1;
                object->BlendObject(fadeTime, 0.0f, 2, 0xFFFFFFFFu);
                gObjectManager->RemoveFromFadedList(object);
                break;
            case 2:
                object->fadeState = 0;
                object->BlendObject(fadeTime, fadeValue, 2, 0xFFFFFFFFu);
                break;
            case 4:
                object->fadeState = 0;
                break;
            default:
                break;
            }
        }
        object = next;
    }
}

// ---- Queries ----------------------------------------------------------------------------

CVector3 CGameControl::GetCameraPosition() const
{
    const GameCamera* camera = gc::CurrentGameCamera();
    // This is camPosition, which in the modes with rotation source 1 differs from the eye point;
    // GetRotatedCameraPosition returns the latter.
    return camera != nullptr ? XyzOf(camera->camPosition) : CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 CGameControl::GetCameraRotation() const
{
    const GameCamera* camera = gc::CurrentGameCamera();
    return camera != nullptr ? XyzOf(camera->camRotation) : CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 CGameControl::GetRotatedCameraPosition() const
{
    const GameCamera* camera = gc::CurrentGameCamera();
    return camera != nullptr ? camera->eyePosition : CVector3(0.0f, 0.0f, 0.0f);
}

float CGameControl::GetCameraZoom() const
{
    const GameCamera* camera = gc::CurrentGameCamera();
    return camera != nullptr ? camera->camZoom : 0.0f;
}

float CGameControl::GetCameraFOV() const
{
    // Vehicle and first-person modes keep their own field of view in degrees; the other modes
    // answer with that of the actual settings record.
    if (m_cameraMode == CAMERA_MODE_VEHICLE)
        return m_vehicleCameraFOV;
    if (m_cameraMode == CAMERA_MODE_FPS)
        return m_fpsFOV;
    return m_actualSettings.CurrentFOV;
}

void CGameControl::ForgetCameraObject(CBaseObject* object)
{
    // Without this test a null argument would equal an unset spring target and switch the camera
    // to free mode.
    if (object == nullptr)
        return;
    if (object == m_linkedObject)
        m_linkedObject = nullptr;
    if (object == m_springTarget)
    {
        // The pointer is cleared before the switch, so the player camera update run by
        // UseFreeCameraPlayer no longer finds the deleted object in it.
        m_springTarget = nullptr;
        UseFreeCameraPlayer();
    }
    if (object == m_springLookObject)
        m_springLookObject = nullptr;
}

// ---- Saved state ------------------------------------------------------------------------

namespace
{
constexpr int32_t kControlBlock1Size = 376;
constexpr int32_t kControlBlock2Size = 1016;
constexpr int32_t kControlBlock3Size = 40;
constexpr int32_t kSpringCameraRecordSize = 40;
constexpr int32_t kSettingsSlotSize = 260;

// One fixed-size chunk: written whole, read with its size checked. False only for a chunk
// of another size.
bool SerializeFixedChunk(ChunkSaver& saver, const char* tag, uint8_t* data, int32_t size)
{
    // On reading, only a Damaged result counts as a failure; a missing chunk leaves the buffer as
    // the caller filled it.
    if (saver.GetMode() == ChunkSaver::MODE_WRITE)
    {
        saver.Process(ChunkSaver::OP_WHOLE, tag, size, data);
        return true;
    }
    return ReadFixedSizeChunk(saver, tag, data, size) != StoredChunkResult::Damaged;
}
} // namespace

template <typename Self, typename Io> void CGameControl::VisitCameraBlock1(Self& self, Io& io)
{
    // The number in each call is the field's byte offset in the saved block, so changing one
    // breaks existing savegames. The flag picks the writer's or reader's second buffer, which is
    // null for this block, so it must stay false here. The last field ends at 372 + 4 = 376, the
    // block's size.
    io.Time(false, 4, self.m_fpsAnimStart);
    io.Float(false, 12, self.m_fpsAnimDuration);
    io.Float(false, 16, self.m_fpsFOV);
    io.Float(false, 20, self.m_fpsTargetFOV);
    io.Float(false, 24, self.m_fpsStartFOV);
    io.Byte(false, 28, self.m_fpsAnimating);
    io.Float(false, 32, self.m_fpsMinFOV);
    io.Float(false, 36, self.m_fpsMaxFOV);
    io.Float(false, 40, self.m_fpsWheelStep);
    io.Float(false, 44, self.m_fpsAnimTime);
    io.Float(false, 48, self.m_fpsMinPitch);
    io.Float(false, 52, self.m_fpsMaxPitch);
    io.Float(false, 56, self.m_fpsMinYaw);
    io.Float(false, 60, self.m_fpsMaxYaw);
    io.Byte(false, 68, self.m_backShockActive);
    io.Time(false, 76, self.m_backShockStart);
    io.Time(false, 84, self.m_backShockEnd);
    io.Float(false, 92, self.m_backShockAmplitude);
    io.Float(false, 96, self.m_backShockSplit);
    io.Byte(false, 100, self.m_quakeActive);
    io.Time(false, 108, self.m_quakeStart);
    io.Float(false, 116, self.m_quakeLife);
    io.Float(false, 120, self.m_quakeXAmplitude);
    io.Float(false, 124, self.m_quakeYAmplitude);
    io.Float(false, 128, self.m_quakeXFrequency);
    io.Float(false, 132, self.m_quakeYFrequency);
    io.Float(false, 144, self.m_storedPitch);
    io.Vector4(false, 152, self.m_transTargetPosition);
    io.Rotation(false, 168, self.m_transTargetQuat);
    io.Float(false, 184, self.m_transTargetZoom);
    io.Float(false, 188, self.m_transTargetFOV);
    io.Vector4(false, 192, self.m_transStartPosition);
    io.Rotation(false, 208, self.m_transStartQuat);
    io.Float(false, 224, self.m_transStartZoom);
    io.Float(false, 228, self.m_transStartFOV);
    io.Float(false, 236, self.m_forwardFactor);
    io.Float(false, 240, self.m_backwardFactor);
    io.Float(false, 300, self.m_forwardRamp);
    io.Float(false, 304, self.m_returnRamp);
    io.Float(false, 308, self.m_backwardRamp);
    io.Float(false, 312, self.m_returnStartDistance);
    io.Float(false, 316, self.m_currentDistance);
    io.Float(false, 328, self.m_distanceBeforeCollisions);
    io.Byte(false, 332, self.m_unobstructed);
    io.Float(false, 368, self.m_distanceRatio);
    io.Float(false, 372, self.m_smoothedDistance);
}

void CGameControl::PackCameraBlock1(uint8_t* b) const
{
    // Offsets between the listed fields are not written by the visitor; clearing first gives them
    // a fixed value in the savegame.
    std::memset(b, 0, kControlBlock1Size);
    gamecontrol::FieldWriter writer{b, nullptr};
    VisitCameraBlock1(*this, writer);
}

void CGameControl::UnpackCameraBlock1(const uint8_t* b)
{
    gamecontrol::FieldReader reader{b, nullptr};
    VisitCameraBlock1(*this, reader);
}

// The camera fields of the 1016-byte block (false) and the 40-byte block (true).
template <typename Self, typename Io> void CGameControl::VisitCameraFields(Self& self, Io& io)
{
    io.Time(false, 56, self.m_timedRotationStart);
    io.Time(false, 64, self.m_timedRotationEnd);
    io.Vector3(false, 72, self.m_timedRotationTarget);
    io.Vector3(false, 84, self.m_timedRotationStartAngles);
    // The three settings records follow each other in slots of 260 bytes at 156, 416 and 676; the
    // third ends at 936, where the blend flag starts.
    io.Settings(false, 156, self.m_targetSettings);
    io.Settings(false, 156 + kSettingsSlotSize, self.m_actualSettings);
    io.Settings(false, 156 + 2 * kSettingsSlotSize, self.m_startSettings);
    io.Byte(false, 936, self.m_settingsBlend);
    io.Time(false, 944, self.m_settingsBlendStart);
    io.Float(false, 1012, self.m_screenshotDistance);
    io.Float(true, 12, self.m_springDistance);
    io.Float(true, 16, self.m_springHeight);
    io.Float(true, 20, self.m_springSpeed);
}

void CGameControl::PackCameraFields(uint8_t* b2, uint8_t* b3) const
{
    // The blocks are not cleared here, because PackControlFields puts its own fields into the same
    // buffers. Serialize clears them once before both calls, and the two field lists must not
    // overlap.
    gamecontrol::FieldWriter writer{b2, b3};
    VisitCameraFields(*this, writer);
}

void CGameControl::UnpackCameraFields(const uint8_t* b2, const uint8_t* b3)
{
    gamecontrol::FieldReader reader{b2, b3};
    VisitCameraFields(*this, reader);
}

bool CGameControl::Serialize(ChunkSaver& saver)
{
    const bool saving = saver.GetMode() == ChunkSaver::MODE_WRITE;
    if (!saving && saver.GetMode() != ChunkSaver::MODE_READ)
        return false;

    // Reading fills these first; the player control takes them only when every chunk had
    // its size.
    uint8_t settings[CCameraSettings::kStoredSize] = {};
    uint8_t mode[4] = {};
    uint8_t block1[kControlBlock1Size] = {};
    uint8_t linkPosition[12] = {};
    uint8_t linkRotation[12] = {};
    uint8_t linkZoom[4] = {};
    uint8_t block2[kControlBlock2Size] = {};
    uint8_t block3[kControlBlock3Size] = {};
    uint8_t springRecords[2][kSpringCameraRecordSize] = {};
    uint8_t faders[2][CWeightFader::kRecordSize] = {};
    uint8_t smoothingEnabled[1] = {};
    uint8_t smoothedPoint[12] = {};
    const SpringRecord* records[2] = {&m_springEye, &m_springLookAt};
    const CWeightFader* faderObjects[2] = {&m_springWeightFader, &m_smoothingFader};

    // Everything goes into the buffers first (loading reads over them, chunk by chunk,
    // and a missing chunk keeps what the player control holds).
    m_actualSettings.ToBytes(settings);
    PutLe32(mode, static_cast<uint32_t>(m_cameraMode));
    PackCameraBlock1(block1);
    PutLeVector3(linkPosition, m_linkPosition);
    PutLeVector3(linkRotation, m_linkRotation);
    PutLeFloat(linkZoom, m_linkZoom);
    std::memset(block2, 0, sizeof(block2));
    std::memset(block3, 0, sizeof(block3));
    PackControlFields(block2, block3);
    PackCameraFields(block2, block3);
    for (int32_t i = 0; i < 2; ++i)
    {
        // A record is 40 bytes: the first 4 stay zero, then three vectors of 12 bytes follow at 4,
        // 16 and 28.
        PutLeVector3(springRecords[i] + 4, records[i]->previousAnchor);
        PutLeVector3(springRecords[i] + 16, records[i]->anchor);
        PutLeVector3(springRecords[i] + 28, records[i]->value);
        faderObjects[i]->Encode(faders[i]);
    }
    smoothingEnabled[0] = m_smoothingEnabled;
    PutLeVector3(smoothedPoint, m_smoothedPoint);

    // Object references queue fix-ups that the chunk file applies after loading; a failed
    // load takes its own back out again.
    const int32_t fixupsBefore = saver.GetFixups().GetCount();
    // Object references and the targetter are read straight into the members, not into buffers, so
    // their old values are kept for the case that a later chunk turns out damaged.
    CBaseObject* const linkedBefore = m_linkedObject;
    CBaseObject* const springTargetBefore = m_springTarget;
    CVehicleObject* const vehicleBefore = m_playerVehicle;
    CBaseObject* const loadedVehicleBefore = m_loadedPlayerVehicle;
    const uint8_t vehicleLoadingBefore = m_playerVehicleLoading;
    CTargetter targetterBefore;
    targetterBefore = m_targetter;

    // The call stands before `&& ok` in each line, so a failure does not short-circuit the later
    // chunks and the sequence is read to its end. The order of the calls is part of the format:
    // three chunks share the tag \"gcon\" and two each share \"SCDa\" and \"weig\".
    bool ok = SerializeFixedChunk(saver, "camS", settings, CCameraSettings::kStoredSize);
    ok = SerializeFixedChunk(saver, "Cmod", mode, 4) && ok;
    ok = SerializeFixedChunk(saver, "gcon", block1, kControlBlock1Size) && ok;
    saver.SerializeObjectRef("Lobj", &m_linkedObject);
    ok = SerializeFixedChunk(saver, "LPos", linkPosition, 12) && ok;
    ok = SerializeFixedChunk(saver, "LRot", linkRotation, 12) && ok;
    ok = SerializeFixedChunk(saver, "LZom", linkZoom, 4) && ok;
    SerializePlayerVehicle(saver);
    saver.SerializeObjectRef("$SCT", &m_springTarget);
    ok = SerializeFixedChunk(saver, "gcon", block2, kControlBlock2Size) && ok;
    ok = SerializeFixedChunk(saver, "gcon", block3, kControlBlock3Size) && ok;
    ok = SerializeFixedChunk(saver, "SCDa", springRecords[0], kSpringCameraRecordSize) && ok;
    ok = SerializeFixedChunk(saver, "SCDa", springRecords[1], kSpringCameraRecordSize) && ok;
    if (saving)
        m_targetter.Save(saver);
    else
        m_targetter.Load(saver);
    ok = SerializeFixedChunk(saver, "weig", faders[0], CWeightFader::kRecordSize) && ok;
    ok = SerializeFixedChunk(saver, "weig", faders[1], CWeightFader::kRecordSize) && ok;
    ok = SerializeFixedChunk(saver, "$ena", smoothingEnabled, 1) && ok;
    ok = SerializeFixedChunk(saver, "$pos", smoothedPoint, 12) && ok;
    CControlPath storedPath;
    // The stored path starts with the present values, so that a missing chunk keeps them, and it
    // is copied to the member only after the whole load has succeeded.
    storedPath.Extra = m_controlPath.Extra;
    storedPath.SetValue(m_controlPath.GetValue());
    if (saving)
        m_controlPath.Save(saver);
    else
        ok = storedPath.Load(saver) != StoredChunkResult::Damaged && ok;
    if (saving)
        return true;

    if (!ok)
    {
        CDynArray<ChunkFixup>& fixups = saver.GetFixups();
        // Removing from the end down to the earlier count takes out just the references queued by
        // this load; those queued before it stay.
        while (fixups.GetCount() > fixupsBefore)
            fixups.RemoveAt(fixups.GetCount() - 1);
        m_linkedObject = linkedBefore;
        m_springTarget = springTargetBefore;
        // Reading "$Vel" marked a vehicle reference as pending: the driven vehicle stays.
        m_playerVehicle = vehicleBefore;
        m_loadedPlayerVehicle = loadedVehicleBefore;
        m_playerVehicleLoading = vehicleLoadingBefore;
        m_targetter = targetterBefore;
        ConsolePrint(COLOR_RED, "GAME: the player control's saved state is damaged; the player control "
                                "keeps its state\n");
        return false;
    }

    // From here on nothing can fail, so the members change together or not at all.
    m_actualSettings.FromBytes(settings);
    m_cameraMode = static_cast<int32_t>(GetLe32(mode));
    UnpackCameraBlock1(block1);
    m_linkPosition = GetLeVector3(linkPosition);
    m_linkRotation = GetLeVector3(linkRotation);
    m_linkZoom = GetLeFloat(linkZoom);
    UnpackControlFields(block2, block3);
    UnpackCameraFields(block2, block3);
    SpringRecord* targets[2] = {&m_springEye, &m_springLookAt};
    CWeightFader* faderTargets[2] = {&m_springWeightFader, &m_smoothingFader};
    for (int32_t i = 0; i < 2; ++i)
    {
        targets[i]->previousAnchor = GetLeVector3(springRecords[i] + 4);
        targets[i]->anchor = GetLeVector3(springRecords[i] + 16);
        targets[i]->value = GetLeVector3(springRecords[i] + 28);
        faderTargets[i]->Decode(faders[i]);
    }
    m_smoothingEnabled = smoothingEnabled[0];
    m_smoothedPoint = GetLeVector3(smoothedPoint);
    m_controlPath.Extra = storedPath.Extra;
    m_controlPath.SetValue(storedPath.GetValue());
    return true;
}
