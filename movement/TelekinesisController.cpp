// The telekinesis: the start animation, then the player sneaks with the "Teleport-obj"
// animations while an object the scripts hand over (the gizmo object) is carried in front
// of the camera by forces on its body; the second key lets the scripts detonate it; the end
// animation leads back to the basic movement. A deleted teleported object lets the held
// object go on the next frame, and every script event is followed by a check that the
// owner, this controller and the objects are still there.
#include "movement/MovementKinds.h"

#include "characters/PlayerInputHost.h"
#include "characters/WeaponObject.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/PhysicsDoll.h"
#include "scene/PlayerCameraHost.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace telekinesiscontroller
{
constexpr const char* kStartAnimation = "Teleport_obj_start";
constexpr const char* kEndAnimation = "Teleport_obj_end";
constexpr const char* kIdleMoving = "Teleport_obj_idle_moving";
// Carrying animation kinds by direction kind 0..8.
constexpr int32_t kCarryKinds[9] = {224, 225, 230, 228, 229, 226, 227, 231, 232};
constexpr uint32_t kCarryFlags = 3;
constexpr float kWeaponBlend = 0.1f;
constexpr float kIdleMovingRelease = 0.3f;
constexpr uint32_t kAllTypes = 0xffffffffu;
constexpr float kTiny = 1e-6f;

// Script numbers of the carry step, with their defaults.
constexpr float kDefaultUpDistance = 20.0f;
constexpr float kDefaultMaxForce = 10000.0f;
constexpr float kDefaultVelocity = 40.0f;
constexpr float kDefaultGap = 5.0f;
constexpr float kDefaultTime = 0.1f;

// The 17 bytes of "mvM1".
template <typename Io, typename Teleport> void VisitTelekinesisRecord(const Io& io, Teleport& t)
{
    // Offsets are the saved layout: the float and the integer stay on multiples of 4, which leaves
    // unused bytes after 1 and after 9. The last flag, at 16, makes the size 17.
    io.Byte(0, t.teleportReserved);
    io.Byte(1, t.started);
    io.Float(4, t.carryDistance);
    io.Byte(8, t.secondKeyDown);
    io.Byte(9, t.distanceSet);
    io.Int(12, t.distanceStep);
    io.Byte(16, t.idleMovingOn);
}

// A null object, an absent number or a failed read gives the fallback.
float ScriptNumber(CBaseObject* object, const char* name, float fallback)
{
    float value = fallback;
    if (object == nullptr || !gLua.GetObjectNumber(object, name, value))
        value = fallback;
    return value;
}

float Distance(const CVector3& a, const CVector3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The object must not be null; the callers test it first.
CVector3 CentreOf(CBaseObject* object)
{
    CVector3 centre(0.0f, 0.0f, 0.0f);
    object->GetCenterUsingMarkers(centre);
    return centre;
}

float ClampCarry(float distance)
{
    return std::clamp(distance, CTeleportController::kMinCarryDistance,
                      CTeleportController::kMaxCarryDistance);
}

// The desired speed on one axis towards the target and the force that reaches it.
float AxisForce(float error, float velocity, float mass, float speed, float gap, float time, float maxForce)
{
    // Outside the gap the full speed is wanted, inside it a share that shrinks to zero at the
    // target, so the object slows down instead of overshooting. With speed 40 and gap 5, an error
    // of 12 wants 40, and an error of 2 wants 2 * 40 / 5 = 16. A gap of 0 would divide by zero,
    // hence the test.
    float wanted = 0.0f;
    if (error > gap)
        wanted = speed;
    else if (error < -gap)
        wanted = -speed;
    else
        wanted = gap > 0.0f ? error * speed / gap : 0.0f;
    // The force that brings the velocity to the wanted one within time. Mass 10, at rest, wanting
    // 40 in 0.1 s gives 4000; moving at 40 but wanting 16 gives -2400, a braking force. A time of
    // 0 gives no force. maxForce must not be negative, or the clamp's bounds would be reversed.
    const float force = time > 0.0f ? mass * (wanted - velocity) / time : 0.0f;
    return std::clamp(force, -maxForce, maxForce);
}
} // namespace telekinesiscontroller

// Only sets a flag. The scripts are run from the next HandleInput, not from the middle of the
// object's deletion.
void CTeleportController::TeleportedLink::OnTargetDeleted()
{
    CObjectPointer::OnTargetDeleted();
    if (controller != nullptr)
        controller->teleportedDeleted = 1;
}

CTeleportController::CTeleportController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_TELEPORT, "teleport")
{
    // Without this back pointer the link could not tell the controller that the teleported object
    // was deleted.
    teleportedObject.controller = this;
    CTeleportController::Reset();
}

