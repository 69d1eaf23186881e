// CCharacterMimicry: the head's mimicry animations chosen by name, and the jaw and mouth
// that follow the speech sound.
#include "characters/CharacterMimicry.h"

#include "characters/BaseCharacterObject.h"
#include "core/Quaternion.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "scene/FrameClock.h"

#include <cstdio>
#include <string>

namespace
{
constexpr const char* kHeadNode = "Head";
constexpr const char* kJawNode = "JawsDown";
// Held, looped, on a channel of its own key, without sounds.
constexpr uint32_t kMimicryFlags = ANIM_NO_SOUNDS | ANIM_REUSE_CHANNEL | ANIM_HELD | ANIM_LOOPED;
// Released on its own once its length has run, on a channel of its own key.
constexpr uint32_t kJawFlags = ANIM_REUSE_CHANNEL | ANIM_AUTO_RELEASE;
constexpr float kStopReleaseTime = 0.1f;
constexpr float kJawBlendTime = 0.1f;
constexpr float kJawLength = 10.0f;

// Forces the mixer's update flag on for the life of the guard: a part changes even while
// the character's animations are frozen.
class MixerEnabled
{
public:
    explicit MixerEnabled(CAnimationMixer* mixer) : m_mixer(mixer), m_saved(mixer ? mixer->enabled : 0)
    {
        if (m_mixer)
            m_mixer->enabled = 1;
    }
    ~MixerEnabled()
    {
        if (m_mixer)
            m_mixer->enabled = m_saved;
    }
    MixerEnabled(const MixerEnabled&) = delete;
    MixerEnabled& operator=(const MixerEnabled&) = delete;

private:
    CAnimationMixer* m_mixer;
    uint8_t m_saved;
};
} // namespace

void CCharacterMimicry::Apply(const char* name, const char* poseName)
{
    ApplyPart(mouthKey, "Mimicry_%s_mouth", name);
    ApplyPart(poseKey, "Mimicry_%s_pose", poseName);
    ApplyPart(secondPoseKey, "Mimicry_%s_pose2", poseName);
}

void CCharacterMimicry::ApplyPart(int32_t& key, const char* format, const char* name)
{
    int32_t slot = -1;
    if (name != nullptr)
    {
        char slotName[260];
        std::snprintf(slotName, sizeof(slotName), format, name);
        slot = owner->FindAnimationByName(slotName, false);
    }
    if (slot == key)
        return;
    {
        const MixerEnabled enabled(owner->GetAnimationMixer());
        if (slot != -1)
        {
            owner->StartAnimation(slot, kHeadNode, gFrameClock.CurrentFrameTime, kMimicryFlags, 1.0f, -1.0f,
                                  -1.0f, 1.0f);
            MaskHeadAnimation(slot);
        }
        owner->StopAnimationByKey(key, kHeadNode, kStopReleaseTime);
    }
    key = slot;
}

void CCharacterMimicry::MaskHeadAnimation(int32_t key)
{
    CAnimationMixer* mixer = owner->GetAnimationMixer();
    if (mixer == nullptr)
        return;
    if (hasPoseMask)
    {
        mixer->SetChannelBoneMask(key, kHeadNode, poseMask);
        return;
    }
    const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate();
    if (characterTemplate == nullptr)
        return;
    std::string names;
    if (characterTemplate->No_mimicry_bone_names)
        names += characterTemplate->No_mimicry_bone_names;
    names += ' ';
    if (characterTemplate->Head_bone_name)
        names += characterTemplate->Head_bone_name;
    names += ' ';
    if (const std::vector<uint8_t>* made = mixer->SetChannelBoneMaskByNames(key, kHeadNode, names.c_str()))
    {
        poseMask = *made;
        hasPoseMask = true;
    }
}

void CCharacterMimicry::FollowSpeech(float b)
{
    const float jawWeight = b * weight;
    if (!owner->ChangeAnimationWeightByKey(jawKey, kJawNode, jawWeight, kJawBlendTime) && b != 0.0f)
        StartJaw(jawWeight);
    owner->ChangeAnimationWeightByKey(mouthKey, kHeadNode, b, 0.0f);
    owner->ChangeAnimationWeightByKey(poseKey, kHeadNode, 1.0f - b, 0.0f);
    owner->ChangeAnimationWeightByKey(secondPoseKey, kHeadNode, 1.0f - b, 0.0f);
}

void CCharacterMimicry::StartJaw(float jawWeight)
{
    // The jaw's open pose, sampled from the template's "dialog-bones" slot.
    const CBaseCharacterTemplate* characterTemplate = owner->GetCharacterTemplate();
    const CAnimTransform pose = characterTemplate ? characterTemplate->JawProceduralParams : CAnimTransform();
    const int32_t key = owner->StartProceduralAnimation(
        kJawNode, Quaternion(pose.w, pose.x, pose.y, pose.z), CVector3(pose.tx, pose.ty, pose.tz), kJawFlags,
        jawWeight, kJawBlendTime, kJawBlendTime, gFrameClock.CurrentFrameTime, kJawLength);
    // The mixer answers 0 when there is no jaw node: no animation to keep.
    jawKey = key != 0 ? key : -1;
}
