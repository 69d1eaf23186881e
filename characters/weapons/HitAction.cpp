// CHitAction and CGhostRunHitAction: one close-combat blow with the current weapon.
#include "characters/weapons/WeaponActions.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"

void CHitAction::Exit()
{
    CWeaponAction::Exit();
}

void CHitAction::Start() {}

void CHitAction::Update(int32_t) {}

void CHitAction::DoHit() {}

CBaseCharacterObject* CHitAction::FindHitTarget(bool, float) const
{
    return nullptr;
}

void CGhostRunHitAction::Exit()
{
    CWeaponAction::Exit();
}

void CGhostRunHitAction::Start() {}

void CGhostRunHitAction::Update(int32_t) {}

void CGhostRunHitAction::DoGhostHit() {}
