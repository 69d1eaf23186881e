// The target-selection kind: the player keeps walking or running while the scripts take
// target points; the controller raises the selection's events and keeps the legs moving.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "movement/MovementRecord.h"
#include "scene/LOSData.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <cmath>

namespace
{
// How long the end of a selection lasts before the next frame may leave.
constexpr float kSelectEndSeconds = 0.1f;
// How far a picked point may lie when the character names no distance.
constexpr float kDefaultSelectDistance = 500.0f;
// The first walking and running kinds ("Walk-F", "Run-F"); the directions follow in order.
constexpr int32_t kWalkKindBefore = 0;
constexpr int32_t kRunKindBefore = 8;
constexpr uint32_t kSelectMoveFlags = 3;

// The 8 bytes of "mvM1".
template <typename Io, typename Controller> void VisitSelectRecord(const Io& io, Controller& c)
{
    io.Int(0, c.reserved);
    io.Int(4, c.selectState);
}
} // namespace

CSelectTargetController::CSelectTargetController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SELECTARGET, "SelectTarget")
{
    CSelectTargetController::Reset();
}

float CSelectTargetController::GetMoveSpeed()
{
    return owner != nullptr ? owner->LowerBodyAnimSpeed : 0.0f;
}

void CSelectTargetController::Reset()
{
    CMovementController::Reset();
    selectState = kNotStarted;
    phaseEnd = CGameTime::ZERO;
}

bool CSelectTargetController::HandleInput(int32_t flags)
{
    CMovementController::HandleInput(flags);
    if (owner == nullptr)
        return true;
    // The events may delete the character (and this controller with it) or switch away:
    // after each one the step goes on only while this is still the current controller.
    CBaseCharacterObject* character = owner;
    const CControllerWatch watch(*this);
    const auto stillCurrent = [&] { return watch.StillCurrent(); };
    const CGameTime now = gGlobalTimer.GetGameTime();
    switch (selectState)
    {
    case kNotStarted:
        gLua.Play(character, "SelectTarget_Initialize");
        if (!stillCurrent())
            return true;
        UpdateAnimation();
        selectState = kInitialising;
        phaseEnd = now;
        break;
    case kInitialising:
        if (now > phaseEnd)
            selectState = kStartWalking;
        break;
    case kStartWalking:
        phaseEnd = now + UpdateAnimation();
        selectState = kSelecting;
        break;
    case kSelecting:
        break;
    case kEndRequested:
        UpdateAnimation();
        selectState = kEnding;
        phaseEnd = now + kSelectEndSeconds;
        gLua.Play(character, "SelectTarget_EndSelectPoint");
        if (!stillCurrent())
            return true;
        break;
    case kEnding:
        // Without waiting for the end time: the frame after the end leaves.
        gLua.Play(character, "SelectTarget_Deinitialize");
        if (stillCurrent())
            ReturnToBasicMovement();
        return true;
    default:
        break;
    }
    // The legs follow the input every frame.
    UpdateAnimation();
    return true;
}

float CSelectTargetController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    if (directionKind >= 1 && directionKind <= 8)
        animationId = (previousId == MM_RUN ? kRunKindBefore : kWalkKindBefore) + directionKind;
    else
        animationId = GetIdleAnimationId();
    return PlayActionAnimation(CBaseCharacterObject::kLowerBodyMask, animationId, kSelectMoveFlags);
}

void CSelectTargetController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>("mvM1", *this,
                               [](const auto& io, auto& controller) { VisitSelectRecord(io, controller); });
}

void CSelectTargetController::SelectTargetAction(int32_t action)
{
    if (action == 1 && owner != nullptr)
        gLua.Play(owner, "SelectTarget_SelectTargetPoint");
    else if (action == 2)
        EndSelection();
}

void CSelectTargetController::EndSelection()
{
    UpdateAnimation();
    selectState = kEnding;
    phaseEnd = gGlobalTimer.GetGameTime() + kSelectEndSeconds;
    if (owner != nullptr)
        gLua.Play(owner, "SelectTarget_EndSelectPoint");
}

bool CSelectTargetController::PickTargetPoint(CVector3& point)
{
    if (owner == nullptr)
        return false;
    CVector3 nearPoint;
    CVector3 farPoint;
    if (!playertargetter::GetCursorRay(0.0f, 0.0f, nearPoint, farPoint))
        return false;
    CVector3 direction = farPoint - nearPoint;
    const float length = direction.length();
    if (!(length > 1e-6f))
        return false;
    direction = direction * (1.0f / length);
    float reach = kDefaultSelectDistance;
    gLua.GetObjectNumber(owner, "SelectTargetMaxDistance", reach);
    LOSData hit;
    gPhysicsWorld.TestLOS(hit, nearPoint, nearPoint + direction * reach, 0, owner, nullptr);
    if (hit.Type == 0)
        return false;
    point = hit.Point;
    return true;
}
