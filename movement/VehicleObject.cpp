// The vehicle object: controller kinds and the AI control's life, the control record, the
// drive reached through the vehicle, the physics hooks and configuration calls (no physics
// layer builds vehicle bodies here, so they report and stop), and the flag alignment test.
#include "movement/VehicleObject.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "mesh/VehicleTemplate.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/PhysicsDoll.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"
#include "world/FlagObject.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
// Vehicle_shadow_texture_size while no Globals group is loaded.
constexpr int32_t kDefaultVehicleShadowTextureSize = 256;
// The debug pass, and the length of the axis lines drawn in it.
constexpr int32_t kVehicleDebugPass = 11;
constexpr float kVehicleDebugAxisLength = 30.0f;
// The helicopter's destination is drawn straight down to this height.
constexpr float kVehicleDebugGroundHeight = -1000.0f;
// VEHICLE_TYPE_HELICOPTER: the debug drawing adds the helicopter's lines.
constexpr int32_t kVehicleTypeHelicopter = 1;

// Whether the doll's bodies were built; never in this system, whose doll builds none.
bool VehicleDollHasBodies(const CPhysicsDoll* doll)
{
    // A null doll counts as having no bodies, so callers need no test of their own.
    return doll != nullptr && doll->GetActiveBodiesCount() > 0;
}
} // namespace

// Runs a script event and tells whether the vehicle survived it. On false the object is gone, and
// the caller must return without touching any member.
bool CVehicleObject::RaiseVehicleEvent(const char* eventName)
{
    // This pointer lives on the stack and clears itself when its target is deleted, so it can
    // still be read after the script has destroyed the vehicle.
    CObjectPointer alive;
    alive.Attach(this);
    gLua.Play(this, eventName);
    return alive.GetTarget() != nullptr;
}

CVehicleObject::CVehicleObject()
{
    typeBits |= TYPE_VEHICLE;
}

CVehicleObject::~CVehicleObject()
{
    // Leaving player control goes through SetControler, so the controller kind is back to none
    // before the parts below are released.
    if (controllerKind == VEHICLE_CONTROLLER_PLAYER)
        SetControler(VEHICLE_CONTROLLER_NULL);
    // These parts are released while the vehicle's own members still exist; the AI control was
    // built with a pointer to this vehicle.
    drive.reset();
    fovEffect.reset();
    cameraSpring.reset();
    aiControl.reset();
}

const CPropertyList* CVehicleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleObject);
}

// Null when there is no template or it is not a vehicle template. SetMotors2, GetMaxVelocity and
// CreateVehicleDrive each handle that case.
const CVehicleTemplate* CVehicleObject::GetVehicleTemplate() const
{
    return dynamic_cast<const CVehicleTemplate*>(GetTemplate());
}

void CVehicleObject::Serialize(int32_t phase)
{
    // Without the mesh object's state a loaded vehicle would lose its identity and place.
    CMeshObject::Serialize(phase);
}

void CVehicleObject::Render(int32_t passKind, int32_t flags)
{
    CMeshObject::Render(passKind, flags);
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    // The mesh is drawn in every pass; the debug lines need the debug pass, loaded debug settings
    // and the display switch together.
    if (passKind != kVehicleDebugPass || debug == nullptr || !debug->Display_VehicleAI_destination)
        return;
    if (controllerKind != VEHICLE_CONTROLLER_AI || !aiControl)
        return;
    DrawAIDebugLines();
}

