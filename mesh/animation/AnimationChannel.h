// CAnimationChannel: one animation playing on one node of an animation mixer: a slot of the
// owner's template whose clip is sampled at the channel's phase, with a weight that fades
// in, fades out on release and can be faded to a new value. The bone-override, physics and
// procedural channels derive from it. CAnimationNode owns its channels; the bone tree
// updates and samples them.
#pragma once

#include "core/GameTime.h"
#include "mesh/animation/ProceduralNodeTransform.h"
#include "mesh/animation/WeightFader.h"
#include "mesh/geometry/AnimTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAnimationClip;
class CAnimationCurve;
struct CAnimationKey;
class CBaseObject;
class CAnimationNode;
class CAnimationSlot;
class CProceduralNodeTransform;
class CMeshNode;
class CMeshObject;
class CPhysicsPoseSource;

// Channel types, saved as "$Typ".
constexpr int32_t ANIMATION_CHANNEL_CLIP = 1;
constexpr int32_t ANIMATION_CHANNEL_BONE_OVERRIDE = 2;
constexpr int32_t ANIMATION_CHANNEL_PHYSICS = 3;
constexpr int32_t ANIMATION_CHANNEL_PROCEDURAL = 4;

// State bits of a channel.
constexpr uint32_t CHANNEL_NOT_STARTED = 0x1;
constexpr uint32_t CHANNEL_UPDATED = 0x2;
constexpr uint32_t CHANNEL_RELEASING = 0x8;
constexpr uint32_t CHANNEL_FINISHED = 0x10;
constexpr uint32_t CHANNEL_STOP_REQUESTED = 0x20;

// Start flags: one word passed to every animation start and kept by the channel.
constexpr uint32_t ANIM_LOOPED = 0x1;
constexpr uint32_t ANIM_RELEASE_AFTER_CYCLE = 0x10;
constexpr uint32_t ANIM_KEEP_OTHERS = 0x80;
constexpr uint32_t ANIM_AUTO_RELEASE = 0x100;
constexpr uint32_t ANIM_HELD = 0x200;
constexpr uint32_t ANIM_LINEAR_FADES = 0x400;
constexpr uint32_t ANIM_REUSE_CHANNEL = 0x800;
constexpr uint32_t ANIM_FADE_OTHERS_WITH_FADE_IN = 0x1000;
constexpr uint32_t ANIM_YIELD_WEIGHT = 0x2000;
constexpr uint32_t ANIM_NO_TIME_OFFSET = 0x4000;
constexpr uint32_t ANIM_CAP_RELEASE = 0x8000;
constexpr uint32_t ANIM_CAP_FADE_IN = 0x10000;
constexpr uint32_t ANIM_FULL_PLAY_TIME = 0x20000;
constexpr uint32_t ANIM_NO_SOUNDS = 0x40000;

// Bit of a mesh node's pose flags: a channel posed the node in this evaluation.
constexpr uint8_t MESH_NODE_POSED_BY_CHANNEL = 0x10;
constexpr uint8_t MESH_NODE_POSE_MARKS = 0x30;

// What the sound side does with the sound keys a channel passed between two positions of
// its slot (p0 to p1 inside the span s..e). Installed by the sound subsystem; unset, the
// keys stay silent.
using AnimationSoundKeysHandler = void (*)(const CAnimationSlot& slot, CMeshObject* owner, float p0, float p1,
                                           float s, float e);
extern AnimationSoundKeysHandler gAnimationSoundKeysHandler;

class CAnimationChannel
{
public:
    // Bytes of the saved records.
    static constexpr int32_t kRecord1Size = 72;
    static constexpr int32_t kRecord2Size = 60;

    CAnimationChannel() = default;
    // Stops the animation sound; the bone mask goes with the channel.
    virtual ~CAnimationChannel();
    CAnimationChannel(const CAnimationChannel&) = delete;
    CAnimationChannel& operator=(const CAnimationChannel&) = delete;

