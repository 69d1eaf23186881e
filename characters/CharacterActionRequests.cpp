// Tunnels, throwing, placing and attack requests: the script methods that start the player
// character's actions, each turned into a weapon-action change or a controller switch.
#include "characters/BaseCharacterObject.h"

#include <cfloat>

void CBaseCharacterObject::RequestHitAttack(int32_t kind)
{
    (void)kind;
}
void CBaseCharacterObject::RequestNormalAttack(int32_t kind)
{
    (void)kind;
}
void CBaseCharacterObject::RequestThrowObject() {}
void CBaseCharacterObject::ThrowObject(CBaseObject* object, bool low)
{
    (void)object, (void)low;
}
bool CBaseCharacterObject::AllowThrowObject() const
{
    return false;
}
bool CBaseCharacterObject::CanSwitchToGoogleCamera() const
{
    return false;
}
bool CBaseCharacterObject::CanPlaceObject() const
{
    return false;
}
bool CBaseCharacterObject::PlaceObject(CBaseObject* object)
{
    (void)object;
    return false;
}
void CBaseCharacterObject::TunnelOperate(CBaseObject* tunnel, const char* variant)
{
    (void)tunnel, (void)variant;
}
void CBaseCharacterObject::ReloadWeapon(const char* animationName, bool flag)
{
    (void)animationName, (void)flag;
}
float CBaseCharacterObject::GetPlayerWeaponNoAmmoRangeUsage(CBaseObject* target)
{
    (void)target;
    return FLT_MAX;
}
void CBaseCharacterObject::ReloadAfterEmptyShot() {}
