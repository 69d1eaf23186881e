// The vehicle AI controls: modes and settings, following a path of flags, the car's
// no-physics step and the saved records "blk1", "AIMo" and "hbl1".
#include "movement/VehicleAIControl.h"

#include "core/Console.h"
#include "movement/MovementRecord.h"
#include "movement/VehicleObject.h"
#include "script/LuaSystem.h"
#include "world/FlagObject.h"

#include <cmath>

namespace
{

// Row 3 of the render matrix holds the translation, so this is the object's place in the world,
// not relative to its parent. Both callers need that, as they compare points of objects that may
// have different parents.
CVector3 WorldPosition(const CBaseObject& object)
{
    const auto& m = object.renderMatrix.m;
    return CVector3(m[3][0], m[3][1], m[3][2]);
}

float Distance(const CVector3& a, const CVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One field list serves both directions: io decides whether a field is read or written. The first
// argument is the byte offset in the record. The last vector starts at 60 and takes 12 bytes,
// which gives the 72 that Serialize passes to ProcessRecord; moving a field or an offset changes
// the saved format.
template <typename Io, typename Control> void VisitControlBlock(const Io& io, Control& c)
{
    io.Int(0, c.reserved);
    io.Vector(4, c.destination);
    for (int32_t i = 0; i < 3; ++i)
        io.Int(16 + 4 * i, c.reserved2[i]);
    io.Float(28, c.speed);
    io.Float(32, c.partialSpeed);
    io.Float(36, c.rotSpeed);
    io.Float(40, c.minDistanceToFlag);
    io.Float(44, c.engineMaxForce);
    io.Vector(48, c.airParamsA);
    io.Vector(60, c.airParamsB);
}

// Offsets follow the saved layout, not the argument order of the setters: the vertical values are
// stored as 3, 4, 1, 2. The last float at 124 ends the record at 128 bytes. The rotor angles are
// saved in radians, as they are held.
template <typename Io, typename Control> void VisitHelicopterBlock(const Io& io, Control& c)
{
    io.Int(0, c.reserved3);
    io.Vector(4, c.rotorForce);
    io.Vector(16, c.rotorPosition);
    for (int32_t i = 0; i < 3; ++i)
        io.Float(28 + 4 * i, c.maxRotorAngle[i]);
    io.Float(40, c.lateralValue);
    io.Float(44, c.sideVelDamping);
    io.Vector(48, c.targetDirPos);
    for (int32_t i = 0; i < 6; ++i)
        io.Int(60 + 4 * i, c.reserved5[i]);
    io.Float(84, c.vertical3);
    io.Float(88, c.vertical4);
    io.Float(92, c.vertical1);
    io.Float(96, c.vertical2);
    io.Float(100, c.horizontal2);
    io.Float(104, c.horizontal3);
    io.Float(108, c.horizontal1);
    io.Float(112, c.directional2);
    io.Float(116, c.directional3);
    io.Float(120, c.directional1);
    io.Float(124, c.directional4);
}

constexpr const char* kRecordOwner = "vehicle AI control";
} // namespace

// ---- CVehicleAIControl ------------------------------------------------------------------------

CVehicleAIControl::CVehicleAIControl(CVehicleObject* owner) : CVehicleAIControl(owner, "CVehicleAIControl") {}

// Only the pointer to the name is kept, so className must outlive the control; the callers here
// pass string literals.
CVehicleAIControl::CVehicleAIControl(CVehicleObject* owner, const char* className)
    : vehicle(owner), scriptClassName(className)
{
}

CVehicleAIControl::~CVehicleAIControl()
{
    // The name is a plain member, not a virtual call, so a derived control is still removed under
    // its own class here, after its derived part is gone.
    gLua.RemoveMate(this, scriptClassName);
}

void CVehicleAIControl::SetMode(int32_t newMode)
{
    // Choosing mode 2 again must not count as entering it, or the partial-physics speed would be
    // cleared each time. The value is not range-checked here; Serialize checks a loaded one before
    // calling.
    if (newMode == mode)
        return;
    mode = newMode;
    if (mode == VEHICLE_AI_MODE_PARTIAL_PHYSICS)
        partialSpeed = 0.0f;
}

float CVehicleAIControl::GetSpeed() const
{
    return mode == VEHICLE_AI_MODE_PARTIAL_PHYSICS ? partialSpeed : speed;
}

void CVehicleAIControl::SetParams(const CVector3& point, float newSpeed, float newRotSpeed)
{
    destination = point;
    speed = newSpeed;
    rotSpeed = newRotSpeed;
}

void CVehicleAIControl::SetAirVehicleParams(const CVector3& a, const CVector3& b)
{
    airParamsA = a;
    airParamsB = b;
}

CFlagObject* CVehicleAIControl::UpdateDestination(CFlagObject* flag)
{
    if (flag == nullptr || vehicle == nullptr)
        return flag;
    // On the last flag of a path the same flag comes back on each call and the destination is left
    // as it was.
    CFlagObject* next = flag->GetNextFlag();
    if (next == nullptr)
        return flag;

    const CVector3 here = WorldPosition(*vehicle);
    const CVector3 flagPoint = WorldPosition(*flag);
    const CVector3 nextPoint = WorldPosition(*next);
    const float d = Distance(here, flagPoint);
    const CVector3 forward = vehicle->GetGlobalDirVector();
    const CVector3 toFlag(flagPoint.x - here.x, flagPoint.y - here.y, flagPoint.z - here.z);
    // Within 0.01 of the flag the direction to it means nothing, so the flag counts as ahead.
    // Farther off, a negative dot product with the forward vector means the vehicle has passed it.
    const bool ahead =
        !(d > 0.01f && toFlag.x * forward.x + toFlag.y * forward.y + toFlag.z * forward.z < 0.0f);

    // The path advances by one flag at most per call. The destination is not moved here; the
    // caller has to pass the returned flag in the next call, since the control does not remember
    // it.
    if (d < minDistanceToFlag || !ahead || Distance(here, nextPoint) < d)
        return next;
    // With a minimum distance of zero this test always returns for an ordinary d, so the division
    // below is not reached.
    if (d >= 2.0f * minDistanceToFlag)
        return flag;
    // 0.75 at the minimum distance, 1.0 at twice it.
    const float g = (d - minDistanceToFlag) / (4.0f * minDistanceToFlag) + 0.75f;
    // With a minimum distance of 50 and d = 75, g is 25 / 200 + 0.75 = 0.875: the destination lies
    // an eighth of the way from the flag to the next one, which rounds the corner.
    destination =
        CVector3(g * flagPoint.x + (1.0f - g) * nextPoint.x, g * flagPoint.y + (1.0f - g) * nextPoint.y,
                 g * flagPoint.z + (1.0f - g) * nextPoint.z);
    return flag;
}

void CVehicleAIControl::Serialize()
{
    // The result is ignored on purpose of flow: a skipped "blk1" does not stop the mode record
    // from being processed.
    ProcessRecord<72>(
        "blk1", *this, [](const auto& io, auto& c) { VisitControlBlock(io, c); }, kRecordOwner);
    // The mode goes through a local copy, so that a bad value read from a file never reaches the
    // member. When writing, the copy carries the current mode out.
    int32_t savedMode = mode;
    if (!ProcessRecord<4>(
            "AIMo", savedMode, [](const auto& io, int32_t& m) { io.Int(0, m); }, kRecordOwner))
        return;
    if (gChunkSaver.GetMode() != ChunkSaver::MODE_READ)
        return;
    if (savedMode < VEHICLE_AI_MODE_NOP || savedMode > VEHICLE_AI_MODE_NO_PHYSICS)
    {
        ConsolePrint(COLOR_RED, "Vehicle AI control: bad saved mode %d, mode %d kept", savedMode, mode);
        return;
    }
    // This runs after "blk1" is loaded, so a change into mode 2 clears the partialSpeed just read.
    // A control already in mode 2 keeps it.
    SetMode(savedMode);
}

// ---- CCarAIControl -----------------------------------------------------------------------------

void CCarAIControl::StepNoPhysics(float step)
{
    if (vehicle == nullptr)
        return;
    // The destination is a world point, like the flags it comes from.
    const CVector3 position = WorldPosition(*vehicle);
    CVector3 d(destination.x - position.x, destination.y - position.y, destination.z - position.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The farthest the car may move in this step: a step of 0.02 at speed 5 gives 1 unit.
    const float reach = step * speed * 10.0f;

    CVector3 target = destination;
    // When the destination is nearer than the reach, the target stays the destination itself, so
    // the car lands on it instead of overshooting.
    if (!(length < reach))
    {
        // A zero offset is left alone, as dividing by its length would give NaN.
        if (std::fabs(d.x) > 1e-6f || std::fabs(d.y) > 1e-6f || std::fabs(d.z) > 1e-6f)
            d = CVector3(d.x / length, d.y / length, d.z / length);
        target = CVector3(position.x + d.x * reach, position.y + d.y * reach, position.z + d.z * reach);
    }

    float yaw = 0.0f;
    // Only the ratio of d.z to this length is used, so the yaw is the same whether d was
    // normalized above or not. Straight above or below there is no heading and the yaw stays 0.
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal > 1e-6f)
    {
        // Rounding can push the ratio just past 1, where acos gives NaN, hence the clamp. acos
        // yields 0 to 180 degrees, and the sign of d.x picks the side: d along +x gives 90, along
        // -x gives -90.
        yaw = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.z / horizontal))) * kRadiansToDegrees;
        if (d.x <= 0.0f)
            yaw = -yaw;
    }
    // Teleport places the object in its parent's space.
    if (const CBaseObject* parent = vehicle->belongsTo)
        target = parent->inverseRenderMatrix.Mult(target);
    vehicle->Teleport(target, CVector3(0.0f, yaw, 0.0f));
}

