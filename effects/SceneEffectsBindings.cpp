// The wrapper of effects/SceneEffectsBindings.h.
#include "effects/SceneEffectsBindings.h"

#include "effects/SceneEffects.h"

// Forwards a script's request to the effects part of its manager, made on first use; the started
// effect is not returned.
void StartSpecialEffectForScript(CObjectManager* self, const char* name, float duration, float delay,
                                 const char* effectSet, const CVector3& position)
{
    SceneEffects(*self).StartSpecialEffect(name, duration, delay, effectSet, position);
}
