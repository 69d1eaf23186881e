// The jump off a fence (id 24): "Fence-Jump-Out" with the body pushed away from the fence
// in the animation's second half, the heading turned towards the camera's from the
// "!START" event on, then the fall, which returns to the controller used before the fence.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/Camera.h"
#include "scene/ManagerBindings.h"

#include <algorithm>

namespace
{
constexpr int32_t kFenceJumpOutKind = 218;
constexpr float kFenceJumpPushAway = 5.0f;
constexpr float kFenceJumpWeaponFadeSeconds = 0.2f;
constexpr uint32_t kFenceJumpAllTypes = 0xFFFFFFFFu;

// The heading the player's camera looks along (degrees); 0 without a camera.
float FenceJumpCameraHeading()
{
    if (gCurrentCamera == nullptr)
        return 0.0f;
    Vector rotation;
    gCurrentCamera->GetCamRotation(rotation);
    return rotation.y;
}
} // namespace

CFenceJumpController::CFenceJumpController(CBaseCharacterObject* owner)
    : CLadderJumpController(owner, MM_FENCE_JUMP, "fence_jump")
{
    fasterId = 0;
    slowerId = 0;
}

void CFenceJumpController::Reset()
{
    CLadderJumpController::Reset();
    heading = 0.0f;
}

float CFenceJumpController::UpdateAnimation()
{
    animationId = kFenceJumpOutKind;
    return PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, kFenceJumpOutKind, 0);
}

void CFenceJumpController::Move(const CVector3& desired)
{
    CLadderJumpController::Move(desired);
    const CGameTime now = specialmovement::Now();
    // From the "!START" event (t = 1) to the end of the jump (t = 0) the heading goes over
    // to the camera's.
    const double span = phaseEnd.TimeDifference(startEventTime);
    float t = now < phaseEnd ? 1.0f : 0.0f;
    if (span > 0.0)
        t = std::clamp(static_cast<float>(phaseEnd.TimeDifference(now) / span), 0.0f, 1.0f);
    heading = interpolateRotation(FenceJumpCameraHeading(), heading, t);
    gMovementPhysicsState.SetBodyRotation(CVector3(0.0f, heading, 0.0f));
}

bool CFenceJumpController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    CBaseCharacterObject* character = owner;
    if (phase == 0 && ready != 0)
        heading = specialmovement::OwnerYaw(character);
    CMovementController::HandleInput(flags);

    if (phase == 0 && ready != 0)
    {
        float length = 0.0f;
        float start = 0.0f;
        if (!StartJumpOut(kFenceJumpOutKind, length, start))
            return true;
        // Away from the fence during the second half (the ground offset of the shared
        // movement state is 0).
        const CVector3 target =
            character->GetWorldPosition() - character->GetGlobalDirVector() * kFenceJumpPushAway;
        gMovementPhysicsState.BeginTimedMove(target, phaseStart + length * 0.5f, length * 0.5f);
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kFenceJumpWeaponFadeSeconds, 0.0f, 0, kFenceJumpAllTypes);
    }

    if (phase == 2 && ready == 0)
    {
        // The fence copied its own previous controller into this one: the fall returns there.
        LeaveIntoFall("Fence_jump_out_idle", "Fence_jump_out_end");
    }
    return true;
}

void CFenceJumpController::Serialize()
{
    CLadderJumpController::Serialize();
    ProcessRecord<kFenceRecordSize>(
        "mvM1", *this,
        [](const auto& io, auto& jump)
        {
            io.Int(0, jump.fenceReserved);
            io.Float(4, jump.heading);
        },
        "fence jump controller");
}
