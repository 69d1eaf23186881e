// The two jumps, jump_walk and jump_run: take-off animation, the take-off frame at the
// animation's "!JUMP" event, the flight, the landing once the body stands again and the
// return to the basic kind the jump came from. jump_run reads the running jump's values.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "mesh/BaseCharacterTemplate.h"
#include "movement/MovementRecord.h"
#include "script/LuaSystem.h"

#include <cmath>

namespace
{
// The direction groups that choose the template values.
enum JumpGroup : int32_t
{
    kJumpGroupUp = 0,
    kJumpGroupForward = 1,
    kJumpGroupBack = 2,
    kJumpGroupSideways = 3,
};

JumpGroup JumpGroupOf(int32_t directionKind)
{
    switch (directionKind)
    {
    case 0:
        return kJumpGroupUp;
    case 1:
        return kJumpGroupForward;
    case 2:
    case 7:
    case 8:
        return kJumpGroupBack;
    default:
        return kJumpGroupSideways;
    }
}

using TemplateValue = float CBaseCharacterTemplate::*;

// Air speed by group, walking and running jump.
constexpr TemplateValue kAirSpeed[2][4] = {
    {&CBaseCharacterTemplate::Jump_UP_speed, &CBaseCharacterTemplate::Jump_F_speed,
     &CBaseCharacterTemplate::Jump_B_speed, &CBaseCharacterTemplate::Jump_LR_speed},
    {&CBaseCharacterTemplate::Jump_run_UP_speed, &CBaseCharacterTemplate::Jump_run_F_speed,
     &CBaseCharacterTemplate::Jump_run_B_speed, &CBaseCharacterTemplate::Jump_run_LR_speed},
};

// Take-off speed, start angle and gravity by group; a running jump straight up takes the
// walking jump's values.
struct TakeoffValues
{
    TemplateValue velocity;
    TemplateValue startAngle;
    TemplateValue gravity;
};
using JumpTemplate = CBaseCharacterTemplate;
constexpr TakeoffValues kTakeoff[2][4] = {
    {{&JumpTemplate::Jump_Up_velocity, &JumpTemplate::Jump_Up_start_angle, &JumpTemplate::Jump_Up_gravity},
     {&JumpTemplate::Jump_F_velocity, &JumpTemplate::Jump_F_start_angle, &JumpTemplate::Jump_F_gravity},
     {&JumpTemplate::Jump_B_velocity, &JumpTemplate::Jump_B_start_angle, &JumpTemplate::Jump_B_gravity},
     {&JumpTemplate::Jump_LR_velocity, &JumpTemplate::Jump_LR_start_angle, &JumpTemplate::Jump_LR_gravity}},
    {{&JumpTemplate::Jump_Up_velocity, &JumpTemplate::Jump_Up_start_angle, &JumpTemplate::Jump_Up_gravity},
     {&JumpTemplate::Jump_run_F_velocity, &JumpTemplate::Jump_run_F_start_angle,
      &JumpTemplate::Jump_run_F_gravity},
     {&JumpTemplate::Jump_run_B_velocity, &JumpTemplate::Jump_run_B_start_angle,
      &JumpTemplate::Jump_run_B_gravity},
     {&JumpTemplate::Jump_run_LR_velocity, &JumpTemplate::Jump_run_LR_start_angle,
      &JumpTemplate::Jump_run_LR_gravity}},
};

// The take-off animation kind per direction kind; flight and landing follow it (+1, +2).
// Left and the left diagonals jump left, right and the right diagonals right.
constexpr int32_t kTakeoffKind[2][9] = {
    {22, 25, 28, 31, 34, 31, 34, 31, 34},
    {22, 37, 40, 43, 46, 43, 46, 43, 46},
};

// The take-off animation plays once and keeps a channel that already plays it.
constexpr uint32_t kJumpAnimationFlags = 2;
// The jump counts as landed this long after the take-off frame.
constexpr double kLandingDelaySeconds = 0.2;
constexpr int32_t kJumpNoiseKind = 0;

// Each angle in [0, 360); an upside-down heading (third angle 180) is turned upright.
CVector3 TidyJumpRotation(CVector3 r)
{
    if (std::floor(r.z + 0.5f) == 180.0f)
    {
        r.x = std::fmod(r.x + 180.0f, 360.0f);
        r.y = std::fmod(180.0f - r.y, 360.0f);
        while (r.y < 0.0f)
            r.y += 360.0f;
        r.z = std::fmod(r.z + 180.0f, 360.0f);
    }
    for (float* angle : {&r.x, &r.y, &r.z})
    {
        while (*angle < 0.0f)
            *angle += 360.0f;
        while (*angle >= 360.0f)
            *angle -= 360.0f;
    }
    return r;
}

// The 44 bytes of "mvM1".
template <typename Io, typename Jump> void VisitJumpRecord(const Io& io, Jump& j)
{
    io.Byte(0, j.reservedJump);
    io.Byte(1, j.paramsPending);
    io.Time(8, j.takeoffTime);
    io.Vector(16, j.jumpDirection);
    io.Byte(28, j.ready);
    io.Float(32, j.bodyJumpA);
    io.Float(36, j.bodyJumpB);
    io.Float(40, j.bodyJumpC);
}
} // namespace

CJumpWalkController::CJumpWalkController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
    canLeave = 0;
    locksOnEnter = 1;
    kindMarker = 1;
    // Entering raises only "ChangeMovementController".
    requestCamera = 0;
}

