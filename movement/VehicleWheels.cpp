// The vehicle's wheel animation: per axis two wheel nodes of the mesh with a procedural
// transform each, spun from the AI control's partial-physics speed before every animation
// evaluation and handed to the mesh's bone overrides.
#include "movement/VehicleObject.h"

#include "core/Console.h"
#include "mesh/MeshTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "scene/FrameClock.h"

#include <cstring>

namespace
{
// Transform names are cut to this many characters.
constexpr size_t kTransformNameLength = 60;

// Every method in this file that takes an axis index from outside comes through here before it
// touches axisWheelAnimations, so index -1 or 6 ends in a red console line naming the operation,
// and the caller returns its failure value.
bool ValidAxisIndex(const CVehicleObject& vehicle, int32_t index, const char* operation)
{
    if (index >= 0 && index < CVehicleObject::kAxisWheelAnimationCount)
        return true;
    ConsolePrint(COLOR_RED, "Vehicle %.60s: %s: wheel axis index %d outside 0..5", vehicle.Name, operation,
                 index);
    return false;
}

CProceduralNodeTransform NamedTransform(const char* nodeName, const CMeshNode& node)
{
    // The buffer is one longer than the cut and zero-filled, because strncpy writes no terminator
    // when the name has 60 characters or more.
    char name[kTransformNameLength + 1] = {};
    std::strncpy(name, nodeName, kTransformNameLength);
    CProceduralNodeTransform transform(name);
    transform.SetTranslation(node.restPose.tx, node.restPose.ty, node.restPose.tz);
    return transform;
}

// Takes the rest pose's quaternion through a rotation matrix to three angles, the form in which
// the axis record keeps its rest pose.
CVector3 RestAngles(const CMeshNode& node)
{
    float rows[3][4];
    QuaternionToRotationMatrix(node.restPose, rows);
    return RotationMatrixToAngles(rows);
}

// Degrees the wheel turns per unit of distance.
float DegreesPerUnit(float radius)
{
    // Radius 0 gives 0, so the wheel stands still instead of dividing by zero. Radius 0.5 gives
    // 360 / 3.1416, about 114.6 degrees per unit.
    return radius != 0.0f ? 360.0f / (2.0f * kPi * radius) : 0.0f;
}
} // namespace

bool CVehicleObject::SetupTemplateAxisProceduralAnimations(int32_t index, const char* firstNodeName,
                                                           const char* secondNodeName)
{
    if (!ValidAxisIndex(*this, index, "SetupTemplateAxisProceduralAnimations"))
        return false;
    CAxisWheelAnimation& axis = axisWheelAnimations[index];
    // A second call must not append further transforms. The names it brings are not compared with
    // those of the first call.
    if (axis.IsSetUp())
        return true;

    // Null names become empty strings because both the node search and the %s of the log line need
    // a real string.
    const char* firstName = firstNodeName ? firstNodeName : "";
    const char* secondName = secondNodeName ? secondNodeName : "";
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    const CMeshGeometry* geometry = meshTemplate ? meshTemplate->GetMeshData() : nullptr;
    const int32_t firstNode = geometry ? geometry->FindNodeByName(firstName) : -1;
    const int32_t secondNode = geometry ? geometry->FindNodeByName(secondName) : -1;
    // Both nodes must be found before anything is stored. After a failure the axis is still wholly
    // unset, so a later call can try again with other names.
    if (firstNode < 0 || secondNode < 0)
    {
        ConsolePrint(COLOR_RED, "VehicleTemplate: can't setup proc anim, node not found [%s,%s]", firstName,
                     secondName);
        return false;
    }

    const CMeshNode& first = geometry->GetNodes()[firstNode];
    const CMeshNode& second = geometry->GetNodes()[secondNode];
    axis.firstNode = firstNode;
    axis.secondNode = secondNode;
    // The record keeps indices rather than pointers, so it does not depend on where the growing
    // array holds its elements.
    axis.firstTransform = wheelNodeTransforms.Append(NamedTransform(firstName, first));
    axis.secondTransform = wheelNodeTransforms.Append(NamedTransform(secondName, second));
    axis.firstRestPosition = CVector3(first.restPose.tx, first.restPose.ty, first.restPose.tz);
    axis.secondRestPosition = CVector3(second.restPose.tx, second.restPose.ty, second.restPose.tz);
    axis.firstRestAngles = RestAngles(first);
    axis.secondRestAngles = RestAngles(second);
    return true;
}

