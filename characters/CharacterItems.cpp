// CBaseCharacterObject: the current weapon, the items in the hands, the barrel and the hand
// mounts.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"

CWeaponObject* CBaseCharacterObject::GetCurrentWeapon() const
{
    return dynamic_cast<CWeaponObject*>(CurrentWeapon.GetTarget());
}

void CBaseCharacterObject::SetCurrentWeapon(CWeaponObject* weapon, bool deferred)
{
    (void)deferred;
    CurrentWeapon.Detach();
    CurrentWeapon.Attach(weapon);
}

int32_t CBaseCharacterObject::GetWeaponAnimationSet() const
{
    return 0;
}

CWeaponObject* CBaseCharacterObject::FindWeaponByCategory(int32_t category) const
{
    (void)category;
    return nullptr;
}