void CVehicleObject::DrawAIDebugLines()
{
    if (!aiControl)
        return;
    // Row 3 of the render matrix holds the position and rows 0 to 2 the object's axes, already in
    // world space.
    const CVector3 at(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]);
    const auto axis = [&](int32_t row)
    { return CVector3(renderMatrix.m[row][0], renderMatrix.m[row][1], renderMatrix.m[row][2]); };
    const Vector red(1.0f, 0.0f, 0.0f, 1.0f);
    const Vector green(0.0f, 1.0f, 0.0f, 1.0f);
    const Vector blue(0.0f, 0.0f, 1.0f, 1.0f);
    const Vector yellow(1.0f, 1.0f, 0.0f, 1.0f);
    const auto line = [](const CVector3& from, const CVector3& to, const Vector& colour)
    {
        const CVector3 points[2] = {from, to};
        // The points are world positions, so the identity matrix leaves them where they are.
        CMeshDataPool::DrawLines(PRIMITIVE_LINE_LIST, points, 2, colour, Matrix::IDENTITY, 1.0f);
    };
    const CVector3 destination = aiControl->destination;
    line(at, destination, green);
    line(at, at + axis(0) * kVehicleDebugAxisLength, red);
    line(at, at + axis(1) * kVehicleDebugAxisLength, green);
    line(at, at + axis(2) * kVehicleDebugAxisLength, blue);
    if (vehicleType != kVehicleTypeHelicopter)
        return;
    // The vehicle type comes from a different source than the control's class, so the type alone
    // does not justify the cast; another control class ends the drawing here.
    const auto* helicopter = dynamic_cast<const CHelicopterAIControl*>(aiControl.get());
    if (helicopter == nullptr)
        return;
    line(destination, CVector3(destination.x, kVehicleDebugGroundHeight, destination.z), yellow);
    line(at, helicopter->targetDirPos, yellow);
    // The rotor position is stored in the vehicle's space and needs the matrix, while the force is
    // added to the resulting world point as it is.
    const CVector3 rotor = renderMatrix.Mult(helicopter->rotorPosition);
    line(rotor, rotor + helicopter->rotorForce, red);
    // A negative lateral value draws the line to the opposite side of the vehicle.
    line(at, at + axis(0) * helicopter->lateralValue, blue);
}

int32_t CVehicleObject::GetShadowTextureSize() const
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Vehicle_shadow_texture_size : kDefaultVehicleShadowTextureSize;
}

// --- Controllers -------------------------------------------------------------------------

CVehicleAIControl* CVehicleObject::CreateAIControl()
{
    // The new control is built before the old one is destroyed by the assignment, so pointers to
    // an earlier control are invalid afterwards.
    aiControl = MakeAIControl();
    return aiControl.get();
}

// The plain control for vehicles without one of their own; the car, helicopter and quad override
// this.
std::unique_ptr<CVehicleAIControl> CVehicleObject::MakeAIControl()
{
    return std::make_unique<CVehicleAIControl>(this);
}

// Checks come before any change, so a refused call leaves the controller and the AI control
// untouched. Releasing control with the null kind needs no permission and is always accepted.
bool CVehicleObject::SetControler(int32_t kind)
{
    // The range test relies on the null kind being the lowest value and the AI kind the highest; a
    // new kind must fit between them or move this bound.
    if (kind < VEHICLE_CONTROLLER_NULL || kind > VEHICLE_CONTROLLER_AI)
        return false;
    if (kind == VEHICLE_CONTROLLER_PLAYER && (controllerMask & VEHICLE_ALLOWS_PLAYER) == 0)
        return false;
    if (kind == VEHICLE_CONTROLLER_AI && (controllerMask & VEHICLE_ALLOWS_AI) == 0)
        return false;
    controllerKind = kind;
    if (kind == VEHICLE_CONTROLLER_AI)
    {
        // Choosing the AI while it already drives keeps the existing control, along with its mode
        // and destination. Any other kind destroys it.
        if (!aiControl)
            CreateAIControl();
    }
    else
        aiControl.reset();
    return true;
}

// Switching off selects the null controller whoever was driving, so passing false to an AI-driven
// vehicle ends its AI control too.
bool CVehicleObject::SetPlayerControlled(bool on)
{
    return SetControler(on ? VEHICLE_CONTROLLER_PLAYER : VEHICLE_CONTROLLER_NULL);
}

// Only the permission changes; the current controller stays until the next SetControler. If only
// the AI was allowed, a plain grant allows both, and an exclusive one allows the player alone.
void CVehicleObject::GrantPlayerControl(bool exclusive)
{
    controllerMask = exclusive ? VEHICLE_ALLOWS_PLAYER : (controllerMask | VEHICLE_ALLOWS_PLAYER);
}