void CVehicleObject::UpdateWheelSpin()
{
    const CVehicleAIControl* control = GetAIControl();
    if (control == nullptr || control->GetMode() != VEHICLE_AI_MODE_PARTIAL_PHYSICS)
        return;
    // An object without a vehicle template gets radius 0 for both, which makes the angle steps
    // below 0.
    const auto* vehicleTemplate = dynamic_cast<const CVehicleTemplate*>(objectTemplate);
    const float forwardRadius = vehicleTemplate ? vehicleTemplate->Forward_wheel_radius : 0.0f;
    const float backwardRadius = vehicleTemplate ? vehicleTemplate->Backward_wheel_radius : 0.0f;
    // A speed of 10 over an elapsed time of 0.02 gives a distance of 0.2. At radius 0.5 that adds
    // about 22.9 degrees to the angle, which carries on from the last frame's value.
    const float distance = control->partialSpeed * gFrameClock.CurrentFrameElapsedTime;
    frontWheelAngle += distance * DegreesPerUnit(forwardRadius);
    rearWheelAngle += distance * DegreesPerUnit(backwardRadius);

    const CVector3 front(frontWheelAngle, 0.0f, 0.0f);
    const CVector3 rear(rearWheelAngle, 0.0f, 0.0f);
    // An axis that is not set up answers false and nothing happens, so a vehicle with fewer wheel
    // axes needs no test here.
    ApplyAxisWheelAnimation(0, front, front);
    ApplyAxisWheelAnimation(1, rear, rear);
    ApplyAxisWheelAnimation(2, rear, rear);
}

void CVehicleObject::OnBeforeAnimationUpdate()
{
    UpdateWheelSpin();
}

CProceduralNodeTransform* CVehicleObject::GetAxisWheelTransform(int32_t index, bool first)
{
    if (!ValidAxisIndex(*this, index, "GetAxisWheelTransform"))
        return nullptr;
    const CAxisWheelAnimation& axis = axisWheelAnimations[index];
    if (!axis.IsSetUp())
        return nullptr;
    // Angles changed through this pointer reach the mesh only when ReapplyAxisWheelAnimation hands
    // the stored transforms over again.
    return &wheelNodeTransforms[first ? axis.firstTransform : axis.secondTransform];
}

bool CVehicleObject::GetAxisWheelRestPose(int32_t index, bool first, CVector3& position, CVector3& angles)
{
    if (!ValidAxisIndex(*this, index, "GetAxisWheelRestPose"))
        return false;
    // On failure position and angles keep what the caller put in them, so the result must be
    // tested first.
    const CAxisWheelAnimation& axis = axisWheelAnimations[index];
    if (!axis.IsSetUp())
        return false;
    position = first ? axis.firstRestPosition : axis.secondRestPosition;
    angles = first ? axis.firstRestAngles : axis.secondRestAngles;
    return true;
}

bool CVehicleObject::ApplyAxisWheelAnimation(int32_t index, const CVector3& firstAngles,
                                             const CVector3& secondAngles)
{
    if (!ValidAxisIndex(*this, index, "ApplyAxisWheelAnimation"))
        return false;
    const CAxisWheelAnimation& axis = axisWheelAnimations[index];
    if (!axis.IsSetUp())
        return false;
    // The angles are stored before the hand-over, because ReapplyAxisWheelAnimation reads them
    // back from the transforms.
    wheelNodeTransforms[axis.firstTransform].SetAngles(firstAngles);
    wheelNodeTransforms[axis.secondTransform].SetAngles(secondAngles);
    return ReapplyAxisWheelAnimation(index);
}

bool CVehicleObject::ReapplyAxisWheelAnimation(int32_t index)
{
    if (!ValidAxisIndex(*this, index, "ReapplyAxisWheelAnimation"))
        return false;
    const CAxisWheelAnimation& axis = axisWheelAnimations[index];
    if (!axis.IsSetUp())
        return false;
    const CProceduralNodeTransform& first = wheelNodeTransforms[axis.firstTransform];
    const CProceduralNodeTransform& second = wheelNodeTransforms[axis.secondTransform];
    // The translation is the node's rest position, set by NamedTransform, so the wheel turns in
    // its place and does not jump to the origin.
    SetBoneOverride(axis.firstNode, first.GetTranslation(), first.angles[0], first.angles[1],
                    first.angles[2]);
    SetBoneOverride(axis.secondNode, second.GetTranslation(), second.angles[0], second.angles[1],
                    second.angles[2]);
    return true;
}
