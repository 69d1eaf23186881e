// CGameControl: the player control. The input code of the game object does not drive the
// player itself: it adds the frame's contributions into the frame-input record here, the
// control step reads them, and the game object clears the record after the step.
#pragma once

#include "core/DynArray.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "game/CameraSettings.h"
#include "game/ControlPath.h"
#include "game/Targetter.h"
#include "mesh/animation/WeightFader.h"

#include <cstdint>

class CBaseCharacterObject;
class CBaseObject;
class ChunkSaver;
class CVehicleObject;
class GameCamera;

// Camera modes of the player control.
constexpr int32_t CAMERA_MODE_FREE = 0;
// The camera rides on an object (UseLinkedCamera).
constexpr int32_t CAMERA_MODE_LINKED = 3;
constexpr int32_t CAMERA_MODE_VEHICLE = 10;
constexpr int32_t CAMERA_MODE_SCREENSHOT = 14;
constexpr int32_t CAMERA_MODE_FPS = 15;

// Action flags of the frame input.
constexpr uint32_t ACTION_FLAG_DOUBLE_TAP = 0x20;
constexpr uint32_t ACTION_FLAG_JUMP = 0x40;
constexpr uint32_t ACTION_FLAG_COVER = 0x100;

class CGameControl
{
public:
    CGameControl();

    // The control step: reads the frame input and moves the player and the camera.
    void ProcessPlayerControl();
    // The camera update alone (cutscenes, screenshot game mode).
    void UpdateCamera();
    // Zeroes the frame-input record except the jump-held byte.
    void ClearFrameInput();
    // Per-scene reset: back to the free camera with default settings.
    void ResetControlState();
    void ResetCameraToPlayer();
    void UseFreeCamera();
    // Takes over the current camera's placement.
    void ApplyCamera(float time, int32_t flags);

    // Frame-input operations.
    void SetJumpInput(bool held) { m_jumpHeld = held ? 1 : 0; }
    void AddKeyCameraRotation(float pitch, float yaw)
    {
        m_keyPitchStep += pitch;
        m_keyYawStep += yaw;
    }
    void AddMouseCameraRotation(float pitch, float yaw)
    {
        m_mousePitchStep += pitch;
        m_mouseYawStep += yaw;
    }
    void AddMoveInput(float x, float z)
    {
        m_moveInput.x += x;
        m_moveInput.z += z;
    }
    void AddActionFlags(uint32_t flags) { m_actionFlags |= flags; }
    void SetActionCode(int32_t code) { m_actionCode = code; }
    void SetDoubleTapDirection(uint32_t flags) { m_doubleTapDirection = flags; }
    uint32_t GetDoubleTapDirection() const { return m_doubleTapDirection; }
    CVector3 GetMoveInput() const { return m_moveInput; }
    // Gear changes need a player vehicle; without one nothing happens.
    void ShiftVehicleGear(int32_t step);
    // The mouse-look flag exists only in the free camera.
    void SetMouseLookMode(bool on) { m_mouseLook = (m_cameraMode == CAMERA_MODE_FREE) && on; }
    bool IsMouseLookMode() const { return m_cameraMode == CAMERA_MODE_FREE && m_mouseLook; }
    // The field-of-view wheel value: the last wheel step.
    void SetMouseWheelValue(float step) { m_mouseWheelValue = step; }
    float GetMouseWheelValue() const { return m_mouseWheelValue; }

    bool GetJumpInput() const { return m_jumpHeld != 0; }
    float GetKeyPitchStep() const { return m_keyPitchStep; }
    float GetKeyYawStep() const { return m_keyYawStep; }
    float GetMousePitchStep() const { return m_mousePitchStep; }
    float GetMouseYawStep() const { return m_mouseYawStep; }
    uint32_t GetActionFlags() const { return m_actionFlags; }
    int32_t GetActionCode() const { return m_actionCode; }

    int32_t GetCameraMode() const { return m_cameraMode; }
    void SetCameraMode(int32_t mode) { m_cameraMode = mode; }
    bool IsFreeCamera() const { return m_cameraMode == CAMERA_MODE_FREE; }
    bool IsFPSCamera() const { return m_cameraMode == CAMERA_MODE_FPS; }
    bool IsVehicleCamera() const { return m_cameraMode == CAMERA_MODE_VEHICLE; }
    bool IsNotVehicleCamera() const { return m_cameraMode != CAMERA_MODE_VEHICLE; }
    bool IsScreenShotCamera() const { return m_cameraMode == CAMERA_MODE_SCREENSHOT; }