void CTeleportController::Reset()
{
    CMovementController::Reset();
    started = 0;
    Retarget(teleportedObject, nullptr);
    Retarget(gizmoObject, nullptr);
    // Owned by the controller, so resetting the pointer destroys the joint.
    joint.reset();
    phase = 0;
    carryDistance = 0.0f;
    // Makes HandleInput measure the distance afresh for the next object carried.
    distanceSet = 0;
    distanceStep = 0;
    secondKeyDown = 0;
    idleMovingOn = 0;
    teleportedDeleted = 0;
    loadedTeleportedId = -1;
    loadedGizmoId = -1;
}

void CTeleportController::SetTeleportedObject(CBaseObject* object)
{
    Retarget(teleportedObject, object);
    // Cleared after the new link is set; a deletion still pending from the previous object would
    // otherwise let go of the new one on the next frame.
    teleportedDeleted = 0;
}

float CTeleportController::GetMoveSpeed()
{
    return owner != nullptr ? owner->LowerBodyAnimSpeed : 0.0f;
}

// In phase 1 the direction picks the carrying animation: direction 2 plays kind 230, and a value
// outside 0..8 falls back to 224. Phases 0 and 2 play the named start and end animations, and
// other phases play nothing. A missing animation returns 0, which callers take as a stage without
// length.
float CTeleportController::UpdateAnimation()
{
    using namespace telekinesiscontroller;
    if (owner == nullptr)
        return 0.0f;
    if (phase == 1)
    {
        const int32_t direction = directionKind >= 0 && directionKind <= 8 ? directionKind : 0;
        animationId = kCarryKinds[direction];
        return PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, animationId, kCarryFlags);
    }
    const char* name = phase == 0 ? kStartAnimation : phase == 2 ? kEndAnimation : nullptr;
    if (name == nullptr)
        return 0.0f;
    const int32_t slot = owner->FindAnimationByName(name, false);
    if (slot < 0)
        return 0.0f;
    return owner->StartAnimationBySlot(slot, specialmovement::Now(), 0, gNoneNameId,
                                       CBaseCharacterObject::kLowerBodyMask, 0, 1.0f, 0.0f, -1.0f, -1.0f);
}

