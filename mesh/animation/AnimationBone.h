// CAnimationBone: the mixer's mirror of one skeleton record, and the pose blending that
// turns the channels of the mixer's nodes into one pose: a depth-first walk keeps a stack
// of the channels that apply on the current path, turns their weights into blend factors,
// samples each stacked channel per bone and blends by shorter-arc spherical interpolation.
#pragma once

#include "core/GameTime.h"
#include "mesh/animation/TreeNode.h"
#include "mesh/geometry/AnimTransform.h"
#include "mesh/geometry/MeshNode.h"

#include <cstdint>
#include <string>
#include <vector>

class CAnimationChannel;
class CAnimationNode;
class CNodeHierarchy;

// Per-bone rotations a character adds to its additive channels, in quaternion sets (w, x,
// y, z per bone); the owner reads set activeSet while blending.
struct CAdditiveRotationTable
{
    static constexpr int32_t kSetCount = 4;
    float rotations[kSetCount][MAX_HIERARCHY_SIZE][4] = {};
    int32_t activeSet = 0;
};

class CAnimationBone : public CTreeNode
{
public:
    CAnimationBone(CMeshNode* meshRecord, const char* boneName) : record(meshRecord), name(boneName) {}

    // One pass of the walk from this bone (Algorithms of the bone tree).
    void Evaluate(const CGameTime& time, CAnimationBone* startBone, int32_t pass);
    // Blend factors of the stacked channels from their weights.
    static void NormaliseWeights();
    void BlendPose(int32_t pass);
    // Table set tableIndex := the rotation of the channel's first key relative to the pass
    // pose, per bone.
    void ComputeAdditiveRotations(CAnimationChannel* channel, int32_t pass, CAdditiveRotationTable* table,
                                  int32_t tableIndex);
    // The bone of that exact name in this subtree (pre-order), or null.
    CAnimationBone* FindByName(const char* boneName);

    int32_t GetIndex() const { return record ? record->nodeIndex : 0; }

    CMeshNode* record = nullptr;
    CAnimationNode* node = nullptr;
    std::string name;
    // 1: the bone and its subtree sit out pass 1; 2: only its children do.
    uint8_t passMark = 0;
};

// Channels applying on the walk's current path, the root's first.
extern std::vector<CAnimationChannel*> gAnimationChannelStack;
// Poses a positive pass wrote, by bone index.
extern CAnimTransform gPassPose[MAX_HIERARCHY_SIZE];
// The pose the running evaluation writes.
extern CNodeHierarchy* gAnimationPoseTarget;
