// CCharacterMimicry: a character's facial mimicry, made when a script or the speech sound
// first asks for it: the animations of the mouth and the two poses on the "Head" node with
// the bone mask they share, the weight, the speech amplitude and the procedural jaw
// animation on the "JawsDown" node that opens the mouth as the character speaks.
#pragma once

#include <cstdint>
#include <vector>

class CBaseCharacterObject;

class CCharacterMimicry
{
public:
    explicit CCharacterMimicry(CBaseCharacterObject* mimicryOwner) : owner(mimicryOwner) {}

    // Plays the template slots "Mimicry_<name>_mouth", "Mimicry_<pose>_pose" and
    // "Mimicry_<pose>_pose2" on the head; a part whose slot changed stops its old
    // animation. A null name (or pose name) or a missing slot leaves that part without one.
    void Apply(const char* name, const char* poseName);
    // The jaw and mouth follow an amplitude b (0..1): the jaw's weight fades to b x weight
    // (the jaw animation starts when it is missing and b is not 0); the mouth takes b and the
    // poses 1 - b.
    void FollowSpeech(float b);
    // Starts the procedural jaw animation at the weight and keeps its key.
    void StartJaw(float jawWeight);

    CBaseCharacterObject* owner = nullptr;
    // Which bones the head animations leave alone: made from the template's bone names when
    // the first one starts, then handed to every later one. Empty until then.
    std::vector<uint8_t> poseMask;
    bool hasPoseMask = false;
    int32_t mouthKey = -1;
    int32_t poseKey = -1;
    int32_t secondPoseKey = -1;
    float weight = 1.0f;
    float speechAmplitude = 0.0f;
    int32_t jawKey = -1;

private:
    // One part: the slot the format names with `name` replaces the part's key.
    void ApplyPart(int32_t& key, const char* format, const char* name);
    // Gives the head animation of the key the pose mask (made first when there is none).
    void MaskHeadAnimation(int32_t key);
};