    // A channel of the type, or null for an unknown type number.
    static std::unique_ptr<CAnimationChannel> Create(int32_t type);

    virtual int32_t GetSlotIndex() const;
    virtual float GetStartPercent() const;
    virtual float GetEndPercent() const;
    virtual float GetClipLength() const;
    // The played span as fractions of the clip.
    virtual void GetRange(float& s, float& e) const;
    // Hands the owner's mixer the slot named as this one up to its last colon.
    virtual void QueueFollowUp();
    virtual void SetClip(CAnimationClip* newClip);
    // Finds the first curve of the node's bone subtree and starts the curve walk there.
    virtual void BindCurves();
    // The channel's transform of the bone record; true when physics drives the bone.
    virtual bool SampleTransform(CMeshNode& record, CAnimTransform& out);
    // The rotation of the first key of the bone's curve; false (rest rotation) without one.
    virtual bool SampleRotation(CMeshNode& record, CAnimTransform& out);
    virtual float GetSampleTime() const { return sampleTime; }
    virtual float GetWeight() const { return fader.GetValue(); }
    virtual void Update(const CGameTime& time);
    virtual void Release(const CGameTime& time);
    virtual bool IsFinished();
    // The channel's chunks, in the chunk file's direction; slot, clip, node, mask and the
    // subclasses' own data are not saved.
    void Serialize();
    // The slot again from the key, through the owner's template.
    virtual void ResolveSlot();

    // Takes the slot (null for none) with its clip; the length is the slot's Time.
    void SetSlot(CAnimationSlot* newSlot);
    // True for a fresh start (the channel was not started yet).
    bool Start(const CGameTime& fadeTime, const CGameTime& phaseStart, uint32_t flags, float weight,
               float fadeInTime, float release, float scale);
    void StopWithRelease(float release);
    void ChangeWeight(float target, float fadeDuration);
    // Negative times become 0.
    void SetReleaseTime(float time) { releaseTime = time < 0.0f ? 0.0f : time; }
    void UpdateSoundKeys(const CGameTime& time);
    void StartSound();
    void StopSound();
    void PrintDebug() const;
    void SetCurveCursorStart(int32_t curveCount);
    void ResetCurveCursor() { cursorCurve = cursorStartCurve, cursorKey = cursorStartKey; }
    // Walks the clip's curves on from the cursor to the next one of the node (with keys when
    // asked), leaving the cursor behind it; its keys go to curveKeys. Null at the end.
    const CAnimationCurve* NextCurveOf(const CMeshNode& record, bool needKeys,
                                       const CAnimationKey*& curveKeys);
    // The owner's additive rotation of the record's bone, or null.
    const float* GetAdditiveRotation(const CMeshNode& record) const;
    // Bits of the bone mask.
    bool IsBoneMasked(int32_t boneIndex) const;

    int32_t GetType() const { return type; }
    int32_t GetGroup() const { return group; }
    CMeshObject* GetOwner() const { return owner; }
    CAnimationNode* GetNode() const { return node; }
    CAnimationSlot* GetSlot() const { return slot; }
    CAnimationClip* GetClip() const { return clip; }
    const CGameTime& GetPhaseStartTime() const { return phaseStartTime; }
    bool IsReleasing() const { return (state & CHANNEL_RELEASING) != 0; }

