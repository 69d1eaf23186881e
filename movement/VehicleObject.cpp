// The vehicle object's control input, controller switch and camera.
#include "movement/VehicleObject.h"

CVehicleObject::CVehicleObject() = default;

CVehicleObject::~CVehicleObject() = default;

void CVehicleObject::SetControlInput(float, float, float, bool) {}

void CVehicleObject::SetPlayerControlled(bool) {}

void CVehicleObject::ChangeGear(int32_t) {}

float CVehicleObject::GetVehicleVelocity() const
{
    return 0.0f;
}

CVector3 CVehicleObject::GetCameraEye() const
{
    return CVector3(0.0f, 0.0f, 0.0f);
}

CVector3 CVehicleObject::GetCameraTarget() const
{
    return CVector3(0.0f, 0.0f, 0.0f);
}

float CVehicleObject::GetCameraFieldOfView() const
{
    return 0.0f;
}

void CVehicleObject::ResetCamera() {}

void CVehicleObject::SeedCamera(const CVector3&, const CVector3&) {}
