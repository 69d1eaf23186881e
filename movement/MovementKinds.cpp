// The movement controller kinds: their base values and what the character hands them.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "script/LuaSystem.h"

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

CEnergyAbsorbeController::CEnergyAbsorbeController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_ENERGYABSORBE, "EnergyAbsorbe")
{
}

CPlaceObjectController::CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId,
                                               const char* kindName)
    : CMovementController(owner, kindId, kindName)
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