void CVehicleObject::GrantAIControl(bool exclusive)
{
    controllerMask = exclusive ? VEHICLE_ALLOWS_AI : (controllerMask | VEHICLE_ALLOWS_AI);
}

// Without a control the answer is the idle mode, so callers can compare modes without testing for
// a control first.
int32_t CVehicleObject::GetAIMode() const
{
    return aiControl ? aiControl->GetMode() : VEHICLE_AI_MODE_NOP;
}

// Without an AI control the mode is dropped, not remembered, so SetControler has to select the AI
// first.
void CVehicleObject::SetAIMode(int32_t mode)
{
    if (aiControl)
        aiControl->SetMode(mode);
}

// One step of the AI in its current mode. Both physics modes switch the doll on after stepping;
// the no-physics mode leaves the doll's state alone, and other modes do nothing.
void CVehicleObject::ProcessAIControl(float step)
{
    if (!aiControl)
        return;
    switch (aiControl->GetMode())
    {
    case VEHICLE_AI_MODE_FULL_PHYSICS:
        aiControl->StepFullPhysics(step);
        EnableDoll(true, 0);
        break;
    case VEHICLE_AI_MODE_PARTIAL_PHYSICS:
        aiControl->StepPartialPhysics(step);
        EnableDoll(true, 0);
        break;
    case VEHICLE_AI_MODE_NO_PHYSICS:
        aiControl->StepNoPhysics(step);
        break;
    default:
        break;
    }
}

// --- Control record ----------------------------------------------------------------------

void CVehicleObject::SetControlInput(float steeringAxis, float second, float third, float fourth)
{
    controlInput[0] = steeringAxis;
    controlInput[1] = second;
    controlInput[2] = third;
    controlInput[3] = fourth;
}

void CVehicleObject::SetMotors2(float steeringAngle, float third, float fourth)
{
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    // The sign of the template's limit does not matter. With a limit of 30, an angle of 45 is
    // clamped to 30 and stored as 1, and -15 is stored as -0.5.
    const float maxAngle = vehicleTemplate ? std::fabs(vehicleTemplate->Sterring_max) : 0.0f;
    // A template without a steering range steers straight on instead of dividing by zero.
    controlInput[0] = maxAngle > 0.0f ? std::clamp(steeringAngle, -maxAngle, maxAngle) / maxAngle : 0.0f;
    controlInput[1] = 0.0f;
    controlInput[2] = third;
    controlInput[3] = fourth;
}

// Only the AI control supplies a speed; under the player, or with no controller, the answer is 0.
float CVehicleObject::GetVehicleVelocity() const
{
    if (controllerKind == VEHICLE_CONTROLLER_AI && aiControl)
        return aiControl->GetAIModeVehicleVelocity();
    return 0.0f;
}

float CVehicleObject::GetMaxVelocity(int32_t direction) const
{
    // Zero means the current direction of travel: backward only for an AI-driven vehicle with
    // negative velocity, forward in every other case.
    if (direction == 0)
        direction =
            (controllerKind == VEHICLE_CONTROLLER_AI && aiControl && GetVehicleVelocity() < 0.0f) ? -1 : 1;
    const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
    if (vehicleTemplate == nullptr)
        return 0.0f;
    return direction <= 0 ? vehicleTemplate->Vehicle_backward_max : vehicleTemplate->Vehicle_forward_max;
}

// --- Drive -------------------------------------------------------------------------------

void CVehicleObject::CreateVehicleDrive(bool automaticGearBox)
{
    // An existing drive is kept, so a repeated call only changes the gearbox setting.
    if (!drive)
    {
        const CVehicleTemplate* vehicleTemplate = GetVehicleTemplate();
        if (vehicleTemplate == nullptr)
        {
            ConsolePrint(COLOR_RED, "Vehicle %s: no vehicle template; no drive\n", Name);
            return;
        }
        drive = CVehicleDrive::Create(*vehicleTemplate, vehicleTemplate->GetTemplateName().c_str());
        // Creation can fail, and then there is no drive to configure; the other drive methods test
        // for that.
        if (!drive)
            return;
    }
    drive->automatic = automaticGearBox;
}

