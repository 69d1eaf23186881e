// CWeaponAction: switching between a character's weapon actions and the reaction to the
// player's action input.
#include "characters/weapons/WeaponAction.h"

void CWeaponAction::ChangeAction(int32_t id, bool force)
{
    (void)id, (void)force;
}

void CWeaponAction::HandleInput(int32_t input)
{
    (void)input;
}
