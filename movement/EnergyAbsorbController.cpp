// The energy absorb: a frame around a scripted effect. Entering raises
// "OnEnergyAbsorbeBegin"; the first input frame raises "OnEnergyAbsorbeEndStartPhase" and
// switches straight back to the previous controller, and leaving raises
// "OnEnergyAbsorbeEnd". The scripts do the effect in these handlers.
#include "movement/MovementKinds.h"

#include "movement/SpecialMovementSupport.h"
#include "script/LuaSystem.h"

namespace energyabsorbcontroller
{
constexpr const char* kStartAnimation = "EnergyAbsorbeStart";
constexpr uint32_t kStartFlags = 0x100;
constexpr uint32_t kMoveFlags = 3;
// Run animation kinds by direction kind 1..8.
constexpr int32_t kRunKinds[9] = {0, 9, 10, 11, 12, 13, 14, 15, 16};
} // namespace energyabsorbcontroller

CEnergyAbsorbeController::CEnergyAbsorbeController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_ENERGYABSORBE, "EnergyAbsorbe")
{
    fasterId = 0;
    slowerId = 0;
    locksOnEnter = 0;
    CEnergyAbsorbeController::Reset();
}

void CEnergyAbsorbeController::Reset()
{
    CMovementController::Reset();
    canLeave = 1;
    speedFactor = 1.5f;
    phase = 0;
    phaseEnd = CGameTime::ZERO;
}

void CEnergyAbsorbeController::OnEnter()
{
    if (owner != nullptr)
        gLua.Play(owner, "OnEnergyAbsorbeBegin");
}

void CEnergyAbsorbeController::OnLeave()
{
    if (owner != nullptr)
        gLua.Play(owner, "OnEnergyAbsorbeEnd");
}

bool CEnergyAbsorbeController::HandleInput(int32_t flags)
{
    (void)flags;
    if (owner == nullptr)
        return true;
    gMovementPhysicsState.SetCollisionMode(2, -1.0f, -1.0f);
    if (phase != 0)
        return true;
    const CControllerWatch watch(*this);
    gLua.Play(owner, "OnEnergyAbsorbeEndStartPhase");
    if (!watch.StillCurrent())
        return true;
    // Without a controller to go back to (entered before any other was current) the basic
    // movement takes over, so that the start phase does not repeat every frame.
    if (ChangeMovementController(previousId, true) == nullptr && watch.StillCurrent())
        ReturnToBasicMovement();
    return true;
}

float CEnergyAbsorbeController::UpdateAnimation()
{
    using namespace energyabsorbcontroller;
    if (owner == nullptr)
        return 0.0f;
    if (phase == 0)
    {
        animationId = owner->FindAnimationByName(kStartAnimation, false);
        owner->ChannelAnimKind[0] = -1;
        owner->ChannelAnimKind[1] = -1;
        if (animationId < 0)
            return 0.0f;
        return owner->StartAnimationBySlot(animationId, specialmovement::Now(), kStartFlags, gNoneNameId,
                                           CBaseCharacterObject::kLowerBodyMask, 0, 1.0f, 0.0f, -1.0f, -1.0f);
    }
    if (phase == 1 || phase == 2)
    {
        const int32_t direction = directionKind >= 1 && directionKind <= 8 ? directionKind : 0;
        animationId = direction == 0 ? GetIdleAnimationId() : kRunKinds[direction];
        const float length =
            PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, animationId, kMoveFlags);
        UpdateIdleTargeting();
        return length;
    }
    return 0.0f;
}