CJumpRunController::CJumpRunController(CBaseCharacterObject* owner)
    : CJumpWalkController(owner, MM_JUMP, "jump_run")
{
    bodyJumpC = 0.5f;
}

void CJumpWalkController::SetJumpParameters(float velocity, float gravity, float startAngle)
{
    gMovementPhysicsState.SetJumpParameters(velocity, gravity, startAngle);
}

float CJumpWalkController::GetMoveSpeed()
{
    const CBaseCharacterTemplate* characterTemplate = owner ? owner->GetCharacterTemplate() : nullptr;
    if (characterTemplate == nullptr)
        return 0.0f;
    return characterTemplate->*kAirSpeed[IsRunningJump() ? 1 : 0][JumpGroupOf(directionKind)];
}

void CJumpWalkController::Reset()
{
    CMovementController::Reset();
    phase = 0;
    ready = 1;
    jumpDirection = CVector3(0.0f, 0.0f, 0.0f);
}

float CJumpWalkController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    const int32_t direction = directionKind >= 0 && directionKind <= 8 ? directionKind : 0;
    // Phase 0 starts the take-off, 1 the flight, 2 the landing.
    const int32_t stage = phase >= 0 && phase <= 2 ? phase : 0;
    animationId = kTakeoffKind[IsRunningJump() ? 1 : 0][direction] + stage;
    return owner->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, animationId, kJumpAnimationFlags,
                                    gNoneNameId, -1, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
}

bool CJumpWalkController::HandleInput(int32_t flags)
{
    UpdateDirection(flags);
    if (owner == nullptr)
        return true;
    const CGameTime now = gGlobalTimer.GetGameTime();
    // The idle-aim end and the noise raise script events whose handlers may delete the
    // character, and this controller with it.
    const CControllerWatch watch(*this);
    const auto gone = [&] { return !watch.Intact(); };

    if (phase == 0 && ready != 0)
    {
        StopIdleTargeting(true, true);
        if (gone())
            return true;
        canLeave = 0;
        ready = 0;
        paramsPending = 1;
        const float length = UpdateAnimation();
        phaseStart = now;
        phaseEnd = now + length;
        takeoffTime = now + GetAnimationEventTime("!JUMP", animationId);
        phase = 1;
    }
    if (phase == 1 && ready == 0 && now >= phaseEnd)
    {
        const float length = UpdateAnimation();
        phaseStart = now;
        phase = 2;
        phaseEnd = now + length;
        const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate();
        const float range = characterTemplate != nullptr ? characterTemplate->Jump_noise_range : 0.0f;
        owner->GenerateNoise(kJumpNoiseKind, owner->GetWorldPosition(), range * noiseMultiplier, false);
        if (gone())
            return true;
    }
    const CBaseCharacterObject* stateOwner = gMovementPhysicsState.owner;
    if (phase == 2 && ready == 0 && now >= phaseEnd && gMovementPhysicsState.jumpLanded == 1.0f &&
        stateOwner != nullptr && stateOwner->IsOnGround())
    {
        const float length = UpdateAnimation();
        phaseStart = now;
        phase = 0;
        phaseEnd = now + length;
    }
    if (phase == 0 && ready == 0 && now >= phaseEnd)
    {
        ready = 1;
        paramsPending = 1;
        canLeave = 1;
        gMovementPhysicsState.jumpVelocity = CVector3(0.0f, 0.0f, 0.0f);
        ReturnToBasicMovement();
    }
    return true;
}

void CJumpWalkController::Move(const CVector3& desired)
{
    (void)desired;
    if (owner == nullptr)
        return;
    CVector3 direction;
    GetInputDirection(direction, -1);
    const CGameTime now = gGlobalTimer.GetGameTime();

    if (phase == 1 && ready == 0 && now >= takeoffTime && paramsPending != 0)
    {
        // The take-off frame, once per jump.
        jumpDirection = direction;
        if (const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate())
        {
            const TakeoffValues& values = kTakeoff[IsRunningJump() ? 1 : 0][JumpGroupOf(directionKind)];
            gMovementPhysicsState.jumpAngleFromVertical = 90.0f - characterTemplate->*values.startAngle;
            gMovementPhysicsState.jumpVelocityScalar = characterTemplate->*values.velocity;
            gMovementPhysicsState.jumpGravity = characterTemplate->*values.gravity;
        }
        gMovementPhysicsState.BeginJump(direction);
        paramsPending = 0;
        // The handler may delete the character, and this controller with it.
        const CControllerWatch watch(*this);
        gLua.PlayWithNumber(owner, IsRunningJump() ? "GetJumpRunParameters" : "GetJumpParameters",
                            static_cast<float>(directionKind));
        if (!watch.Intact())
            return;
    }

    CVector3 rotation;
    owner->GetRotationCopy(rotation);
    gMovementPhysicsState.SetBodyRotation(TidyJumpRotation(rotation));

    if (directionKind == 0)
        gMovementPhysicsState.jumpVelocity = direction * GetMoveSpeed();
    if (gMovementPhysicsState.jumpLanded == 0.0f &&
        now.TimeDifference(gMovementPhysicsState.jumpStart) > kLandingDelaySeconds)
        gMovementPhysicsState.jumpLanded = 1.0f;
    // After the take-off the body would be asked to jump along the launch vector; the
    // physics body has no jump of its own, so the take-off frame above is all it gets.
}

void CJumpWalkController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kJumpRecordSize>("mvM1", *this,
                                   [](const auto& io, auto& jump) { VisitJumpRecord(io, jump); });
}
