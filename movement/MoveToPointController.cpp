// The walk to a point: set up with the player's input locked, the character turned towards
// the point each frame while it still gets anywhere, then the script function told whether
// the point was reached and the switch to the follow-up controller.
#include "movement/MovementKinds.h"

#include "characters/PlayerInputHost.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/Camera.h"
#include "script/LuaSystem.h"

#include <cmath>
#include <string>

namespace movetopointcontroller
{
// Closer than this (horizontally) the point counts as reached.
constexpr float kArrivalDistance = 3.0f;
// The player counts as moving above this squared horizontal speed; slower for this long, or
// walking for this long in all, ends the walk.
constexpr float kFastSquared = 40.0f;
constexpr double kStuckSeconds = 0.25;
constexpr double kLongestWalkSeconds = 5.0;
constexpr float kTurnTolerance = 0.01f;
constexpr float kStartDistance = 5000.0f;
// The gaits' forward animation kinds.
constexpr int32_t kRunForward = 9;
constexpr int32_t kWalkForward = 1;
constexpr int32_t kSneakForward = 73;
// Looped, and left alone on a channel that already plays it (the walk asks every frame).
constexpr uint32_t kWalkPlayFlags = 0x1 | 0x2;

float HorizontalDistance(const CVector3& a, const CVector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The 56 bytes of "mvM1". The callback's slot (offset 4) is written as zero and skipped when
// read: the name is not saved.
template <typename Io, typename Mover> void VisitMoveToPointRecord(const Io& io, Mover& m)
{
    io.Int(0, m.mtpReserved0);
    io.Byte(8, m.pending);
    io.Float(12, m.distance);
    io.Vector(16, m.target);
    io.Vector(28, m.direction);
    io.Time(40, m.stuckSince);
    io.Time(48, m.walkStart);
}
} // namespace movetopointcontroller

CMoveToPointController::CMoveToPointController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_TOPOINT, "movetopoint")
{
    canLeave = 0;
    CMoveToPointController::Reset();
}

CMoveToPointController::~CMoveToPointController()
{
    if (inputLockHeld != 0)
        playerinput::SetPlayerInputLocked(false);
}

void CMoveToPointController::Reset()
{
    CMovementController::Reset();
    // A walk cut short (a forced switch, a block) must not leave the player's input locked.
    if (inputLockHeld != 0)
    {
        inputLockHeld = 0;
        playerinput::SetPlayerInputLocked(false);
    }
    arrivalCallback.clear();
    pending = 1;
    phase = 0;
    distance = movetopointcontroller::kStartDistance;
    if (owner != nullptr)
        target = owner->GetWorldPosition();
    scriptObject.Detach();
    mtpReserved2 = 0;
}

void CMoveToPointController::OnLeave()
{
    if (inputLockHeld != 0)
    {
        inputLockHeld = 0;
        playerinput::SetPlayerInputLocked(false);
    }
}

void CMoveToPointController::SetTarget(const CVector3& point, int32_t mode)
{
    target = point;
    modeId = mode;
}

void CMoveToPointController::SetArrivalCallback(const char* function)
{
    arrivalCallback = function != nullptr ? function : "";
}

float CMoveToPointController::GetMoveSpeed()
{
    return owner != nullptr ? owner->LowerBodyAnimSpeed : 0.0f;
}

float CMoveToPointController::UpdateAnimation()
{
    switch (modeId)
    {
    case MM_RUN:
        animationId = movetopointcontroller::kRunForward;
        break;
    case MM_WALK:
        animationId = movetopointcontroller::kWalkForward;
        break;
    case MM_SNEAK:
    case MM_SNEAK_TUNEL:
        animationId = movetopointcontroller::kSneakForward;
        break;
    default:
        break;
    }
    return specialmovement::PlayKind(owner, CBaseCharacterObject::kLowerBodyMask, animationId,
                                     movetopointcontroller::kWalkPlayFlags);
}