// phase becomes 1 as soon as the start animation begins, so carrying also needs the clock to be
// past phaseEnd; Move and RequestTeleportedObject make the same double test. Phase 2, set by
// StopTeleport, waits for the end animation and then leaves.
bool CTeleportController::HandleInput(int32_t flags)
{
    using namespace telekinesiscontroller;
    using specialmovement::Now;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    specialmovement::CheckLoadedLink(loadedTeleportedId, teleportedObject, "Telekinesis",
                                     "teleported object");
    specialmovement::CheckLoadedLink(loadedGizmoId, gizmoObject, "Telekinesis", "carried object");
    // Handled before anything else, so the rest of the frame no longer sees the object that was
    // let go.
    if (teleportedDeleted != 0)
    {
        teleportedDeleted = 0;
        OnTeleportedObjectDeleted();
        if (!watch.StillCurrent())
            return true;
    }

    if (phase == 0 && started == 0)
    {
        // Fades the weapon out; the end of phase 2 blends it back with 0.
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kWeaponBlend, 1.0f, 0, kAllTypes);
        BlockInventory(true);
        if (!watch.StillCurrent())
            return true;
        StopIdleTargeting(true, true);
        if (!watch.StillCurrent())
            return true;
        started = 1;
        // The order matters: UpdateAnimation needs phase 0 to choose the start animation, and its
        // length must be in phaseEnd before the script hears of the start.
        const float length = UpdateAnimation();
        phaseEnd = Now() + length;
        phase = 1;
        gLua.Play(character, "OnStartTeleportObject");
        if (!watch.StillCurrent())
            return true;
    }
    if (started == 0)
        return true;

    if (phase == 1 && Now() > phaseEnd)
    {
        CBaseObject* gizmo = gizmoObject.GetTarget();
        if (distanceStep != gPhysicsWorld.GetStepNo() && gizmo != nullptr && distanceSet == 0)
        {
            // Measured once for a held object, from its centre to the camera's target point, so it
            // is carried at the distance where it was taken, within the allowed range. distanceSet
            // also keeps StopMovement from pushing before there is a distance.
            carryDistance = ClampCarry(Distance(CentreOf(gizmo), character->GetCameraTargetPoint()));
            distanceSet = 1;
        }
        UpdateDirection(flags);
        const char* upperNode = character->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask);
        // idleMovingOn remembers which side was handled last, so the upper-body animation is
        // started or stopped only when the gizmo object appears or goes, not on each frame.
        if (gizmo == nullptr && idleMovingOn != 0)
        {
            if (character->FindAnimationByName(kIdleMoving, false) > 0)
                character->StopAnimation(kIdleMoving, upperNode, kIdleMovingRelease);
            idleMovingOn = 0;
        }
        else if (gizmo != nullptr && idleMovingOn == 0)
        {
            if (character->FindAnimationByName(kIdleMoving, false) > 0)
                character->StartAnimation(kIdleMoving, upperNode, Now(), 1, 1.0f, -1.0f, -1.0f, 1.0f);
            idleMovingOn = 1;
        }
        if (CBaseObject* teleported = teleportedObject.GetTarget())
        {
            if (playerinput::IsWeaponKeyDown(WEAPON_KEY_SECOND_ACTION))
            {
                // Repeated every frame the key is held.
                gLua.PlayWithObject(character, "TeleportObjectDevilKeyPressed", teleported);
                if (!watch.StillCurrent())
                    return true;
                // Remembers the key only while "ExplosionLoaded" is 0 or less, and an absent
                // number counts as 0. If the press script raises it to 1, this becomes 0 and
                // letting the key go plays no release script.
                secondKeyDown = ScriptNumber(character, "ExplosionLoaded", 0.0f) <= 0.0f ? 1 : 0;
            }
            else if (secondKeyDown != 0)
            {
                secondKeyDown = 0;
                gLua.Play(character, "TeleportObjectDevilKeyReleased");
                if (!watch.StillCurrent())
                    return true;
            }
        }
        // Called each frame, so the legs follow the direction found by UpdateDirection above.
        UpdateAnimation();
    }

    if (phase == 2 && Now() > phaseEnd)
    {
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kWeaponBlend, 0.0f, 0, kAllTypes);
        character->ReleaseAllAnimations(character->GetChannelNodeName(CBaseCharacterObject::kUpperBodyMask),
                                        false);
        BlockInventory(false);
        if (!watch.StillCurrent())
            return true;
        // Last step, because the controller may no longer be the current one afterwards.
        ReturnToBasicMovement();
    }
    return true;
}

void CTeleportController::Move(const CVector3& desired)
{
    // The player walks only while carrying is possible; during the start and end animations the
    // velocity is held at zero.
    if (phase == 1 && specialmovement::Now() > phaseEnd)
        CMovementController::Move(desired);
    else
        gMovementPhysicsState.SetVelocity(CVector3(0.0f, 0.0f, 0.0f));
}