    CWeightFader fader;
    // One bit per mesh node record; null for none.
    std::unique_ptr<std::vector<uint8_t>> boneMask;
    int32_t key = -1;
    uint32_t state = CHANNEL_NOT_STARTED;
    float length = 0.001f;
    float sampleTime = 0.0f;
    CGameTime phaseStartTime;
    CGameTime secondTime;
    uint32_t startFlags = 0;
    float fadeInTime = 0.0f;
    float releaseTime = 0.0f;
    float timeScale = 1.0f;
    int32_t soundHandle = -1;
    uint8_t lastOfGroup = 0;
    int32_t rootMotionBone = -1;
    uint8_t keepHeight = 0;
    uint8_t additive = 0;
    float blendFactor = 0.0f;
    CAnimationSlot* slot = nullptr;
    CAnimationNode* node = nullptr;
    CGameTime lastSoundKeyTime;
    CGameTime lastUpdateTime;
    CGameTime previousUpdateTime;
    float fadeTargetWeight = 0.0f;
    int32_t type = ANIMATION_CHANNEL_CLIP;
    int32_t cursorCurve = 0;
    int32_t cursorKey = 0;
    int32_t cursorStartCurve = 0;
    int32_t cursorStartKey = 0;
    int32_t group = 0;
    CMeshObject* owner = nullptr;
    // The owner as the chunk file reads it back (its id becomes a pointer after loading).
    CBaseObject* loadedOwner = nullptr;
    CAnimationClip* clip = nullptr;

protected:
    void AdvanceTime(const CGameTime& time);
    // The fade kind unless the start flags ask for linear fades.
    uint8_t FadeKind(uint8_t kind) const { return (startFlags & ANIM_LINEAR_FADES) ? FADE_LINEAR : kind; }
    // The owner's slot of the index, or null.
    CAnimationSlot* OwnerSlot(int32_t index) const;
};

class CBoneOverrideChannel : public CAnimationChannel
{
public:
    CBoneOverrideChannel() { type = ANIMATION_CHANNEL_BONE_OVERRIDE; }
    ~CBoneOverrideChannel() override;

    bool SampleTransform(CMeshNode& record, CAnimTransform& out) override;
    bool SampleRotation(CMeshNode&, CAnimTransform&) override { return false; }
    float GetSampleTime() const override { return 1.0f; }
    float GetWeight() const override { return 1.0f; }
    void Update(const CGameTime&) override {}
    void Release(const CGameTime&) override {}
    bool IsFinished() override { return false; }

    // The entry of the bone (its node), made and kept in bone order when missing.
    CProceduralNodeTransform* GetEntry(int32_t boneIndex);
    CProceduralNodeTransform* SetEntryTransform(int32_t boneIndex, const float translation[3], float ax, float ay,
                                          float az);
    CProceduralNodeTransform* SetEntrySRT(int32_t boneIndex, const CAnimTransform& transform);

    // Sorted by bone index.
    std::vector<std::unique_ptr<CProceduralNodeTransform>> entries;
};

class CPhysicsAnimationChannel : public CAnimationChannel
{
public:
    CPhysicsAnimationChannel() { type = ANIMATION_CHANNEL_PHYSICS; }

    void SetClip(CAnimationClip*) override {}
    void SetPoseSource(CPhysicsPoseSource* source) { poseSource = source; }
    void BindCurves() override { cursorStartCurve = 0, cursorStartKey = 0; }
    bool SampleTransform(CMeshNode& record, CAnimTransform& out) override;
    bool SampleRotation(CMeshNode&, CAnimTransform&) override { return false; }
    float GetSampleTime() const override { return 1.0f; }
    void Update(const CGameTime&) override { ResetCurveCursor(); }
    void ResolveSlot() override;

    CPhysicsPoseSource* poseSource = nullptr;
};

class CProceduralAnimationChannel : public CAnimationChannel
{
public:
    CProceduralAnimationChannel() { type = ANIMATION_CHANNEL_PROCEDURAL; }

    int32_t GetSlotIndex() const override { return -1; }
    float GetStartPercent() const override { return 0.0f; }
    float GetEndPercent() const override { return length; }
    float GetClipLength() const override { return 10.0f; }
    void GetRange(float& s, float& e) const override { s = 0.0f, e = 100.0f; }
    bool SampleTransform(CMeshNode& record, CAnimTransform& out) override;
    bool SampleRotation(CMeshNode& record, CAnimTransform& out) override;
    float GetSampleTime() const override { return 1.0f; }

    void SetSRT(const CAnimTransform& transform) { srt = transform; }
    const CAnimTransform& GetSRT() const { return srt; }

    CAnimTransform srt;
};
