// CVehicleObject: a vehicle the player can drive. What the player control uses of it: the
// frame's control input, the player/null controller switch, the gearbox, the speed for the
// automatic brake, and the vehicle camera.
#pragma once

#include "core/Vector.h"
#include "mesh/MeshObject.h"

#include <cstdint>

// Controller kinds of a vehicle, and the bits of the kinds it allows.
constexpr int32_t VEHICLE_CONTROLLER_NULL = 0;
constexpr int32_t VEHICLE_CONTROLLER_PLAYER = 1;
constexpr int32_t VEHICLE_CONTROLLER_AI = 2;
constexpr int32_t VEHICLE_ALLOWS_PLAYER = 0x1;
constexpr int32_t VEHICLE_ALLOWS_AI = 0x2;

class CVehicleObject : public CMeshObject
{
public:
    CVehicleObject();
    ~CVehicleObject() override;

    const char* GetClassName() const override { return "CVehicleObject"; }

    // ---- What the player control uses.
    // Stores the frame's control input.
    void SetControlInput(float steering, float second, float throttle, bool brake);
    // True: the player controller drives the vehicle; false: the null controller.
    void SetPlayerControlled(bool on);
    // Shifts the gearbox up (positive) or down (negative).
    void ChangeGear(int32_t step);
    // The AI control's speed while the AI controller is active, otherwise 0.
    float GetVehicleVelocity() const;
    // The vehicle camera's eye point and target for the frame, and its field of view in degrees.
    CVector3 GetCameraEye() const;
    CVector3 GetCameraTarget() const;
    float GetCameraFieldOfView() const;
    // Only while under the player controller: the vehicle camera back to the template's.
    void ResetCamera();
    // Only while under the player controller: the vehicle camera's eye point and target.
    void SeedCamera(const CVector3& eye, const CVector3& target);

    // Written by the player control.
    int32_t VehicleView = 0;
    // ---- end of what the player control uses.

    // ---- The controller switch, control input, gearbox and camera records behind it.
    // Stores a kind the mask allows (0 always); false, with nothing changed, otherwise.
    bool SetControler(int32_t kind);
    // Exclusive: only the player (or the AI) may drive; otherwise the kind is added.
    void GrantPlayerControl(bool exclusive);
    void GrantAIControl(bool exclusive);
    bool IsUnderPlayerControl() const { return controllerKind == VEHICLE_CONTROLLER_PLAYER; }
    bool AllowsPlayerControl() const { return (controllerMask & VEHICLE_ALLOWS_PLAYER) != 0; }

    // VEHICLE_ALLOWS_* bits; 0 at construction.
    int32_t controllerMask = 0;
    int32_t controllerKind = VEHICLE_CONTROLLER_NULL;
    // Steering axis, second axis, throttle axis, brake (0 or 1).
    float controlInput[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // -1 reverse, 0 neutral, 1..gearCount the forward gears.
    int32_t currentGear = 0;
    int32_t gearCount = 4;
    // The camera points: the current one, the desired one and the previous desired one.
    CVector3 cameraEye[3] = {};
    CVector3 cameraTarget[3] = {};
    float cameraTimer = 0.0f;
    float cameraYaw = 0.0f;
    // The field-of-view record, when the template asks for one (degrees).
    uint8_t hasFovRecord = 0;
    float fovRecord = 0.0f;
    // ---- end of the records.
};
