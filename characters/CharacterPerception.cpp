// NPC perception and the per-frame AI step: the action advance, the scan for the player,
// corpses and noticeable objects with peeking sides, hearing, and the aim falling back.
#include "characters/BaseCharacterObject.h"

void CBaseCharacterObject::UpdateNPC()
{
}

void CBaseCharacterObject::UpdatePerception()
{
}

void CBaseCharacterObject::HearNoise(int32_t, const CVector3&, float, float, CBaseObject*, bool)
{
}

CVector3 CBaseCharacterObject::GetPeekOffset(CBaseObject*) const
{
    return CVector3(0.0f, 0.0f, 0.0f);
}
