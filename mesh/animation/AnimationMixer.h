// CAnimationMixer: the animation state of one mesh object: a tree of named animation nodes
// bound to bones, each holding the channels that play on it; starting, fading, releasing and
// removing channels; the once-per-frame evaluation through the bone tree into the object's
// pose; the pose copied from another object instead (the animation source); and the whole
// state saved and loaded through the chunk file.
#pragma once

#include "core/GameTime.h"
#include "mesh/geometry/AnimTransform.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAnimationBone;
class CAnimationChannel;
class CAnimationNode;
class CAnimationSlot;
class CBoneOverrideChannel;
class CProceduralNodeTransform;
class CMeshObject;
class CNodeHierarchy;
class CProceduralAnimationChannel;
struct CAdditiveRotationTable;

// Node names to nodes: 256 fixed buckets, entries appended at the end of their bucket,
// names compared byte for byte.
class CAnimationNodeIndex
{
public:
    static constexpr uint32_t kBucketCount = 256;

    // hash = hash ^ c ^ (hash << 5) over the bytes taken as signed values.
    static uint32_t Hash(const char* name);
    // Does not look for duplicates.
    void Insert(const char* name, CAnimationNode* node);
    CAnimationNode* Find(const char* name) const;
    // The first entry of the name; false when there is none.
    bool Remove(const char* name);
    void Clear();
    int32_t GetCount() const { return m_count; }
    int32_t GetBucketSize(uint32_t bucket) const { return int32_t(m_buckets[bucket].size()); }

private:
    struct Entry
    {
        std::string name;
        CAnimationNode* node;
    };
    std::list<Entry> m_buckets[kBucketCount];
    int32_t m_count = 0;
};

// One start of a clip animation, as the mixer's start operations take it.
struct AnimationStart
{
    uint32_t flags = 0;
    float weight = 1.0f;
    float fadeInTime = -1.0f;
    float releaseTime = -1.0f;
    CGameTime startTime;
    float timeScale = 1.0f;
    int32_t group = 0;
    float startOffset = 0.0f;
};

class CAnimationMixer
{
public:
    // Bytes of the saved record "ad_1".
    static constexpr int32_t kRecordSize = 60;

    CAnimationMixer();
    virtual ~CAnimationMixer();
    CAnimationMixer(const CAnimationMixer&) = delete;
    CAnimationMixer& operator=(const CAnimationMixer&) = delete;

    // A fresh pose for the owner's geometry, then the owner's after-bind hook.
    void BindToObject(CMeshObject* object);
    // The bone tree from the owner's skeleton records and the "root" node.
    void BuildBoneTree();
    CAnimationNode* FindNode(const char* name) const;
    bool AddNode(const char* nodeName, const char* boneName, const char* parentName);
    bool RemoveNode(const char* nodeName);

    // Seconds the animation plays (0 when nothing started).
    float StartAnimation(const char* slotName, const char* nodeName, const AnimationStart& start);
    float StartAnimationBySlot(int32_t slotIndex, const char* nodeName, const AnimationStart& start);
    CAnimationChannel* GetOrCreateChannel(CAnimationNode* node, int32_t key, uint32_t flags);
    CAnimationChannel* FindChannelByKey(int32_t key, const char* nodeName) const;
    CAnimationChannel* FindChannelBySlotName(const char* slotName, const char* nodeName) const;
    // Deletes the channels of the node (null: "root") and of its descendants.
    void RemoveAllAnimations(const char* nodeName);

    CBoneOverrideChannel* EnsureBoneOverrideChannel();
    CProceduralNodeTransform* SetBoneOverrideSRT(int32_t boneIndex, const CAnimTransform& transform);
    CProceduralNodeTransform* SetBoneOverride(int32_t boneIndex, const float translation[3], float ax, float ay,
                                        float az);
    void SetBoneOverrideByNode(const char* nodeName, const float translation[3], float ax, float ay,
                               float az);
    CProceduralAnimationChannel* AddProceduralChannel(const char* nodeName, const CAnimTransform& transform);
    // The channel's key; 0 when the node is missing.
    int32_t StartProceduralAnimation(const char* nodeName, const CAnimTransform& transform, uint32_t flags,
                                     float weight, float fadeInTime, float releaseTime,
                                     const CGameTime& startTime, float length);
    bool GetProceduralSRT(const char* nodeName, int32_t key, CAnimTransform& out);
    void StartPhysicsAnimation(const char* nodeName, uint32_t flags, float weight, float fadeInTime);
    void StopPhysicsAnimation();

