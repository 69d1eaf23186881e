// The movement controller kinds: their base values and what the character hands them.
#include "movement/MovementKinds.h"

#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "script/LuaSystem.h"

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

