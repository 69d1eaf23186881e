// How many combat effects the object manager's list holds, for the combat-effect tests.
#pragma once

#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "scene/ObjectManager.h"

inline int CountCombatEffects()
{
    int count = 0;
    for (CCombatEffect* effect = SceneEffects().CombatEffects_first; effect;
         effect = effect->CombatEffects_next)
        ++count;
    return count;
}
