// CCharacterMimicry: a character's facial mimicry, made when a script or the speech sound
// first asks for it: the animation keys of the mouth and the two poses, the weight, the
// speech amplitude and the jaw animation's key.
#pragma once

#include <cstdint>

class CBaseCharacterObject;

class CCharacterMimicry
{
public:
    explicit CCharacterMimicry(CBaseCharacterObject* mimicryOwner) : owner(mimicryOwner) {}

    CBaseCharacterObject* owner = nullptr;
    int32_t mouthKey = -1;
    int32_t poseKey = -1;
    int32_t secondPoseKey = -1;
    float weight = 1.0f;
    float speechAmplitude = 0.0f;
    int32_t jawKey = -1;
};
