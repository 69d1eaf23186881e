// CWeaponObject: the weapon's type bit, property list, accuracy and aim marks.
#include "characters/WeaponObject.h"

#include "characters/BaseCharacterObject.h"
#include "scene/FrameClock.h"
#include "scene/GameHost.h"
#include "scene/ObjectManager.h"
#include "scene/WeaponTemplate.h"
#include "schemas/PropertySchemas.h"

#include <algorithm>

CWeaponObject::CWeaponObject()
{
    typeBits |= TYPE_WEAPON;
}

const CPropertyList* CWeaponObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponObject);
}

const CWeaponTemplate* CWeaponObject::GetWeaponTemplate() const
{
    return dynamic_cast<const CWeaponTemplate*>(GetTemplate());
}

bool CWeaponObject::HasAmmo(bool) const
{
    return true;
}

bool CWeaponObject::ReloadAmmo(const char*, const CWeaponModuleTemplate*, bool, bool)
{
    return false;
}

void CWeaponObject::SetCurrentWeaponMark(bool marked)
{
    if (marked)
        flagByte1 |= OBJFLAG1_CURRENT_WEAPON;
    else
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_CURRENT_WEAPON);
}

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
