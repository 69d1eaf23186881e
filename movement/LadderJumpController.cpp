// The ladder jump: "Ladder-Jump-Out" with the body pushed back from the ladder during the
// animation's lead-in, then the hand-over to the fall, which returns to the controller used
// before the ladder.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"

namespace ladderjumpcontroller
{
constexpr int32_t kJumpOutKind = 98;
// The body goes this far back from the ladder during the lead-in.
constexpr float kPushBack = 2.0f;
constexpr float kUnitsPerTile = 5.0f;
constexpr float kWeaponFadeSeconds = 0.2f;
// The collision mode of the fall off the ladder.
constexpr int32_t kFallCollisionMode = 5;

// The 32 bytes of "mvM1".
template <typename Io, typename Jump> void VisitLadderJumpRecord(const Io& io, Jump& j)
{
    io.Int(0, j.jumpReserved0);
    io.Int(4, j.jumpReserved4);
    io.Byte(8, j.ready);
    io.Time(16, j.startEventTime);
    io.Time(24, j.stopEventTime);
}
} // namespace ladderjumpcontroller

CLadderJumpController::CLadderJumpController(CBaseCharacterObject* owner)
    : CLadderJumpController(owner, MM_CLIMB_JUMP, "ladder_jump")
{
}

CLadderJumpController::CLadderJumpController(CBaseCharacterObject* owner, int32_t kindId,
                                             const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
    canLeave = 0;
    locksOnEnter = 1;
    kindMarker = 1;
    requestCamera = 1;
}

void CLadderJumpController::Reset()
{
    CMovementController::Reset();
    phase = 0;
    canLeave = 1;
    ready = 1;
}

float CLadderJumpController::UpdateAnimation()
{
    animationId = ladderjumpcontroller::kJumpOutKind;
    return specialmovement::PlayKind(owner, CBaseCharacterObject::kLowerBodyMask, animationId, 0);
}

void CLadderJumpController::Move(const CVector3& desired)
{
    (void)desired;
    const CGameTime now = specialmovement::Now();
    // The lead-in ends at the "!START" event (the character has nothing to do then); the
    // jump is over with the animation.
    if (now >= startEventTime && now >= phaseEnd && phase == 1)
        phase = 2;
}

bool CLadderJumpController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    CBaseCharacterObject* character = owner;
    UpdateDirection(flags);

    if (phase == 0 && ready != 0)
    {
        float length = 0.0f;
        float start = 0.0f;
        if (!StartJumpOut(ladderjumpcontroller::kJumpOutKind, length, start))
            return true;
        // Back from the ladder and up by half the body's height, until the lead-in ends.
        CVector3 target =
            character->GetWorldPosition() - character->GetGlobalDirVector() * ladderjumpcontroller::kPushBack;
        target.y += ladderjumpcontroller::kUnitsPerTile * character->CollisionHeightTiles * 0.5f;
        gMovementPhysicsState.BeginTimedMove(target, phaseStart, start);
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(ladderjumpcontroller::kWeaponFadeSeconds, 0.0f, 0, 0xFFFFFFFFu);
    }

    if (phase == 2 && ready == 0)
    {
        gMovementPhysicsState.SetCollisionMode(ladderjumpcontroller::kFallCollisionMode, -1.0f, -1.0f);
        // The fall plays the jump's falling animations and returns where the ladder would
        // have: its basic kind, else sneak.
        LeaveIntoFall("Ladder_Jump_Out_idle", "Ladder_Jump_Out_end");
    }
    return true;
}

bool CLadderJumpController::StartJumpOut(int32_t animationKind, float& length, float& startOffset)
{
    const CControllerWatch watch(*this);
    BlockInventory(true);
    if (!watch.Intact())
        return false;
    StopIdleTargeting(true, true);
    if (!watch.Intact())
        return false;
    canLeave = 0;
    ready = 0;
    length = UpdateAnimation();
    const CGameTime now = specialmovement::Now();
    phaseStart = now;
    phaseEnd = now + length;
    startOffset = GetAnimationEventTime("!START", animationKind);
    startEventTime = phaseStart + startOffset;
    stopEventTime = phaseStart + GetAnimationEventTime("!STOP", animationKind);
    phase = 1;
    return true;
}

void CLadderJumpController::LeaveIntoFall(const char* loopName, const char* endName)
{
    const CControllerWatch watch(*this);
    owner->MotionFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kOnGround);
    BlockInventory(false);
    if (!watch.Intact())
        return;
    EnterFall(loopName, endName);
    if (!watch.Intact())
        return;
    Reset();
}

void CLadderJumpController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>("mvM1", *this,
                               [](const auto& io, auto& jump)
                               { ladderjumpcontroller::VisitLadderJumpRecord(io, jump); });
}
