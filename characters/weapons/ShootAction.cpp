// CShootAction: the player character's fire requests with the current weapon.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"

void CShootAction::Exit()
{
    CWeaponAction::Exit();
}

void CShootAction::Start() {}

void CShootAction::Update(int32_t) {}

void CShootAction::Serialize(int32_t mode)
{
    CWeaponAction::Serialize(mode);
}

void CShootAction::AfterChange(CWeaponAction*) {}

bool CShootAction::BeginShot()
{
    return false;
}

bool CShootAction::ContinueShooting()
{
    return false;
}

void CShootAction::FireShot() {}