    void LockInput() { m_inputLocked = 1; }
    void UnlockInput() { m_inputLocked = 0; }

    // ---- Player control: vehicles, latches and the fields of the saved blocks it owns.
    // The scripts forget the object; a selected target loses its focus.
    ~CGameControl();
    CGameControl(const CGameControl&) = delete;
    CGameControl& operator=(const CGameControl&) = delete;
    // Forgets every object it points to when that object is deleted (also tells the camera side).
    void OnObjectDeleted(CBaseObject* object);
    // The control fields of the second (1016-byte) and third (40-byte) "gcon" blocks, at
    // their offsets; the camera fields are the camera side's.
    void PackControlFields(uint8_t* block2, uint8_t* block3) const;
    void UnpackControlFields(const uint8_t* block2, const uint8_t* block3);
    // "$Vel": the player vehicle as an object reference.
    void SerializePlayerVehicle(ChunkSaver& saver);

    // Enters the given vehicle, or the nearest enterable one when none is given; a second
    // call (whatever its argument) leaves the driven vehicle.
    void SetPlayerVehicle(CVehicleObject* vehicle);
    CVehicleObject* GetPlayerVehicle();
    // The vehicle view number, passed on to the driven vehicle.
    void SetVehicleView(int32_t view);
    int32_t GetVehicleView() const { return m_vehicleView; }
    // Steering override, throttle lock and automatic brake; the override values are zeroed.
    void LockVehicleControl(bool steer, bool throttle, bool brake);
    // With a player vehicle: the steering override value a, the further values c and b.
    void OverrideVehicleControl(float a, float b, float c);
    // With a player vehicle: its camera back to the template's.
    void ResetVehicleCamera();
    // The nearest object with the vehicle type bit that lets the player drive it, within
    // range (1000 when range is not positive) of the character; of equal distances the one
    // met last in the scene walk. Null without a character.
    static CVehicleObject* FindNearestVehicle(CBaseCharacterObject* character, float range);
    // The player facing yaw: the yaw the player is turned to in the camera-relative modes.
    void SetPlayerFacing(float yaw) { m_playerFacingYaw = yaw; }
    float GetPlayerFacing() const { return m_playerFacingYaw; }
    // Two bytes kept for the movement controllers; nothing in the player control reads them.
    void SetSpecialCameraMode(bool flag, bool parameter)
    {
        m_specialCameraMode = flag ? 1 : 0;
        m_specialCameraModeParam = parameter ? 1 : 0;
    }
    bool IsSpecialCameraMode() const { return m_specialCameraMode != 0; }
    bool GetSpecialCameraModeParam() const { return m_specialCameraModeParam != 0; }
    // The special camera the lean moves: its angle (degrees) and its offset accumulators
    // with their count (each accumulated offset counts once).
    float GetSpecialCameraAngle() const { return m_specialCameraAngle; }
    void SetSpecialCameraAngle(float angle) { m_specialCameraAngle = angle; }
    void AccumulateSpecialCameraOffset(const CVector3& offset)
    {
        m_specialCameraOffset = m_specialCameraOffset + offset;
        ++m_specialCameraOffsetCount;
    }
    const CVector3& GetSpecialCameraOffset() const { return m_specialCameraOffset; }
    int32_t GetSpecialCameraOffsetCount() const { return m_specialCameraOffsetCount; }
    bool IsInputLocked() const { return m_inputLocked != 0; }
    void SetMouseSensitivityMultiplier(float multiplier) { m_mouseSensitivityMultiplier = multiplier; }
    float GetMouseSensitivityMultiplier() const { return m_mouseSensitivityMultiplier; }
    // Copies the value into the last slot of the held camera modification block.
    void UseCameraModification(const CCameraSettingsMod& modification);
    const CCameraModificationBlock& GetCameraModification() const { return m_cameraModification; }
    // The player has a target selected: a throw aims at the targetter's selected object
    // then. Cleared by the per-scene reset.
    void SetTargetSelected(bool selected) { m_targetSelected = selected ? 1 : 0; }
    bool IsTargetSelected() const { return m_targetSelected != 0; }
    // A stored flag for the scripts.
    bool ForceObjectBlending = false;
    // ---- end of the player-control block.