// ---- CHelicopterAIControl ----------------------------------------------------------------------

CHelicopterAIControl::CHelicopterAIControl(CVehicleObject* owner)
    : CVehicleAIControl(owner, "CHelicopterAIControl"), maxRotorAngle{kPi / 2.0f, kPi / 2.0f, kPi / 2.0f}
{
}

void CHelicopterAIControl::Serialize()
{
    // The base may return early on a bad or skipped mode; "hbl1" is processed all the same.
    CVehicleAIControl::Serialize();
    ProcessRecord<128>(
        "hbl1", *this, [](const auto& io, auto& c) { VisitHelicopterBlock(io, c); }, kRecordOwner);
}

void CHelicopterAIControl::ConfigureRotorsPos(const CVector3& position, const CVector3&)
{
    rotorPosition = position;
}

// The number in each field name is the argument's position, here and in the two setters below.
void CHelicopterAIControl::SetVerticalControl(float first, float second, float third, float fourth)
{
    vertical1 = first;
    vertical2 = second;
    vertical3 = third;
    vertical4 = fourth;
}

void CHelicopterAIControl::SetHorizontalControl(float first, float second, float third)
{
    horizontal1 = first;
    horizontal2 = second;
    horizontal3 = third;
}

void CHelicopterAIControl::SetDirectionalControl(float first, float second, float third, float fourth)
{
    directional1 = first;
    directional2 = second;
    directional3 = third;
    directional4 = fourth;
}

// SetMaxRotorAngle(90, 90, 90) gives the constructor's default of half pi on each axis. The angles
// are not limited.
void CHelicopterAIControl::SetMaxRotorAngle(float x, float y, float z)
{
    maxRotorAngle[0] = x * kDegreesToRadians;
    maxRotorAngle[1] = y * kDegreesToRadians;
    maxRotorAngle[2] = z * kDegreesToRadians;
}

void CHelicopterAIControl::SetSideVelDamping(float value)
{
    // A NaN counts as below the range.
    sideVelDamping = value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f);
}
