// The character's savegame chunks, in their fixed order after the mesh object's.
#include "characters/BaseCharacterObject.h"

void CBaseCharacterObject::Serialize(int32_t phase)
{
    CSceneCharacter::Serialize(phase);
}