bool CMoveToPointController::IsStillMoving()
{
    const CGameTime now = specialmovement::Now();
    const CVector3& velocity = gMovementPhysicsState.reserved228[0];
    const bool fast = velocity.x * velocity.x + velocity.z * velocity.z > movetopointcontroller::kFastSquared;
    bool moving;
    if (fast || stuckSince == CGameTime::ZERO)
    {
        stuckSince = now;
        moving = true;
    }
    else
        moving = now.TimeDifference(stuckSince) < movetopointcontroller::kStuckSeconds;
    return moving && now.TimeDifference(walkStart) <= movetopointcontroller::kLongestWalkSeconds;
}

bool CMoveToPointController::HandleInput(int32_t flags)
{
    (void)flags;
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    UpdateAnimation();

    if (phase == 0 && pending != 0)
    {
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        walkStart = specialmovement::Now();
        // A slow interval of an earlier walk does not count against this one.
        stuckSince = CGameTime::ZERO;
        direction = target - character->GetWorldPosition();
        direction.normalize();
        pending = 0;
        phase = 1;
        inputLockHeld = 1;
        playerinput::SetPlayerInputLocked(true);
    }

    if (phase == 1)
    {
        distance = movetopointcontroller::HorizontalDistance(character->GetWorldPosition(), target);
        if (distance < movetopointcontroller::kArrivalDistance)
            phase = 2;
        else
        {
            direction = target - character->GetWorldPosition();
            direction.normalize();
        }
    }

    if (phase == 2)
    {
        inputLockHeld = 0;
        playerinput::SetPlayerInputLocked(false);
        distance = movetopointcontroller::HorizontalDistance(character->GetWorldPosition(), target);
        const bool reached = distance < movetopointcontroller::kArrivalDistance;
        const std::string callback = arrivalCallback;
        if (!callback.empty())
        {
            gLua.PlayWithNumber(character, callback.c_str(), reached ? 1.0f : 0.0f);
            if (!watch.Intact())
                return true;
        }
        // The function may have moved the character on already.
        if (watch.StillCurrent())
        {
            const int32_t next = reached ? arrivedId : modeId;
            if (ChangeMovementController(next, true) == nullptr && watch.StillCurrent())
            {
                // Staying would set the walk up again every frame with the input locked and
                // unlocked in turn (no character has the tunnel follow-ups 14 and 15).
                ConsolePrint(COLOR_YELLOW, "%s: movement controller %d refused after the walk to a point",
                             character->Name, next);
                ReturnToBasicMovement();
            }
            if (!watch.Intact())
                return true;
        }
        Reset();
    }
    return true;
}

void CMoveToPointController::Move(const CVector3& desired)
{
    (void)desired;
    if (owner == nullptr || phase != 1)
        return;
    if (!IsStillMoving())
    {
        phase = 2;
        return;
    }
    owner->RotateTowardsVector(direction, movetopointcontroller::kTurnTolerance, false, -1.0f);
    if (gCurrentCamera != nullptr)
    {
        float heading = specialmovement::OwnerYaw(owner) - 180.0f;
        if (heading < 0.0f)
            heading += 360.0f;
        gCurrentCamera->camRotation.y = heading;
    }
}

void CMoveToPointController::Serialize()
{
    CMovementController::Serialize();
    const bool read = ProcessRecord<kRecordSize>(
        "mvM1", *this,
        [](const auto& io, auto& mover) { movetopointcontroller::VisitMoveToPointRecord(io, mover); });
    if (read && gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
    {
        // The function's name is not saved: a loaded walk tells nobody when it ends. A walk
        // under way holds the input lock the game control saved with itself.
        arrivalCallback.clear();
        inputLockHeld = phase >= 1 && pending == 0 ? 1 : 0;
    }
    ProcessRecord<4>("mmod", *this, [](const auto& io, auto& mover) { io.Int(0, mover.modeId); });
    ProcessRecord<4>("nmod", *this, [](const auto& io, auto& mover) { io.Int(0, mover.arrivedId); });
    gChunkSaver.SerializeObjectHandle("$sch", scriptObject);
}
