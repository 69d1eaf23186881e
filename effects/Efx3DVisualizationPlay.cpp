// The "efx3dvis" kind of the effect lists: a play of a loaded visualisation, owning copies of
// its elements, placed with the element's matrix and drawn with the effect's fade.
#include "effects/EffectElementKinds.h"

CEffectElement* MakeEfx3DVisElement()
{
    return nullptr;
}

void LoadEfx3DVisEffectResources(const char*) {}
