// CGameControl: the player control. The input code of the game object does not drive the
// player itself: it adds the frame's contributions into the frame-input record here, the
// control step reads them, and the game object clears the record after the step.
#pragma once

#include "core/Vector.h"
#include "game/CameraSettings.h"
#include "game/Targetter.h"

#include <cstdint>

class CBaseCharacterObject;
class CBaseObject;
class ChunkSaver;
class CVehicleObject;

// Camera modes of the player control.
constexpr int32_t CAMERA_MODE_FREE = 0;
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
    bool IsInputLocked() const { return m_inputLocked != 0; }
    void SetMouseSensitivityMultiplier(float multiplier) { m_mouseSensitivityMultiplier = multiplier; }
    float GetMouseSensitivityMultiplier() const { return m_mouseSensitivityMultiplier; }
    // Copies the value into the last slot of the held camera modification block.
    void UseCameraModification(const CCameraSettingsMod& modification);
    const CCameraModificationBlock& GetCameraModification() const { return m_cameraModification; }
    // A stored flag for the scripts.
    bool ForceObjectBlending = false;
    // ---- end of the player-control block.

    // ---- Camera side: modes, transitions, effects and the third-person camera.
    void UseCutsceneCamera();
    void UseFreeCameraPlayer();
    // Forgets the linked object, the spring target and the look object when they are deleted.
    void ForgetCameraObject(CBaseObject* object);
    // The whole player-control state in the savegame's "GAME" block (saving or loading, as
    // the chunk file's mode).
    void Serialize(ChunkSaver& saver);
    // ---- end of the camera block.

    CTargetter& GetTargetter() { return m_targetter; }
    const CTargetter& GetTargetter() const { return m_targetter; }

private:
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
    // The vehicle the player drives; not owned, forgotten when it is deleted.
    CVehicleObject* m_playerVehicle = nullptr;
    // ---- end of the shared player-control members.

    CTargetter m_targetter;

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

    uint8_t m_specialCameraMode = 0;
    uint8_t m_specialCameraModeParam = 0;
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