void CVehicleObject::SetAutomaticGearBox(bool on)
{
    if (drive)
        drive->automatic = on;
}

void CVehicleObject::ChangeGear(int32_t step)
{
    if (!drive)
        return;
    // Only the sign counts: a step of 3 shifts up once, and 0 does nothing.
    if (step > 0)
        drive->GearUp();
    else if (step < 0)
        drive->GearDown();
}

// --- Physics hooks and configuration -----------------------------------------------------

void CVehicleObject::CreatePhysics(bool argument)
{
    // The mesh object's physics comes first because ConfigureVehiclePhysics looks at the doll and
    // its bodies.
    CMeshObject::CreatePhysics(argument);
    ConfigureVehiclePhysics();
}

void CVehicleObject::PhysicsSetupMotors()
{
    if (VehicleDollHasBodies(physicsDoll))
    {
        const bool aiFullPhysics = aiControl != nullptr && GetAIMode() == VEHICLE_AI_MODE_FULL_PHYSICS;
        // When neither the player nor the full-physics AI is driving, the inputs are zeroed before
        // the motor step, so an abandoned vehicle does not keep its last throttle or steering.
        if (!IsUnderPlayerControl() && !aiFullPhysics)
            std::fill(std::begin(controlInput), std::end(controlInput), 0.0f);
        PhysicsMotorStep(gPhysicsWorld.GetLastStepLength());
    }
    // The event comes last because the script may delete the vehicle; nothing touches a member
    // after it, so the result can be ignored.
    if (raiseMotorsEvent)
        RaiseVehicleEvent("PhysicsSetupMotors");
}

void CVehicleObject::PhysicsUpdateCallback()
{
    // Here the event comes first, so its result matters: if the script deleted the vehicle,
    // neither the mesh's callback nor the AI step may run.
    if (raiseUpdateEvent && !RaiseVehicleEvent("PhysicsUpdateCallback"))
        return;
    CMeshObject::PhysicsUpdateCallback();
    if (controllerKind == VEHICLE_CONTROLLER_AI && aiControl)
        ProcessAIControl(gPhysicsWorld.GetLastStepLength());
}

void CVehicleObject::OnPhysicsStep()
{
    if (controllerKind == VEHICLE_CONTROLLER_PLAYER)
        UpdatePlayerCamera(gPhysicsWorld.GetLastStepLength());
}

// Lets the script set up the chassis and axes, then reports what is still missing. The problems
// found are only printed; the driven axes are counted regardless.
void CVehicleObject::ConfigureVehiclePhysics()
{
    if (physicsDoll == nullptr)
        return;
    if (!VehicleDollHasBodies(physicsDoll))
    {
        ConsolePrint(COLOR_WHITE, "Vehicle %s: don't use doll.\n", Name);
        return;
    }
    // The event has to precede the checks, which read the chassis and axes as the script left
    // them.
    if (!RaiseVehicleEvent("InitVehiclePhysics"))
        return;
    if (chassis[0] == 0)
        ConsolePrint(COLOR_RED, "Vehicle %s: couldn't find chassis [bigroot] in doll\n", Name);
    int32_t configured = 0;
    int32_t steeringAxes = 0;
    for (const CVehicleAxis& axis : axes)
    {
        if (!axis.configured)
            continue;
        ++configured;
        if (axis.steeringAxis)
            ++steeringAxes;
    }
    if (configured == 0)
        ConsolePrint(COLOR_RED, "Vehicle %s: axis ARE NOT CONFIGURED\n", Name);
    else if (steeringAxes > 1)
        ConsolePrint(COLOR_RED, "Vehicle %s: too many sterring axis: %d\n", Name, steeringAxes);
    // Three configured axes with one steering give 2 driven axes. One axis that also steers would
    // give 0, which is raised to 1, so the count is never below 1.
    const int32_t driven = configured - steeringAxes;
    drivenAxisCount = driven > 0 ? driven : 1;
}

