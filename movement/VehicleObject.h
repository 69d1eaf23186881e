// CVehicleObject: a vehicle the player can drive. What the player control uses of it: the
// frame's control input, the player/null controller switch, the gearbox, the speed for the
// automatic brake, and the vehicle camera.
#pragma once

#include "core/Vector.h"
#include "mesh/MeshObject.h"

#include <cstdint>

class CVehicleObject : public CMeshObject
{
public:
    CVehicleObject();
    ~CVehicleObject() override;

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
};