// Ignored unless the start animation is over, no gizmo object is held and the action is 1. The
// targeted object is only offered to the script; nothing is linked here.
void CTeleportController::RequestTeleportedObject(int32_t action)
{
    if (owner == nullptr || phase != 1 || specialmovement::Now() <= phaseEnd ||
        gizmoObject.GetTarget() != nullptr || action != 1)
        return;
    if (CBaseObject* target = playertargetter::GetTargetterTargettedObject())
        gLua.PlayWithObject(owner, "RequestTeleportedObject", target);
}

// Refused while a gizmo object is held, so the scripts must let go of it first. It also works
// during the start animation, whose phaseEnd is then replaced.
void CTeleportController::StopTeleport()
{
    if (owner == nullptr || gizmoObject.GetTarget() != nullptr || phase != 1)
        return;
    // Set before UpdateAnimation, which chooses the end animation by it. The script comes last,
    // since it may delete the controller.
    phase = 2;
    joint.reset();
    const float length = UpdateAnimation();
    phaseEnd = specialmovement::Now() + length;
    gLua.Play(owner, "OnStopTeleportObject");
}

void CTeleportController::AdjustCarryDistance(int32_t steps)
{
    CBaseObject* gizmo = gizmoObject.GetTarget();
    if (owner == nullptr || gizmo == nullptr)
        return;
    // Counts from where the object really is, not from the stored carryDistance. If it is stuck at
    // 50 while 80 was wanted, one step gives 50 + kWheelStep before clamping, so the wheel answers
    // at once.
    const float distance = telekinesiscontroller::Distance(telekinesiscontroller::CentreOf(gizmo),
                                                           owner->GetCameraTargetPoint());
    carryDistance = telekinesiscontroller::ClampCarry(distance + static_cast<float>(steps) * kWheelStep);
}

void CTeleportController::StepSpeedWheel(int32_t steps)
{
    if (playercamera::IsFreeCamera())
        AdjustCarryDistance(steps);
}

void CTeleportController::OnTeleportedObjectDeleted()
{
    // A local link takes over the held object, so the member can be emptied first and the object
    // still be told. The state is cleared before any script runs, so that a script which hands
    // over a new object does not have it wiped afterwards.
    CObjectPointer gizmo;
    gizmo.Attach(gizmoObject.GetTarget());
    Retarget(gizmoObject, nullptr);
    joint.reset();
    secondKeyDown = 0;
    distanceSet = 0;
    distanceStep = 0;
    // Without an owner the state is still cleared, but no script is told.
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    if (CBaseObject* held = gizmo.GetTarget())
    {
        gLua.Play(held, "DestroyGizmoObject");
        if (!watch.Intact())
            return;
    }
    gLua.Play(character, "OnDeleteTeleportedObject");
}

