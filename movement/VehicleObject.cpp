// The vehicle object's type bit, property list, AI control, control input, controller switch, gearbox and
// camera records. The camera's template values are the vehicle template's "View0_position", "View0_target",
// "Camera_Fov" and "Camera_FovEffect" (zero while the template does not hold them).
#include "movement/VehicleObject.h"

#include "scene/BaseObject.h"
#include "schemas/PropertySchemas.h"

namespace vehicleobject
{
// A point (a row vector) carried by a world matrix.
CVector3 ToWorld(const CVector3& point, const Matrix& world)
{
    Vector rotated(point, 1.0f);
    rotated.PreMul3(world);
    return CVector3(rotated.x + world.m[3][0], rotated.y + world.m[3][1], rotated.z + world.m[3][2]);
}
} // namespace vehicleobject

CVehicleObject::CVehicleObject()
{
    typeBits |= TYPE_VEHICLE;
}

CVehicleObject::~CVehicleObject() = default;

const CPropertyList* CVehicleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleObject);
}

CVehicleAIControl* CVehicleObject::CreateAIControl()
{
    m_aiControl = MakeAIControl();
    return m_aiControl.get();
}

std::unique_ptr<CVehicleAIControl> CVehicleObject::MakeAIControl()
{
    return std::make_unique<CVehicleAIControl>(this);
}

void CVehicleObject::SetControlInput(float steering, float second, float throttle, bool brake)
{
    controlInput[0] = steering;
    controlInput[1] = second;
    controlInput[2] = throttle;
    controlInput[3] = brake ? 1.0f : 0.0f;
}

bool CVehicleObject::SetControler(int32_t kind)
{
    if (kind == VEHICLE_CONTROLLER_PLAYER && (controllerMask & VEHICLE_ALLOWS_PLAYER) == 0)
        return false;
    if (kind == VEHICLE_CONTROLLER_AI && (controllerMask & VEHICLE_ALLOWS_AI) == 0)
        return false;
    if (kind < VEHICLE_CONTROLLER_NULL || kind > VEHICLE_CONTROLLER_AI)
        return false;
    controllerKind = kind;
    return true;
}

void CVehicleObject::SetPlayerControlled(bool on)
{
    SetControler(on ? VEHICLE_CONTROLLER_PLAYER : VEHICLE_CONTROLLER_NULL);
}

void CVehicleObject::GrantPlayerControl(bool exclusive)
{
    controllerMask = exclusive ? VEHICLE_ALLOWS_PLAYER : (controllerMask | VEHICLE_ALLOWS_PLAYER);
}

void CVehicleObject::GrantAIControl(bool exclusive)
{
    controllerMask = exclusive ? VEHICLE_ALLOWS_AI : (controllerMask | VEHICLE_ALLOWS_AI);
}

void CVehicleObject::ChangeGear(int32_t step)
{
    if (step > 0)
    {
        // Up: from reverse to neutral, otherwise one gear up while below the top gear.
        if (currentGear < 0)
            currentGear = 0;
        else if (currentGear < gearCount)
            ++currentGear;
    }
    else if (step < 0)
    {
        // Down: from neutral to reverse, from a forward gear one down; reverse stays.
        if (currentGear >= 0)
            --currentGear;
    }
}

float CVehicleObject::GetVehicleVelocity() const
{
    // The AI control's speed is 0 in this system; the other controllers report none.
    return 0.0f;
}

CVector3 CVehicleObject::GetCameraEye() const
{
    return cameraEye[0];
}

CVector3 CVehicleObject::GetCameraTarget() const
{
    return cameraTarget[0];
}

float CVehicleObject::GetCameraFieldOfView() const
{
    if (hasFovRecord)
        return fovRecord;
    return const_cast<CVehicleObject*>(this)->GetFloatTemplateAttribute("Camera_Fov");
}

void CVehicleObject::ResetCamera()
{
    if (!IsUnderPlayerControl())
        return;
    const CVector3 eye(GetVectorObjectAttribute("View0_position"));
    const CVector3 target(GetVectorObjectAttribute("View0_target"));
    const CVector3 worldEye = vehicleobject::ToWorld(eye, renderMatrix);
    const CVector3 worldTarget = vehicleobject::ToWorld(target, renderMatrix);
    for (int32_t i = 0; i < 3; ++i)
    {
        cameraEye[i] = worldEye;
        cameraTarget[i] = worldTarget;
    }
    cameraTimer = 0.0f;
    cameraYaw = 0.0f;
    if (hasFovRecord)
        fovRecord = GetFloatTemplateAttribute("Camera_Fov");
}

void CVehicleObject::SeedCamera(const CVector3& eye, const CVector3& target)
{
    if (!IsUnderPlayerControl())
        return;
    for (int32_t i = 0; i < 3; ++i)
    {
        cameraEye[i] = eye;
        cameraTarget[i] = target;
    }
    cameraTimer = 0.0f;
    cameraYaw = 0.0f;
    // The template asks for a field-of-view record with a widening above 1e-6.
    hasFovRecord = GetFloatTemplateAttribute("Camera_FovEffect") > 1e-6f ? 1 : 0;
    if (hasFovRecord)
        fovRecord = GetFloatTemplateAttribute("Camera_Fov");
}
