// CThrowAction and CThrowLowAction: prepare, hold while the throw key is down, release and
// throw. The throw computes the thrown object's velocity from the camera (or towards the
// selected target) and hands the rest to the "ThrowExit" script handler.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/PlayerInputHost.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/BaseTemplate.h"
#include "scene/Camera.h"
#include "scene/MovementModes.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace throwaction
{
// The hold ends by itself after this long, key or no key.
constexpr float kHoldLimitSeconds = 10.0f;
// Animation kinds of the prepare, hold and release phases: the high throw's, and the low
// throw's (also what the high throw plays while sneaking).
constexpr int32_t kHighKinds[3] = {54, 55, 56};
constexpr int32_t kLowKinds[3] = {57, 58, 59};
constexpr float kLowForceFactor = 0.3f;
// Idle kinds of the lower body: an idle pair of legs joins the throw.
constexpr int32_t kIdleKind = 0;
constexpr int32_t kIdleAimKind = 72;
// The aimed throw leaves at 30 degrees, 10 units short of the target; without a selected
// object it aims 100 units ahead along the camera's heading.
constexpr float kTan30 = 0.57735027f;
constexpr float kAimShortfall = 10.0f;
constexpr float kAimDistance = 100.0f;
// The free throw's pitch lift and the pitch range that scales its speed.
constexpr float kPitchLift = 20.0f;
constexpr float kPitchLimit = 65.0f;
// The low throw's force reaches its full value after at least this long.
constexpr float kMinForceTime = 0.1f;
constexpr int32_t kStageCount = 4;
// The saved record "acCC": bytes 0-3 reserved, the stage, the hold deadline's ticks.
constexpr int32_t kRecordSize = 16;
constexpr int32_t kStageAt = 4;
constexpr int32_t kHoldDeadlineAt = 8;

// Where the object stands in the world.
CVector3 WorldPosition(const CBaseObject& object)
{
    return CVector3(object.renderMatrix[3]);
}

// The direction a camera of that yaw and pitch (degrees) looks along: the view's -z axis
// turned by the pitch, then the yaw; a positive pitch looks up.
CVector3 CameraFacing(float yaw, float pitch)
{
    const float y = yaw * kDegreesToRadians;
    const float p = pitch * kDegreesToRadians;
    return CVector3(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p));
}
} // namespace throwaction

float CThrowAction::PlayPhase(Phase phase, int32_t& mask)
{
    CBaseCharacterObject* owner = Owner;
    const int32_t ownKinds[] = {PrepareAnimation, HoldAnimation, ReleaseAnimation};
    // The phase that plays before this one (the release before a new prepare): the legs may
    // already be in its animation.
    const int32_t previous = (phase + 2) % 3;
    const uint32_t phaseFlags[] = {ANIM_AUTO_RELEASE, ANIM_LOOPED, ANIM_AUTO_RELEASE};

    int32_t kind = ownKinds[phase];
    uint32_t flags = phaseFlags[phase];
    mask = CBaseCharacterObject::kUpperBodyMask;
    CMovementController* controller = owner->CurrentMovementController;
    const int32_t controllerId = controller != nullptr ? controller->id : -1;
    if (controllerId == MM_WALL_WALK)
    {
        // At a wall the wall controller chooses the pose's own throw animation, on the legs.
        auto* wall = dynamic_cast<CWallWalkController*>(controller);
        bool unused = false;
        kind = wall != nullptr ? wall->GetThrowAnimation(phase, unused) : 0;
        mask = CBaseCharacterObject::kLowerBodyMask;
        if (phase == kRelease)
            flags = 0;
    }
    else
    {
        if (controllerId == MM_SNEAK)
            kind = throwaction::kLowKinds[phase];
        const int32_t legs = owner->ChannelAnimKind[1];
        if (legs == throwaction::kIdleKind || legs == throwaction::kIdleAimKind ||
            legs == ownKinds[previous] || legs == throwaction::kLowKinds[previous])
            mask = CBaseCharacterObject::kUpperBodyMask | CBaseCharacterObject::kLowerBodyMask;
    }
    // No release time: each phase plays whole, and the next one takes over at its end.
    return owner->PlayAnimationKind(mask, kind, flags, gNoneNameId, -1, nullptr, 0.0f, 1.0f, -1.0f, 0.0f);
}

void CThrowAction::Start()
{
    Interruptible = false;
    int32_t mask = 0;
    const float length = PlayPhase(kPrepare, mask);
    StartTime = Now();
    EndTime = StartTime + length;
}