    // ---- Camera side: modes, transitions, effects and the third-person camera.
    void UseCutsceneCamera();
    void UseFreeCameraPlayer();
    // Forgets the linked object, the spring target and the look object when they are deleted.
    void ForgetCameraObject(CBaseObject* object);
    // The whole player-control state in the savegame's "GAME" block (saving or loading, as
    // the chunk file's mode). Loading answers false, with an error logged and the player
    // control left as it was, when a fixed-size chunk has another size.
    bool Serialize(ChunkSaver& saver);
    // The camera side's part of ResetControlState: settings records, third-person working
    // state, effects, transition, spring, screenshot and first-person values.
    void ResetCameraState();

    // Mode selection. Angles in degrees; a negative field of view means the Globals TPP_FOV.
    // The position or delta and zoom of the free camera are replaced by the player view.
    void UseFreeCamera(const CVector3& position, float zoom);
    void UseFreeCameraDelta(const CVector3& delta, float zoom);
    void UseLockedCamera();
    void UseLockedCamera(const CVector3& position, float zoom);
    void UseObjectCamera(CBaseObject* cameraObject, float addDistance = 0.0f, float fov = -1.0f);
    void UseLinkedCamera(CBaseObject* object, const Vector& position, const Vector& rotation, float zoom,
                         float fov = -1.0f);
    // False when the object's mesh template has no camera of that name.
    bool UseAssociatedCamera(CBaseObject* object, const char* name, float fov = -1.0f);
    void UseSimpleCamera(const CVector3& from, const CVector3& to, float fov = 70.0f, float roll = 0.0f);
    void UseSpringCamera(CBaseObject* target, float distance, float height, float speed,
                         CBaseObject* lookObject = nullptr);
    void SetSpringCameraTarget(CBaseObject* object);
    void AddSpringCameraBias(const CVector3& offset);
    void UseScreenShotCamera();
    void SetSpeedMultiplayer(float speed) { m_screenshotSpeed = speed; }
    void AddCameraLenghtDistance(float distance);
    void UseFPSCamera(float fov = 60.0f);
    void SetFPSCameraParams(float minFov, float maxFov, float wheelStep, float animationTime,
                            float minPitch = -90.0f, float maxPitch = 90.0f, float minYaw = -90.0f,
                            float maxYaw = 90.0f);
    void ChangeCameraFOV(float fov);
    void SetCurrentCameraRotation(float pitchStep, float yawStep);

    // Camera effects.
    void StartBackShockEffect(const CGameTime& start, float life, float amplitude, float split = 0.5f);
    void StopBackShockEffect();
    void StartQuakeEffect(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                          float xFrequency, float yFrequency);
    void StopQuakeEffect();

    // Camera queries.
    bool IsInterpolating() const { return m_cameraMode >= 4 && m_cameraMode <= 8; }
    CVector3 GetCameraPosition() const;
    CVector3 GetCameraRotation() const;
    CVector3 GetRotatedCameraPosition() const;
    float GetCameraZoom() const;
    // Degrees in every mode.
    float GetCameraFOV() const;

    // The third-person camera: the per-frame step and what scripts drive it with.
    void UpdatePlayerCamera();
    bool UseNewSettings(const CCameraSettings& settings);
    void ApplySettingsNow();
    void SetTargetCameraRotation(const CVector3& rotation, float time);
    void AddControlPathNode(int32_t kind, float duration, const CVector3& point);
    void PlayerCameraUseSpring(float weight, float time);
    void SetSpringConstWeight(float weight, float time);
    void SetFov(float fov);
    void SetCameraFOV(float fov);
    float ComputeForwardAngle();
    CVector3 GetCameraBasePoint();
    // Point P0 to P1 seen from S: the farthest visible point found by halving (five levels).
    CVector3 FindVisiblePoint(const CVector3& p, const CVector3& q, const CVector3& s, int32_t depth = 0);

