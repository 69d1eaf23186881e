// NPC actions: waiting, animation blockers, attacks with accuracy-dependent spread, drawing,
// reloading, simple and directional movement animations and aligning to spots.
#include "characters/BaseCharacterObject.h"

#include <cfloat>

void CBaseCharacterObject::SetNPCAction(int32_t action, float duration)
{
    NPCAction = action;
    NPCActionDuration = duration;
}

bool CBaseCharacterObject::NPCDrawWeapon(CWeaponObject*, const char*)
{
    return false;
}

bool CBaseCharacterObject::NPCReload(const char*, bool)
{
    return false;
}

void CBaseCharacterObject::UpdateNPCAction() {}
void CBaseCharacterObject::BreakNPCAction() {}
void CBaseCharacterObject::NPCWait(float) {}
void CBaseCharacterObject::StartAnimationBlocker(float) {}

bool CBaseCharacterObject::ReadyToAttack() const
{
    return false;
}

bool CBaseCharacterObject::ReadyForNewAction() const
{
    return false;
}

void CBaseCharacterObject::NPCDie() {}
void CBaseCharacterObject::AimAtPoint(const CVector3&, bool, float, float) {}
void CBaseCharacterObject::AimAtObject(CBaseObject*, bool, float, float) {}
void CBaseCharacterObject::MarkIdleTargeting() {}

int32_t CBaseCharacterObject::NumOfBulletsToReload() const
{
    return 0;
}

float CBaseCharacterObject::WeaponRangeUsage(const CVector3&) const
{
    return FLT_MAX;
}

float CBaseCharacterObject::WeaponRangeUsage(CBaseObject*) const
{
    return FLT_MAX;
}

bool CBaseCharacterObject::InAttackRange(const CVector3&, bool, CBaseObject*)
{
    return false;
}

bool CBaseCharacterObject::InAttackRange(CBaseObject*, bool)
{
    return false;
}

bool CBaseCharacterObject::PerformAttack(CBaseObject*, const char*, bool)
{
    return false;
}

void CBaseCharacterObject::FireAtTarget() {}
void CBaseCharacterObject::NPCInstantBlindAttack() {}

bool CBaseCharacterObject::NPCSimpleAnimation(const char*, float, float, float)
{
    return false;
}

float CBaseCharacterObject::StartSingleMovementAnimation(const char*)
{
    return 0.0f;
}

float CBaseCharacterObject::StartDirectionalSingleMovementAnimation(const char*, const CVector3&)
{
    return 0.0f;
}

bool CBaseCharacterObject::NPCSimpleAlign(const CVector3&, float, float, bool, bool, bool, CBaseObject*)
{
    return false;
}

void CBaseCharacterObject::UpdateAlign() {}
