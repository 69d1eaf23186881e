// CWeaponObject: close-combat mode, pacing and bursts, accuracy, damage and the other attack
// values, and the attack itself.
#include "characters/WeaponObject.h"

#include "characters/BaseCharacterObject.h"
#include "effects/CombatEffect.h"
#include "scene/FrameClock.h"
#include "scene/GameHost.h"
#include "scene/ObjectManager.h"
#include "scene/WeaponModuleObject.h"
#include "scene/WeaponModuleTemplate.h"
#include "scene/WeaponTemplate.h"
#include "world/LOSData.h"

#include <algorithm>

// ---- Close combat -----------------------------------------------------------------------------

void CWeaponObject::UpdateCloseCombatMode() {}

// ---- Pacing and bursts ------------------------------------------------------------------------

bool CWeaponObject::ReadyToShoot() const
{
    return true;
}

void CWeaponObject::MarkShot(float, bool, bool) {}

float CWeaponObject::GetReloadingProgress() const
{
    return 1.0f;
}

bool CWeaponObject::InAttackDelay() const
{
    return false;
}

float CWeaponObject::GetTimeSinceAttack() const
{
    return 0.0f;
}

void CWeaponObject::DrawBurstLength() {}

bool CWeaponObject::IdleTargetingActive() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || IdleTargetingMark == CGameTime::ZERO)
        return false;
    return gFrameClock.CurrentFrameTime.TimeDifference(IdleTargetingMark) <
           weaponTemplate->Idle_targeting_time;
}

void CWeaponObject::MarkIdleTargeting()
{
    const bool wasAiming = IdleTargetingActive();
    IdleTargetingMark = gFrameClock.CurrentFrameTime;
    if (wasAiming)
        return;
    // Only the player's weapon (held, or carried below the player) moves the aim.
    CBaseCharacterObject* player =
        gObjectManager != nullptr ? AsBaseCharacter(gObjectManager->PlayerCharacters_first) : nullptr;
    if (player != nullptr && (player->GetCurrentWeapon() == this || belongsTo == player))
        gamehost::Tell(&IGameHost::ResetAimState);
}

// ---- Accuracy and attack values ---------------------------------------------------------------

float CWeaponObject::GetMinimalAccuracy() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Minimal_accuracy : 0.0f;
}

float CWeaponObject::GetCurrentAccuracy(float) const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr)
        return 0.0f;
    return std::max(weaponTemplate->Accuracy, weaponTemplate->Minimal_accuracy);
}

float CWeaponObject::GetDamage() const
{
    return 0.0f;
}

float CWeaponObject::GetRange() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Range : 0.0f;
}

float CWeaponObject::GetAttackNoiseRange() const
{
    return 0.0f;
}

float CWeaponObject::GetExplosionNoiseRange() const
{
    return 0.0f;
}

float CWeaponObject::GetImpulse() const
{
    return 0.0f;
}

float CWeaponObject::GetMinValidBarrelDot() const
{
    return 1.0f;
}

const char* CWeaponObject::GetShotEffectList() const
{
    return nullptr;
}

const char* CWeaponObject::GetAmmoShotEffectList() const
{
    return nullptr;
}

int32_t CWeaponObject::GetWeaponCategory() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Category : 0;
}

int32_t CWeaponObject::GetWeaponMainCategory() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Main_category : 0;
}

// ---- The attack -------------------------------------------------------------------------------

void CWeaponObject::PerformAttack(const CVector3&, const CVector3&) {}

void CWeaponObject::PerformInPlaceAttack(const LOSData&, const CVector3&) {}
