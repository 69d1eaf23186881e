// The character's aim: the aim state (where it aims, smoothed every drawn frame), the five
// targetting channels whose weights pose the upper body towards the aim, and the blended
// animation table that fades a whole-skeleton pose in or out over the animated result.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "mesh/animation/AnimationBone.h"
#include "mesh/animation/WeightFader.h"

#include <cstdint>

// The aim state, saved as the 56-byte "trgt" after one reserved word.
struct CTargettingState
{
    // Bytes of the saved chunk "trgt".
    static constexpr int32_t kSavedSize = 56;

    // Seconds the targetting animations fade in and out over.
    float BlendTime = 0.2f;
    // 0 none, 1 aim at a point, 2 aim given as angles.
    int32_t AimKind = 0;
    // (pitch, yaw, 0) in degrees: the smoothed state, the target and the last output.
    CVector3 CurrentAim{0.0f, 0.0f, 0.0f};
    CVector3 TargetAim{0.0f, 0.0f, 0.0f};
    CVector3 PreviousAim{0.0f, 0.0f, 0.0f};
    // When the target aim was last set; zero (invalid) after a reset.
    CGameTime AimTime = CGameTime::ZERO;
};

// One targetting channel, saved as the 12-byte "ban1": a word (its second byte is channel
// 0's mirrored flag), the weight and the key of the animation playing (-1: none).
struct CBlendedAnimationRecord
{
    static constexpr int32_t kSavedSize = 12;
    uint32_t Word = 0;
    float Weight = 0.0f;
    int32_t Key = -1;
};

// A whole-skeleton pose faded in (kind 1) or out (kind 0) over the animated result. The
// rotations are scalar-first quaternions per bone, identity at first: set kTargetSet holds
// the pose to blend towards, set kCurrentSet the blended pose every blended animation of the
// skeleton is turned by (the active set the animation code reads).
class CBlendedAnimationTable
{
public:
    static constexpr int32_t kTargetSet = 0;
    static constexpr int32_t kCurrentSet = 1;

    // boneCount is kept within 0..MAX_HIERARCHY_SIZE.
    explicit CBlendedAnimationTable(int32_t boneCount);

    float* Target(int32_t bone) { return Rotations.rotations[kTargetSet][bone]; }
    float* Current(int32_t bone) { return Rotations.rotations[kCurrentSet][bone]; }
    // Every target rotation back to identity.
    void ResetTargets();

    // 0 fading out, 1 fading in.
    int32_t Kind = 0;
    int32_t Count = 0;
    CAdditiveRotationTable Rotations;
    CWeightFader Fader;
};
