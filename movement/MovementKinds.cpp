// The movement controller kinds: their base values and what the character hands them.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "script/LuaSystem.h"

namespace
{
// The base values a kind's constructor sets: the speed wheel's neighbours, whether an
// unforced switch may leave it, whether entering locks it and whether entering asks for the
// kind's camera.
struct KindValues
{
    int32_t fasterId = 0;
    int32_t slowerId = 0;
    uint8_t canLeave = 1;
    int32_t locksOnEnter = 0;
    uint8_t requestCamera = 1;
};

void Apply(CMovementController& controller, const KindValues& values)
{
    controller.fasterId = values.fasterId;
    controller.slowerId = values.slowerId;
    controller.canLeave = values.canLeave;
    controller.locksOnEnter = values.locksOnEnter;
    controller.requestCamera = values.requestCamera;
}
} // namespace

CRunController::CRunController(CBaseCharacterObject* owner) : CMovementController(owner, MM_RUN, "run")
{
    Apply(*this, {.slowerId = MM_WALK});
}

CWalkController::CWalkController(CBaseCharacterObject* owner) : CMovementController(owner, MM_WALK, "walk")
{
    Apply(*this, {.fasterId = MM_RUN, .slowerId = MM_SNEAK});
}

CSneakController::CSneakController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SNEAK, "sneak")
{
    Apply(*this, {.fasterId = MM_WALK});
}

CJumpWalkController::CJumpWalkController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
    Apply(*this, {.canLeave = 0, .locksOnEnter = 1, .requestCamera = 0});
}

void CJumpWalkController::SetJumpParameters(float velocity, float gravity, float startAngle)
{
    gMovementPhysicsState.SetJumpParameters(velocity, gravity, startAngle);
}

CWallWalkController::CWallWalkController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_WALL_WALK, "wallwalk")
{
}

void CWallWalkController::SetWallRotation(const CVector3& rotation)
{
    if (owner != nullptr)
    {
        CVector3 current;
        owner->GetRotationCopy(current);
        headingFrom = current.y;
    }
    headingTo = rotation.y;
}

void CWallWalkController::SetWallDistances(float endA, float endB, float nearWall)
{
    cornerDistanceA = endA;
    cornerDistanceB = endB;
    nearDistance = nearWall;
}

void CWallWalkController::LeaveWall(bool force)
{
    if (force)
    {
        ReturnToBasicMovement();
        return;
    }
    phase = 2;
}

int32_t CWallWalkController::GetAttackAnimation(int32_t shot, bool& ok) const
{
    (void)shot;
    ok = false;
    return 0;
}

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

CPlayerBlockController::CPlayerBlockController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_BLOCK, "block")
{
    canLeave = 0;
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

void CPlayerBlockController::Lock(int32_t returnId)
{
    followId = returnId != 0 ? returnId : MM_WALK;
    switchLocked = 1;
}

void CPlayerBlockController::Unblock()
{
    canLeave = 1;
    switchLocked = 0;
    CBaseCharacterObject* character = owner;
    CObjectPointer alive;
    alive.Attach(character);
    ChangeMovementController(followId, true);
    if (alive.GetTarget() == nullptr || character->FindMovementController(MM_BLOCK) != this)
        return;
    Reset();
}

void CPlayerBlockController::OnSwitchRefused(int32_t requestedId)
{
    followId = requestedId;
}

CSilentKillController::CSilentKillController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SILENTKILL, "SilentKill")
{
}

void CSilentKillController::SetVictim(CBaseObject* character, int32_t mode, float value)
{
    Retarget(victim, character);
    killMode = mode;
    killValue = value;
    // Marking the death may end a dialog and run its script: nothing follows it here.
    if (auto* target = dynamic_cast<CBaseCharacterObject*>(character))
        target->SetDead();
}

CLeanController::CLeanController(CBaseCharacterObject* owner) : CMovementController(owner, MM_LEAN, "lean") {}

void CLeanController::SetLeanParams(float offset, float angle, float blendTime)
{
    leanOffset = offset;
    leanAngle = angle;
    cameraBlendTime = blendTime;
}

int32_t CLeanController::GetAttackAnimation(int32_t shot, bool& ok) const
{
    (void)shot;
    ok = false;
    return 0;
}

CTakeHealthController::CTakeHealthController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_TAKEHEALTH, "takehealth")
{
}

void CTakeHealthController::RequestEnd(bool withAnimation)
{
    if (phase >= 2)
        return;
    phase = 2;
    phaseStart = CGameTime::ZERO;
    exitWithAnimation = withAnimation ? 1 : 0;
}

CGhostRunController::CGhostRunController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_GHOSTRUN, "ghostrun")
{
}

CEnergyAbsorbeController::CEnergyAbsorbeController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_ENERGYABSORBE, "EnergyAbsorbe")
{
}

CPlaceObjectController::CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId,
                                               const char* kindName)
    : CMovementController(owner, kindId, kindName)
{
}

CFenceController::CFenceController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_FENCE, "fence")
{
}

void CFenceController::SetTurnAngles(float start, float end)
{
    startHeading = start;
    endHeading = end;
}

void CFenceController::Reset()
{
    CMovementController::Reset();
    forced = 0;
}

CFenceJumpController::CFenceJumpController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_FENCE_JUMP, "fence_jump")
{
}

CTeleportController::CTeleportController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_TELEPORT, "teleport")
{
}

void CTeleportController::StopTeleport()
{
    if (phase != 1 || owner == nullptr)
        return;
    phase = 2;
    phaseEnd = gGlobalTimer.GetGameTime() + UpdateAnimation();
    gLua.Play(owner, "OnStopTeleportObject");
}

CPlayerTeleportController::CPlayerTeleportController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_PLAYERTELEPORT, "PlayerTeleport")
{
}

CSelectTargetController::CSelectTargetController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_SELECTARGET, "SelectTarget")
{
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
    selectState = 5;
    phaseEnd = gGlobalTimer.GetGameTime() + 0.1f;
    if (owner != nullptr)
        gLua.Play(owner, "SelectTarget_EndSelectPoint");
}

CPipesController::CPipesController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_PIPES, "Pipes")
{
}

CFallController::CFallController(CBaseCharacterObject* owner) : CMovementController(owner, MM_FALL, "Fall") {}
