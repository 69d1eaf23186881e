// The combat effect of a weapon's attack: made with its start point, direction, damage and
// noise ranges, and put on the object manager's list of combat effects.
#include "characters/WeaponObject.h"

#include "effects/CombatEffect.h"

CCombatEffect* CreateWeaponAttackEffect(CBaseObject*, CBaseObject*, CWeaponObject*, bool)
{
    return nullptr;
}
