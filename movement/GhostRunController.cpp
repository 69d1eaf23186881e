// The ghost run (id 19): a fast run in eight directions at the owner's speed times a
// factor the scripts may tune ("GhostRunSpeedMult"), with the run's noise, its own
// collision mode and only "megahit" or "free" for the weapon keys.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <cmath>

namespace
{
constexpr float kDefaultGhostRunSpeedMult = 1.5f;
constexpr int32_t kGhostRunCollisionMode = 2;
// Noise is made only while one of these keys is held, so standing in this movement is silent.
constexpr int32_t kGhostRunDirectionKeys =
    MOVEMENT_INPUT_FORWARD | MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_LEFT | MOVEMENT_INPUT_RIGHT;
constexpr int32_t kGhostRunNoiseKind = 0;
// "Run-F" .. "Run-BR" in direction-kind order.
constexpr int32_t kGhostRunForwardKind = 9;
constexpr uint32_t kGhostRunAnimationFlags = 3;
} // namespace

CGhostRunController::CGhostRunController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_GHOSTRUN, "ghostrun")
{
    canLeave = 1;
    locksOnEnter = 0;
    fasterId = 0;
    slowerId = 0;
    requestCamera = 1;
}

// An animation speed of 4 with the default factor gives 6.
float CGhostRunController::GetMoveSpeed()
{
    return owner != nullptr ? owner->LowerBodyAnimSpeed * speedMultiplier : 0.0f;
}

// The script comes first and may end this controller; the inventory is then not blocked. OnLeave
// lifts the block.
void CGhostRunController::OnEnter()
{
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    gLua.Play(owner, "OnGhostRunBegin");
    if (!watch.Intact())
        return;
    StopIdleTargeting(true, true);
    if (!watch.Intact())
        return;
    BlockInventory(true);
}

void CGhostRunController::OnLeave()
{
    if (owner == nullptr)
        return;
    const CControllerWatch watch(*this);
    gLua.Play(owner, "OnGhostRunEnd");
    if (!watch.Intact())
        return;
    BlockInventory(false);
}

// Drops a factor tuned by script; UpdateAnimation fetches it again on its next call.
void CGhostRunController::Reset()
{
    CMovementController::Reset();
    canLeave = 1;
    speedMultiplier = kDefaultGhostRunSpeedMult;
}

// The base class handles the input before UpdateAnimation, which reads directionKind. The result
// is true on each path, including an early end by a script.
bool CGhostRunController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    const auto gone = [&] { return !watch.Intact(); };

    gMovementPhysicsState.SetCollisionMode(kGhostRunCollisionMode, -1.0f, -1.0f);
    gLua.Play(character, "GhostRunPlayMovement");
    if (gone())
        return true;
    if ((flags & kGhostRunDirectionKeys) != 0)
    {
        const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
        // Without a template the range is 0; otherwise the noise multiplier scales the template's
        // range.
        const float range = characterTemplate != nullptr ? characterTemplate->Run_noise_range : 0.0f;
        character->GenerateNoise(kGhostRunNoiseKind, character->GetWorldPosition(), range * noiseMultiplier,
                                 false);
        if (gone())
            return true;
    }
    CMovementController::HandleInput(flags);
    if (gone())
        return true;
    UpdateAnimation();
    return true;
}

float CGhostRunController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    // Direction kinds start at 1, hence the -1: kind 1 gives 9, kind 3 gives 11 and kind 8 gives
    // 16. Other values play the idle animation.
    animationId = directionKind >= 1 && directionKind <= 8 ? kGhostRunForwardKind + directionKind - 1
                                                           : GetIdleAnimationId();
    // Asked on each call, so a script can change the speed during the run. A missing or non-finite
    // value leaves the last good factor in place.
    float multiplier = speedMultiplier;
    if (gLua.GetObjectNumber(owner, "GhostRunSpeedMult", multiplier) && std::isfinite(multiplier))
        speedMultiplier = multiplier;
    return PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, animationId, kGhostRunAnimationFlags);
}

// The action key asks for the megahit; whatever other key arrives gives the free mode.
void CGhostRunController::SelectGhostRunWeaponAction(int32_t key)
{
    ChangeWeaponAction(key == ACTION_ACTION ? AM_MEGAHIT : AM_FREE, false);
}