void CVehicleObject::InvalidateVehiclePhysics()
{
    // A fresh axis is unconfigured again, which lets ConfigureAxis accept its index once more.
    for (CVehicleAxis& axis : axes)
        axis = CVehicleAxis();
    std::fill(std::begin(chassis), std::end(chassis), 0);
}

bool CVehicleObject::ConfigureAxis(int32_t index, bool steeringAxis, const char*, const char*, const char*,
                                   const char*)
{
    // An axis already configured is refused instead of overwritten; InvalidateVehiclePhysics has
    // to clear it first.
    if (index < 0 || index >= kAxisCount || axes[index].configured)
        return false;
    // The wheel bodies and joints would come from the physics layer, which builds none: the
    // axis stays unconfigured.
    CVehicleAxis& axis = axes[index];
    std::fill(axis.words, axis.words + 4, 0);
    axis.steeringAxis = steeringAxis;
    if (steeringAxis)
        std::fill(axis.words + 4, axis.words + 6, 0);
    return false;
}

bool CVehicleObject::AxisHasContact(int32_t index) const
{
    if (index < 0 || index >= kAxisCount)
        return false;
    // A contact counts only on a configured axis; an index out of range also answers false.
    return axes[index].configured && axes[index].contact;
}

void CVehicleObject::EnableVehiclePhysicsCallback(float motors, float update)
{
    // The numbers serve as switches: any non-zero value, negative ones included, turns the event
    // on.
    raiseMotorsEvent = motors != 0.0f;
    raiseUpdateEvent = update != 0.0f;
}

void CVehicleObject::RaiseBrakeOn()
{
    // Scripts hear only changes: raising a brake that is already on stays silent.
    if (brakeState)
        return;
    // The state is stored before the script runs, so a script that raises the brake again from its
    // callback returns at the test above instead of recursing.
    brakeState = true;
    gLua.PlayWithFlag(this, "BreakStateChangedCallback", true);
}

void CVehicleObject::RaiseBrakeOff()
{
    if (!brakeState)
        return;
    brakeState = false;
    gLua.PlayWithFlag(this, "BreakStateChangedCallback", false);
}

// --- Flags -------------------------------------------------------------------------------

bool CVehicleObject::IsAlignedToFlag(CFlagObject* flag, float minCosine) const
{
    if (flag == nullptr)
        return true;
    // The direction of travel runs from this flag to the next, or from the previous one to this at
    // the end of a chain. A flag with no neighbours gives no direction and counts as aligned, as
    // does a null flag.
    const Matrix& at = flag->renderMatrix;
    const CVector3 flagPoint(at.m[3][0], at.m[3][1], at.m[3][2]);
    CVector3 direction;
    if (const CFlagObject* next = flag->GetNextFlag())
        direction =
            CVector3(next->renderMatrix.m[3][0], next->renderMatrix.m[3][1], next->renderMatrix.m[3][2]) -
            flagPoint;
    else if (const CFlagObject* previous = flag->GetPrevFlag())
        direction = flagPoint - CVector3(previous->renderMatrix.m[3][0], previous->renderMatrix.m[3][1],
                                         previous->renderMatrix.m[3][2]);
    else
        return true;
    const float tiny = 1e-6f;
    // Two flags at the same spot give a zero direction, which cannot be normalised. It stays zero,
    // the product below is 0, and the test passes only for a limit of 0 or less.
    if (std::fabs(direction.x) > tiny || std::fabs(direction.y) > tiny || std::fabs(direction.z) > tiny)
        direction = direction * (1.0f / std::sqrt(direction.dot(direction)));
    // Row 2 is the vehicle's z axis, compared with the flag direction by cosine when unscaled. At
    // 60 degrees apart the product is 0.5, which passes a limit of 0.4 and fails one of 0.7; an
    // exact match passes.
    const CVector3 zAxis(renderMatrix.m[2][0], renderMatrix.m[2][1], renderMatrix.m[2][2]);
    return direction.dot(zAxis) >= minCosine;
}
