// The two "block" kinds: id 11 stands the character still, id 12 freezes the player for
// the scripts (PlayerBlock / PlayerUnBlock) and remembers where to return to. Only a
// forced switch leaves either; a locked player block refuses even that.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "movement/MovementRecord.h"

namespace
{
// Leaves a block: unlocked and leavable, a forced switch to the follow-up, then the block
// is reset unless the switch's handlers deleted it with its character.
void LeaveBlock(CMovementController& block, int32_t followId)
{
    block.canLeave = 1;
    block.switchLocked = 0;
    if (block.owner == nullptr)
        return;
    const CControllerWatch watch(block);
    block.ChangeMovementController(followId, true);
    if (!watch.Intact())
        return;
    block.Reset();
}
} // namespace

// ---- Id 11 ------------------------------------------------------------------------------

CBlockController::CBlockController(CBaseCharacterObject* owner) : CMovementController(owner, MM_NULL, "block")
{
    canLeave = 0;
}

void CBlockController::Reset()
{
    CMovementController::Reset();
    canLeave = 0;
    followId = MM_WALK;
}

bool CBlockController::HandleInput(int32_t flags)
{
    UpdateDirection(flags);
    return true;
}

void CBlockController::Unblock()
{
    LeaveBlock(*this, followId);
}

// ---- Id 12 ------------------------------------------------------------------------------

CPlayerBlockController::CPlayerBlockController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_BLOCK, "block")
{
    canLeave = 0;
    fasterId = 0;
    slowerId = 0;
}

void CPlayerBlockController::Reset()
{
    CMovementController::Reset();
    canLeave = 0;
    fasterId = 0;
    slowerId = 0;
    followId = MM_WALK;
    freeLook = 0;
}

bool CPlayerBlockController::HandleInput(int32_t flags)
{
    UpdateDirection(flags);
    return true;
}

void CPlayerBlockController::Move(const CVector3& desired)
{
    (void)desired;
    if (freeLook != 0)
        gMovementPhysicsState.ReleaseBody();
    else
        gMovementPhysicsState.MoveHeldByOffset(CVector3(0.0f, 0.0f, 0.0f), false, true);
    // The body faces where the character faces.
    if (owner != nullptr)
    {
        CVector3 rotation;
        owner->GetRotationCopy(rotation);
        gMovementPhysicsState.SetBodyRotation(rotation);
    }
}

void CPlayerBlockController::Lock(int32_t returnId)
{
    followId = returnId != 0 ? returnId : MM_WALK;
    switchLocked = 1;
}

void CPlayerBlockController::Unblock()
{
    LeaveBlock(*this, followId);
}

void CPlayerBlockController::OnSwitchRefused(int32_t requestedId)
{
    followId = requestedId;
}

void CPlayerBlockController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<1>("blck", *this, [](const auto& io, auto& block) { io.Byte(0, block.freeLook); });
}