void CThrowAction::Update(int32_t)
{
    // The inventory and "ThrowExit" handlers may delete the owner with this action, or
    // switch the owner to another action: each is followed by a check.
    const CWeaponActionGuard guard(this);
    if (Stage == 0 && !IsSet(StartTime))
    {
        BlockInventory(true);
        if (!guard.StillCurrent())
            return;
        Start();
        if (const CMovementController* controller = Controller())
            ControllerKind = controller->id;
    }
    if (Stage == 0 && Reached(EndTime))
    {
        int32_t mask = 0;
        PlayPhase(kHold, mask);
        StartTime = CGameTime::ZERO;
        EndTime = CGameTime::ZERO;
        HoldDeadline = Now() + throwaction::kHoldLimitSeconds;
        Stage = 1;
        return;
    }
    if (Stage == 1)
    {
        // The hold follows the posture: standing up or crouching replays it in the new one.
        const CMovementController* controller = Controller();
        const int32_t id = controller != nullptr ? controller->id : -1;
        int32_t mask = 0;
        if (id == MM_RUN || id == MM_WALK)
        {
            if (ControllerKind == MM_SNEAK)
                PlayPhase(kHold, mask);
            ControllerKind = MM_WALK;
        }
        else if (id == MM_SNEAK)
        {
            if (ControllerKind == MM_WALK)
                PlayPhase(kHold, mask);
            ControllerKind = MM_SNEAK;
        }
        if (!playerinput::IsWeaponKeyDown(WEAPON_KEY_THROW) || Now() >= HoldDeadline)
        {
            Stage = 2;
            Release();
        }
        return;
    }
    if (Stage == 2)
    {
        // A release without an "!ATTACK" mark (one lost with a damaged save) throws at once
        // rather than holding the character in the throw for good.
        if (!Reached(EventTime))
            return;
        ThrowExit();
        if (!guard.StillCurrent())
            return;
        Stage = 3;
        return;
    }
    if (Stage == 3 && Reached(EndTime))
    {
        Owner->ChannelAnimKind[1] = -1;
        BlockInventory(false);
        if (guard.StillCurrent())
            ReturnToFree();
    }
}

void CThrowAction::Release()
{
    CBaseCharacterObject* owner = Owner;
    int32_t mask = 0;
    const float length = PlayPhase(kRelease, mask);
    const CGameTime now = Now();
    // The throw leaves the hand at the release animation's "!ATTACK" event.
    const int32_t slot = owner->ChannelAnimSlot[(mask & CBaseCharacterObject::kUpperBodyMask) ? 0 : 1];
    const CMeshTemplate* meshTemplate = owner->GetMeshTemplate();
    const char* slotName = meshTemplate != nullptr ? meshTemplate->GetAnimationSlotName(slot) : nullptr;
    const float attackAt = slotName != nullptr ? owner->GetEventTime(slotName, "!ATTACK") : 0.0f;
    StartTime = CGameTime::ZERO;
    EndTime = now + length;
    EventTime = now + attackAt;
}

CVector3 CThrowAction::AimedVelocity(const CBaseObject& thrown) const
{
    const CBaseCharacterTemplate* characterTemplate = Owner->GetCharacterTemplate();
    const float throwSpeed = characterTemplate != nullptr ? characterTemplate->Throw_speed : 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    if (gCurrentCamera != nullptr)
    {
        pitch = gCurrentCamera->camRotation.x;
        yaw = gCurrentCamera->camRotation.y;
    }

    if (playertargetter::IsTargetSelectionActive())
    {
        // A ballistic arc at 30 degrees to a point 10 units short of the target.
        CVector3 toTarget;
        if (const CBaseObject* selected = playertargetter::GetTargetterSelectedObject())
        {
            toTarget = throwaction::WorldPosition(*selected) - throwaction::WorldPosition(thrown);
        }
        else
        {
            toTarget = throwaction::CameraFacing(yaw, 0.0f) * throwaction::kAimDistance;
        }
        const float x = toTarget.lengthXZ() - throwaction::kAimShortfall;
        const float h = toTarget.y;
        CVector3 direction(toTarget.x, 0.0f, toTarget.z);
        direction.normalize();
        direction.y = throwaction::kTan30;
        direction.normalize();
        // A target close by or high above has no such arc: it gets the plain throw speed
        // along the aimed direction.
        const float denominator = 2.0f * x * throwaction::kTan30 - h;
        const float squared = denominator > 0.0f ? x * x / denominator : -1.0f;
        const float speed = squared >= 0.0f && std::isfinite(squared) ? std::sqrt(squared) : throwSpeed;
        return direction * speed;
    }

    // The throw leaves above the line of sight, and its pitch scales its speed.
    const float liftedPitch = pitch + throwaction::kPitchLift;
    const float speedPitch =
        std::clamp(std::remainder(liftedPitch, 360.0f), -throwaction::kPitchLimit, throwaction::kPitchLimit);
    const float angleMult = characterTemplate != nullptr ? characterTemplate->Throw_angle_mult : 0.0f;
    const float speed = throwSpeed * (1.0f + angleMult * speedPitch / throwaction::kPitchLimit);
    return throwaction::CameraFacing(yaw, liftedPitch) * speed;
}