    // A copy of bits (one bit per mesh node record) becomes the channel's mask.
    const std::vector<uint8_t>* SetChannelBoneMask(int32_t key, const char* nodeName,
                                                   const std::vector<uint8_t>& bits);
    // Masks the bones whose names occur in the text; null when none does.
    const std::vector<uint8_t>* SetChannelBoneMaskByNames(int32_t key, const char* nodeName,
                                                          const char* text);
    void SetNodeAnimationsState(const char* nodeName, int32_t boneIndex, bool keepHeight);
    bool HasAnimations(const char* nodeName, bool anyState) const;
    void SetNodeFadeFlags(const char* nodeName, uint8_t value);

    // The first call of a frame sets the animation time.
    void SetTime(const CGameTime& time);
    // The pose from the channels (true), or copied from the animation source (false).
    bool Evaluate(int32_t pass, const char* startNodeName);
    void ComputeAdditiveRotations(int32_t slotIndex, int32_t pass, CAdditiveRotationTable* table,
                                  int32_t tableIndex);
    // Refused (logged, nothing changed) when the object's own source chain leads back here.
    bool SetAnimationSource(CMeshObject* object);
    CMeshObject* GetAnimationSource() const;
    void CopyPoseFromSource();
    void SetBoxesFromSlot(const CAnimationSlot& slot);
    void ResetBoxes();
    void Reset();
    // Everything in the chunk file's direction (reading replaces the node tree).
    void Serialize();
    // Channels find their slots again and point at their nodes.
    void RelinkAfterLoad();

    CAnimationNode* GetRootNode() const { return rootNode; }
    CAnimationBone* GetBoneTree() const { return boneTree; }
    CMeshObject* GetOwner() const { return owner; }
    CNodeHierarchy* GetPose() const { return pose.get(); }
    bool IsPoseValid() const;
    const CAnimationNodeIndex& GetNameIndex() const { return nameIndex; }
    // The owner's slot of the index with a loaded clip, or null.
    CAnimationSlot* GetSlot(int32_t index) const;
    // The bone of that name (any model prefix up to the last '.' dropped), or null.
    CAnimationBone* FindBone(const char* boneName) const;

    uint8_t enabled = 1;
    float box1[6];
    float box2[6];
    int32_t pendingFollowUp = -1;
    int32_t pendingFollowUpFlags = -1;
    CBoneOverrideChannel* boneOverrideChannel = nullptr;
    std::vector<std::pair<int32_t, int32_t>> sourceNodeMap;
    // Into the frame's animation buffer; null when none could be had.
    uint8_t* skinnedVertices = nullptr;
    uint8_t skinnedVerticesValid = 0;
    CGameTime animationTime;
    int32_t timeFrame = 0;
    int32_t evaluationFrame = -1;
    // The animation generation of the last evaluation (see AdvanceAnimationGeneration).
    int32_t evaluationGeneration = 0;

private:
    void DeleteNodeTree();
    void DeleteAllChannelsFrom(CAnimationNode* node);
    // Takes every node of the subtree out of the name index and unbinds its bones.
    void ForgetSubtree(CAnimationNode* node);
    void EnsureBoneTree()
    {
        if (boneTree == nullptr)
            BuildBoneTree();
    }

    CAnimationBone* boneTree = nullptr;
    CAnimationNodeIndex nameIndex;
    CAnimationNode* rootNode = nullptr;
    CObjectPointer source;
    CMeshObject* owner = nullptr;
    std::unique_ptr<CNodeHierarchy> pose;
};

// The animation generation: a global count that every mixer compares with the one of its
// last evaluation. Advancing it makes every mixer evaluate again on its next update, even
// within the frame it already evaluated in (after the editor put actors back in place).
void AdvanceAnimationGeneration();
int32_t GetAnimationGeneration();

// Strips a model prefix: the text after the last '.', else the whole text.
const char* StripBoneName(const char* name);
// Whether the Game debug setting Report_started_animations is on.
bool ReportStartedAnimations();
