// The line kinds of the effect lists: "sword-line" trails, "bullet-line" tracers and
// "particle-line" emitters along the line from the shooter to the target.
#include "effects/EffectElementKinds.h"

CEffectElement* MakeSwordLineElement()
{
    return nullptr;
}

CEffectElement* MakeBulletLineElement()
{
    return nullptr;
}

CEffectElement* MakeParticleLineElement()
{
    return nullptr;
}

void LoadSwordLineEffectResources(const char*) {}