void CThrowAction::ThrowExit()
{
    CBaseObject* thrown = ThrownObject.GetTarget();
    if (thrown == nullptr)
        return;
    CVector3 velocity = AimedVelocity(*thrown);
    CVector3 spin(0.0f, 0.0f, 0.0f);
    if (ForceFactor != 1.0f)
    {
        // The low throw rolls the object along the ground: flat, with topspin, and the
        // longer the key was held the harder.
        const CBaseCharacterTemplate* characterTemplate = Owner->GetCharacterTemplate();
        float throwSpeed = 0.0f;
        float minForce = 0.0f;
        float fullForceTime = throwaction::kMinForceTime;
        if (characterTemplate != nullptr)
        {
            throwSpeed = characterTemplate->Throw_speed;
            minForce = characterTemplate->Throw_min_force_mult;
            // Also catches a damaged value that is not a number.
            if (characterTemplate->Throw_max_force_time >= throwaction::kMinForceTime)
                fullForceTime = characterTemplate->Throw_max_force_time;
        }
        const CGameTime holdStart = HoldDeadline - throwaction::kHoldLimitSeconds;
        const float heldSeconds = float(Now().TimeDifference(holdStart));
        const float force = std::min(1.0f, minForce + heldSeconds / fullForceTime);
        CVector3 direction(velocity.x, 0.0f, velocity.z);
        direction.normalize();
        velocity = direction * (throwSpeed * force);
        spin = CVector3(0.0f, 1.0f, 0.0f).cross(direction) * (force * throwSpeed);
    }
    ThrowVelocity = velocity;
    ThrowSpin = spin;
    ThrownObject.Detach();
    EventTime = CGameTime::ZERO;

    // The handler may delete the thrown object, the owner and with it this action: only
    // the links are used after it.
    CObjectPointer object;
    object.Attach(thrown);
    const CBaseTemplate* thrownTemplate = thrown->GetTemplate();
    const bool gadget = thrownTemplate != nullptr && std::strcmp(thrownTemplate->GetObjectClassName(),
                                                                 "CThrowableVostrelGadgetObject") == 0;
    gLua.Play(gadget ? thrown : static_cast<CBaseObject*>(Owner), "ThrowExit");
    if (CBaseObject* still = object.GetTarget())
    {
        still->SetPhysicsVelocityVector(velocity, false);
        still->SetPhysicsAngularVelocityVector(spin);
    }
}

void CThrowAction::Exit()
{
    CWeaponAction::Exit();
    Stage = 0;
    ThrownObject.Detach();
    StartTime = CGameTime::ZERO;
    EndTime = CGameTime::ZERO;
    EventTime = CGameTime::ZERO;
    HoldDeadline = CGameTime::ZERO;
    PrepareAnimation = throwaction::kHighKinds[kPrepare];
    HoldAnimation = throwaction::kHighKinds[kHold];
    ReleaseAnimation = throwaction::kHighKinds[kRelease];
}

void CThrowAction::SetThrownObject(CBaseObject* object)
{
    ThrownObject.Detach();
    if (object != nullptr)
        ThrownObject.Attach(object);
}

void CThrowAction::Serialize(int32_t mode)
{
    if (!SerializeCommon(mode))
        return;
    uint8_t record[throwaction::kRecordSize] = {};
    PutLeI32(record + throwaction::kStageAt, Stage);
    PutLe64(record + throwaction::kHoldDeadlineAt, uint64_t(HoldDeadline.GetTicks()));
    if (SerializeRecord("acCC", record, throwaction::kRecordSize) && mode == ChunkSaver::MODE_READ)
    {
        Stage = GetLeI32(record + throwaction::kStageAt);
        HoldDeadline = CGameTime::FromTicks(int64_t(GetLe64(record + throwaction::kHoldDeadlineAt)));
        if (Stage < 0 || Stage >= throwaction::kStageCount)
        {
            // Not a stage of the throw: it starts again from its prepare animation.
            ConsolePrint(COLOR_RED, "Error - %s: throw stage %d is not 0..3; the throw starts again\n",
                         Owner->Name, Stage);
            Stage = 0;
            StartTime = CGameTime::ZERO;
            EndTime = CGameTime::ZERO;
            EventTime = CGameTime::ZERO;
            HoldDeadline = CGameTime::ZERO;
        }
    }
    gChunkSaver.SerializeObjectHandle("TObj", ThrownObject);
}

void CThrowLowAction::Update(int32_t input)
{
    PrepareAnimation = throwaction::kLowKinds[kPrepare];
    HoldAnimation = throwaction::kLowKinds[kHold];
    ReleaseAnimation = throwaction::kLowKinds[kRelease];
    ForceFactor = throwaction::kLowForceFactor;
    CThrowAction::Update(input);
}
