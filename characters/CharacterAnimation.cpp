// CBaseCharacterObject: the two animation channels driven by animation kinds, the facial
// mimicry, the feet on the ground and the character's drawing.
#include "characters/BaseCharacterObject.h"

#include "scene/BaseCharacterTemplate.h"

float CBaseCharacterObject::PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t key,
                                              int32_t set, const CGameTime* start, float timeOffset,
                                              float speed, float interpolationTime, float releaseTime)
{
    (void)mask, (void)kind, (void)flags, (void)key, (void)set, (void)start, (void)timeOffset, (void)speed,
        (void)interpolationTime, (void)releaseTime;
    return 0.0f;
}

int32_t CBaseCharacterObject::PickAnimation(int32_t kind, int32_t set) const
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    if (characterTemplate == nullptr)
        return -1;
    return characterTemplate->PickAnimation(kind, set < 0 ? GetWeaponAnimationSet() : set);
}

const char* CBaseCharacterObject::GetChannelNodeName(int32_t mask) const
{
    (void)mask;
    return "root";
}

void CBaseCharacterObject::ChangeMimicry(const char* name, float weight, const char* poseName)
{
    (void)name, (void)weight, (void)poseName;
}