// The point carryDistance along the targeting ray's direction, counted from the camera's target
// point and not from the ray's start. Without a ray the direction is zero and the target is the
// camera's target point itself.
CVector3 CTeleportController::ComputeCarryTarget(float upDistance) const
{
    using namespace telekinesiscontroller;
    if (owner == nullptr)
        return CVector3(0.0f, 0.0f, 0.0f);
    CVector3 start(0.0f, 0.0f, 0.0f);
    CVector3 end(0.0f, 0.0f, 0.0f);
    CVector3 d(0.0f, 0.0f, 0.0f);
    if (playertargetter::GetTargetterRay(start, end))
        d = CVector3(end.x - start.x, end.y - start.y, end.z - start.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A direction of almost no length stays as it is, since dividing by its length could divide by
    // zero.
    if (std::fabs(d.x) > kTiny || std::fabs(d.y) > kTiny || std::fabs(d.z) > kTiny)
        d = CVector3(d.x / length, d.y / length, d.z / length);
    const CVector3 c = owner->GetCameraTargetPoint();
    CVector3 target(c.x + d.x * carryDistance, c.y + d.y * carryDistance, c.z + d.z * carryDistance);
    // Limits the height by shortening the way along the ray, so the object stays in line with the
    // aim. With direction (0.6, 0.8, 0), distance 100 and upDistance 20, the point would be 80 up;
    // along becomes 25, and the target is 15 across and 20 up. The test on d.y keeps the division
    // away from zero.
    if (target.y > c.y + upDistance && d.y > kTiny)
    {
        // Back along the ray to the highest point allowed.
        const float along = upDistance / d.y;
        target = CVector3(c.x + d.x * along, c.y + upDistance, c.z + d.z * along);
    }
    return target;
}

// Pushes the held object towards the carry target by forces. It does nothing without a physics
// body, before the distance is measured, or while the object is using its doll.
void CTeleportController::StopMovement()
{
    using namespace telekinesiscontroller;
    auto* gizmo = dynamic_cast<CMeshObject*>(gizmoObject.GetTarget());
    if (owner == nullptr || gizmo == nullptr || gizmo->physicsDoll == nullptr || distanceSet == 0 ||
        gizmo->IsUsingDoll())
        return;
    CBaseCharacterObject* character = owner;
    // AxisForce has no term for weight, so gravity has to be dealt with separately.
    gizmo->SetAntiGravityForce(1.0f);
    const CVector3 target =
        ComputeCarryTarget(ScriptNumber(character, "TeleportUpDistance", kDefaultUpDistance));
    // Read on each call, so scripts can change the carrying while it goes on.
    const float maxForce = ScriptNumber(character, "TeleportMaxForce", kDefaultMaxForce);
    const float speed = ScriptNumber(character, "TeleportVel", kDefaultVelocity);
    const float gap = ScriptNumber(character, "TeleportGap", kDefaultGap);
    const float time = ScriptNumber(character, "TeleportTime", kDefaultTime);
    CPhysicsDoll* body = gizmo->physicsDoll;
    const CVector3 p = CentreOf(gizmo);
    const CVector3 v = body->GetVelocity();
    const float m = body->GetMass();
    // Each axis is steered by itself. An object far off on all three axes is thus asked for 40 on
    // each, about 69 in total, and maxForce also limits each axis separately.
    const CVector3 force(AxisForce(target.x - p.x, v.x, m, speed, gap, time, maxForce),
                         AxisForce(target.y - p.y, v.y, m, speed, gap, time, maxForce),
                         AxisForce(target.z - p.z, v.z, m, speed, gap, time, maxForce));
    body->AddForce(force);
}

// The joint's flag comes first and its contents last: on reading, the flag decides whether a joint
// must exist before its data can be read. The order of the calls is part of the format.
void CTeleportController::Serialize()
{
    using namespace telekinesiscontroller;
    CMovementController::Serialize();
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    uint8_t hasJoint = joint != nullptr ? 1 : 0;
    ProcessRecord<1>(
        "hjnt", hasJoint, [](const auto& io, auto& flag) { io.Byte(0, flag); }, "telekinesis controller");
    const int32_t teleportedId = specialmovement::SerializeHandleKeepingId("tlpr", teleportedObject);
    const int32_t gizmoId = specialmovement::SerializeHandleKeepingId("gzmo", gizmoObject);
    ProcessRecord<kRecordSize>(
        "mvM1", *this, [](const auto& io, auto& t) { VisitTelekinesisRecord(io, t); },
        "telekinesis controller");
    // Only reading replaces the ids, since SerializeHandleKeepingId returns -1 when saving. The
    // deletion flag is not in the record and starts clear after a load.
    if (reading)
    {
        loadedTeleportedId = teleportedId;
        loadedGizmoId = gizmoId;
        teleportedDeleted = 0;
        // Brings the joint into line with the savegame: created when one was saved and none
        // exists, kept when both have one, dropped when none was saved.
        if (hasJoint != 0 && joint == nullptr)
        {
            joint = std::make_unique<CCarryJoint>();
            joint->Initialise();
        }
        else if (hasJoint == 0)
            joint.reset();
    }
    if (joint != nullptr)
        joint->Serialize(reading ? 1 : 0);
}