    const CCameraSettings& GetTargetSettings() const { return m_targetSettings; }
    const CCameraSettings& GetActualSettings() const { return m_actualSettings; }
    const CCameraSettings& GetStartSettings() const { return m_startSettings; }
    CCameraSettings& GetActualSettings() { return m_actualSettings; }
    float GetStoredPitch() const { return m_storedPitch; }
    float GetCurrentDistance() const { return m_currentDistance; }
    float GetSmoothedDistance() const { return m_smoothedDistance; }
    float GetSpringValue() const { return m_springValue; }
    // Sub-steps the last spring update took.
    int32_t GetSpringSubSteps() const { return m_springSubSteps; }
    bool IsSettingsBlending() const { return m_settingsBlend != 0; }
    bool IsBackShockActive() const { return m_backShockActive != 0; }
    bool IsQuakeActive() const { return m_quakeActive != 0; }
    bool IsTimedRotationRunning() const { return m_timedRotationEnd != CGameTime::ZERO; }
    bool IsBaseSmoothingEnabled() const { return m_smoothingEnabled != 0; }
    float GetSpringCameraDistance() const { return m_springDistance; }
    CBaseObject* GetLinkedObject() const { return m_linkedObject; }
    CBaseObject* GetSpringCameraTarget() const { return m_springTarget; }
    CBaseObject* GetSpringLookObject() const { return m_springLookObject; }
    float GetScreenShotDistance() const { return m_screenshotDistance; }
    float GetFPSFieldOfView() const { return m_fpsFOV; }
    const CControlPath& GetControlPath() const { return m_controlPath; }
    // The transition's target (position, quaternion, zoom, field of view in radians).
    const Vector& GetTransitionTargetPosition() const { return m_transTargetPosition; }
    const Quaternion& GetTransitionTargetQuaternion() const { return m_transTargetQuat; }
    float GetTransitionTargetZoom() const { return m_transTargetZoom; }
    float GetTransitionTargetFOV() const { return m_transTargetFOV; }
    float GetTransitionDuration() const { return m_transDuration; }
    // ---- end of the camera block.

    // ---- Cutscene side: the ski cameras' view.
    // The simple camera (mode 13): the current camera shows the view from `from` to `to`
    // with the field of view (degrees), roll (degrees) and orbit distance.
    void UseSimpleCamera(const CVector3& from, const CVector3& to, float fov, float roll, float distance);
    // Makes the ski cameras hand their views to the game's player control.
    static void InstallSkiCameraSink();
    // ---- end of the cutscene side.

    CTargetter& GetTargetter() { return m_targetter; }
    const CTargetter& GetTargetter() const { return m_targetter; }

private:
    // ---- The steps of UpdatePlayerCamera (GameControlPlayerCamera.cpp).
    // The smoothing fader, the settings request ("RequestCamera") and the blend; false when
    // the handler deleted the player, changed its controller or switched the camera.
    bool UpdateCameraSettings(CBaseCharacterObject& player, GameCamera& camera, const CGameTime& now);
    // The rotation (pitch, yaw, roll) the input asks for, within the controller's rules and
    // the rotation limits.
    CVector3 ChooseCameraRotation(const GameCamera& camera, int32_t kind);
    // The look-at point (returned; base is the point before the pitch shift), the movement
    // factors, and the camera's position and rotation.
    CVector3 PlaceCameraLookAt(GameCamera& camera, const CVector3& rotation, const CVector3& back,
                               int32_t kind, CVector3& base);
    // The wheel's field of view, the desired distance and the distance of the pitch curve.
    float ComputePitchDistance(const GameCamera& camera, float pitch, float yaw, const CVector3& lookAt);
    // The current distance cut by the collision rays; the central ray's hit distance, -1 for
    // none.
    float CollideCameraRays(CBaseCharacterObject& player, const CVector3& lookAt, const CVector3& right,
                            const CVector3& up, const CVector3& back, int32_t kind);
    // The distance limits and the smoothed distance.
    void SmoothCameraDistance(float pitchDistance, float dt);
    // Blends the player out while the eye is near it.
    void FadePlayerForCamera(CBaseCharacterObject& player, const CVector3& base, const CVector3& eye);
    // The distance spring's step; the eye's distance before the central hit.
    float StepDistanceSpring(CBaseCharacterObject& player, const CGameTime& now, float dt);

    // Frame input record.
    uint8_t m_jumpHeld = 0;
    float m_keyPitchStep = 0.0f;
    float m_keyYawStep = 0.0f;
    float m_mousePitchStep = 0.0f;
    float m_mouseYawStep = 0.0f;
    CVector3 m_moveInput{0.0f, 0.0f, 0.0f};
    uint32_t m_actionFlags = 0;
    int32_t m_actionCode = 0;

