// The element kinds of the effect lists and their table.
#include "effects/EffectElementKinds.h"

const CEffectKindInfo* FindEffectKind(const char* name)
{
    (void)name;
    return nullptr;
}