    int32_t m_cameraMode = CAMERA_MODE_FREE;
    uint8_t m_mouseLook = 0;
    uint8_t m_inputLocked = 0;
    uint32_t m_doubleTapDirection = 0;
    float m_mouseWheelValue = 0.0f;
    float m_mouseSensitivityMultiplier = 1.0f;

    // ---- Player-control members shared with the camera side.
    CVector3 m_latchedRotation{0.0f, 0.0f, 0.0f};
    uint8_t m_latched = 0;
    uint8_t m_latchValid = 0;
    float m_latchedYawStep = 0.0f;
    float m_playerFacingYaw = 0.0f;
    uint8_t m_targetSelected = 0;
    // The vehicle the player drives; not owned, forgotten when it is deleted.
    CVehicleObject* m_playerVehicle = nullptr;
    // ---- end of the shared player-control members.

    CTargetter m_targetter;

    // ---- camera side members
    struct SpringRecord
    {
        CVector3 previousAnchor{0.0f, 0.0f, 0.0f};
        CVector3 anchor{0.0f, 0.0f, 0.0f};
        CVector3 value{0.0f, 0.0f, 0.0f};
    };
    // The shared body of the script and internal forms of UseSimpleCamera.
    void ApplySimpleCamera(const CVector3& from, const CVector3& to, float fov, float roll, float distance);
    void UpdateFreeFlyingCamera();
    void UpdateObjectCamera();
    void UpdateLinkedCamera();
    void UpdateTransition();
    void UpdateVehicleCamera();
    void UpdateSpringCamera();
    void UpdateScreenShotCamera();
    void UpdateFPSCamera();
    void UpdateCameraEffects();
    void UpdateObjectFading();
    float BlendCameraSettings();
    void AdjustLookAtForSettings(float a, float y);
    bool AllowCameraYawChange(const CVector3& rotation) const;
    float ClampCameraYawToPlayer(float sY, float yaw, float minimum, float maximum) const;
    float ClampCameraPitch(float current, float sX, float minimum, float maximum) const;
    void UpdateTimedCameraRotation(CVector3& rotation);
    Matrix LinkWorldMatrix() const;
    CVector3 PlayerHeadPoint() const;
    // The fixed-size raw blocks, every field at its offset, little-endian.
    void PackCameraBlock1(uint8_t* block) const;
    void UnpackCameraBlock1(const uint8_t* block);
    void PackCameraFields(uint8_t* block2, uint8_t* block3) const;
    void UnpackCameraFields(const uint8_t* block2, const uint8_t* block3);

    // Linked camera.
    CBaseObject* m_linkedObject = nullptr;
    int32_t m_linkWord = 0;
    CVector3 m_linkPosition{0.0f, 0.0f, 0.0f};
    CVector3 m_linkRotation{0.0f, 0.0f, 0.0f};
    float m_linkZoom = 0.0f;
    float m_linkFOV = 0.0f;
    // First-person camera.
    CGameTime m_fpsAnimStart;
    float m_fpsAnimDuration = 0.0f;
    float m_fpsFOV = 60.0f;
    float m_fpsTargetFOV = 60.0f;
    float m_fpsStartFOV = 60.0f;
    uint8_t m_fpsAnimating = 0;
    float m_fpsMinFOV = 40.0f;
    float m_fpsMaxFOV = 70.0f;
    float m_fpsWheelStep = 10.0f;
    float m_fpsAnimTime = 0.2f;
    float m_fpsMinPitch = -90.0f;
    float m_fpsMaxPitch = 90.0f;
    float m_fpsMinYaw = -90.0f;
    float m_fpsMaxYaw = 90.0f;
    // Back-shock and quake effects.
    uint8_t m_backShockActive = 0;
    CGameTime m_backShockStart;
    CGameTime m_backShockEnd;
    float m_backShockAmplitude = 0.0f;
    float m_backShockSplit = 0.0f;
    uint8_t m_quakeActive = 0;
    CGameTime m_quakeStart;
    float m_quakeLife = 0.0f;
    float m_quakeXAmplitude = 0.0f;
    float m_quakeYAmplitude = 0.0f;
    float m_quakeXFrequency = 0.0f;
    float m_quakeYFrequency = 0.0f;
    // Third-person working state.
    float m_storedPitch = 0.0f;
    float m_forwardRamp = 0.0f;
    float m_backwardRamp = 0.0f;
    float m_forwardFactor = 0.0f;
    float m_backwardFactor = 0.0f;
    float m_returnRamp = 0.0f;
    float m_returnStartDistance = 20.0f;
    float m_currentDistance = 20.0f;
    float m_distanceBeforeCollisions = 0.0f;
    uint8_t m_unobstructed = 0;
    float m_distanceRatio = 1.0f;
    float m_smoothedDistance = 20.0f;
    // Transition.
    Vector m_transTargetPosition{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion m_transTargetQuat;
    float m_transTargetZoom = 0.0f;
    float m_transTargetFOV = 0.0f;
    Vector m_transStartPosition{0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion m_transStartQuat;
    float m_transStartZoom = 0.0f;
    float m_transStartFOV = 0.0f;
    CGameTime m_transStart;
    float m_transDuration = 0.0f;
    int32_t m_transEasing = 1;
    // Timed rotation (end time zero: off).
    CGameTime m_timedRotationStart;
    CGameTime m_timedRotationEnd;
    CVector3 m_timedRotationTarget{0.0f, 0.0f, 0.0f};
    CVector3 m_timedRotationStartAngles{0.0f, 0.0f, 0.0f};
    // Settings records and their blend.
    CCameraSettings m_targetSettings;
    CCameraSettings m_actualSettings;
    CCameraSettings m_startSettings;
    uint8_t m_settingsBlend = 0;
    CGameTime m_settingsBlendStart;
    // Control path, spring and base-point smoothing.
    CControlPath m_controlPath;
    CWeightFader m_springWeightFader;
    float m_springPreviousTarget = 20.0f;
    float m_springValue = 20.0f;
    int32_t m_springSubSteps = 0;
    CVector3 m_smoothedPoint{0.0f, 0.0f, 0.0f};
    uint8_t m_smoothingEnabled = 0;
    CWeightFader m_smoothingFader;
    // Screenshot, vehicle and spring cameras.
    float m_screenshotDistance = 50.0f;
    float m_screenshotSpeed = 0.4f;
    float m_vehicleCameraFOV = 0.0f;
    CBaseObject* m_springTarget = nullptr;
    CBaseObject* m_springLookObject = nullptr;
    CVector3 m_springBias{0.0f, 0.0f, 0.0f};
    float m_springDistance = 0.0f;
    float m_springHeight = 0.0f;
    float m_springSpeed = 0.0f;
    SpringRecord m_springEye;
    SpringRecord m_springLookAt;
    // The objects the camera rays look through, kept to spare allocations.
    CDynArray<void*> m_rayIgnore;
    // ---- end of camera side members

    // ---- player-control members
    // Turns the frame input into the player character's movement and action.
    void ControlCharacter();
    // Turns the frame input into the player vehicle's control input.
    void ControlVehicle();
    // A vehicle read from a savegame becomes the player vehicle once its reference is
    // resolved (only when the object is a vehicle).
    void TakeLoadedVehicle();
    // One list of the control fields of the saved blocks drives both packing and unpacking.
    template <typename Self, typename Io> static void VisitControlFields(Self& self, Io& io);
    template <typename Self, typename Io> static void VisitCameraBlock1(Self& self, Io& io);
    template <typename Self, typename Io> static void VisitCameraFields(Self& self, Io& io);

    uint8_t m_specialCameraMode = 0;
    uint8_t m_specialCameraModeParam = 0;
    float m_specialCameraAngle = 0.0f;
    CVector3 m_specialCameraOffset{0.0f, 0.0f, 0.0f};
    int32_t m_specialCameraOffsetCount = 0;
    int32_t m_vehicleView = 0;
    uint8_t m_steeringOverride = 0;
    uint8_t m_throttleLock = 0;
    uint8_t m_automaticBrake = 0;
    float m_steeringOverrideValue = 0.0f;
    float m_secondOverrideValue = 0.0f;
    float m_thirdOverrideValue = 0.0f;
    CCameraModificationBlock m_cameraModification;
    // The savegame's "$Vel" reference, resolved after the objects are loaded.
    CBaseObject* m_loadedPlayerVehicle = nullptr;
    uint8_t m_playerVehicleLoading = 0;
    // ---- end of player-control members
};
