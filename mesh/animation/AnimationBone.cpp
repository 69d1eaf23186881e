// CAnimationBone: the evaluation walk, weight normalisation, the per-bone blend and the
// additive rotations. The channel stack, the pass pose table and the pose target are
// shared: one evaluation at a time, on the game thread.
#include "mesh/animation/AnimationBone.h"

#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/geometry/NodeHierarchy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns weighted animation channels into one transform per bone. Evaluate walks the bone tree
// depth first: it pushes a node's channels for the current pass, has NormaliseWeights set their
// blend factors, blends the bone, visits the children and pops the channels again. Each stack
// entry therefore applies to the whole subtree below its node. A positive pass leaves its result
// in gPassPose, which ComputeAdditiveRotations reads, so that pass has to run first; other passes
// write the bone's matrices.
std::vector<CAnimationChannel*> gAnimationChannelStack;
CAnimTransform gPassPose[MAX_HIERARCHY_SIZE];
CNodeHierarchy* gAnimationPoseTarget = nullptr;

namespace animbone
{
// Set while the walk is inside the start bone's subtree.
bool gInsideStartBone = false;

// q := a . b (Hamilton product).
void Multiply(const float a[4], const float b[4], float out[4])
{
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}
} // namespace animbone

// Bones above startBone are not blended, but their channels are still pushed, so the stack is
// complete when the walk reaches startBone.
void CAnimationBone::Evaluate(const CGameTime& time, CAnimationBone* startBone, int32_t pass)
{
    if (pass == 1 && passMark == 1)
        return;
    bool pushed = false;
    if (node)
    {
        // Closes the nearest ancestor's group, so NormaliseWeights can tell where this node's
        // channels begin.
        if (!gAnimationChannelStack.empty())
            gAnimationChannelStack.back()->lastOfGroup = 1;
        for (const auto& channel : node->channels)
        {
            if (channel->group != pass)
                continue;
            channel->Update(time);
            gAnimationChannelStack.push_back(channel.get());
            node->weightSum += channel->GetWeight();
            pushed = true;
        }
        if (pushed)
            NormaliseWeights();
    }
    if (this == startBone)
        animbone::gInsideStartBone = true;
    if (this == startBone || animbone::gInsideStartBone)
        BlendPose(pass);
    if (!(pass == 1 && passMark != 0))
    {
        for (CTreeNode* child = firstChild; child;)
        {
            CTreeNode* next = child->nextSibling;
            static_cast<CAnimationBone*>(child)->Evaluate(time, startBone, pass);
            child = next;
        }
    }
    // Cleared on leaving the subtree, or the siblings visited next would be blended too.
    if (this == startBone)
        animbone::gInsideStartBone = false;
    if (node)
    {
        // Undone only after the children, whose NormaliseWeights calls still read this node's
        // weightSum and channels. The raw pointers leave the stack before RemoveFinishedChannels
        // runs, and the zeroed sum lets the next pass accumulate afresh.
        for (const auto& channel : node->channels)
        {
            if (channel->group != pass)
                continue;
            channel->lastOfGroup = 0;
            std::erase(gAnimationChannelStack, channel.get());
        }
        node->weightSum = 0.0f;
        node->RemoveFinishedChannels(pass);
    }
}

// BlendPose mixes channels one after another, so each factor is the channel's share of the weight
// so far. Weights 0.5, 0.3 and 0.2 in one node give factors 1, 0.375 and 0.2, which restore those
// shares in the final pose. A factor depends only on entries at or below it, so popping a child's
// channels leaves the others valid.
void CAnimationBone::NormaliseWeights()
{
    float sum = 0.0f;
    bool boundary = false;
    for (size_t i = 0; i < gAnimationChannelStack.size(); ++i)
    {
        CAnimationChannel* channel = gAnimationChannelStack[i];
        float nodeSum = channel->GetNode() ? channel->GetNode()->weightSum : 1.0f;
        const float w = channel->GetWeight();
        float h = w;
        if (channel->startFlags & ANIM_YIELD_WEIGHT)
        {
            // The channel takes only what the node's other channels leave.
            h = w * std::max(0.0f, 1.0f - (nodeSum - w));
            // With weight 0.5 beside others totalling 0.8, h is 0.1 and the node's sum becomes
            // 0.9.
            nodeSum = h + (nodeSum - w);
        }
        if (i == 0)
        {
            channel->blendFactor = 1.0f;
        }
        else
        {
            if (boundary)
            {
                boundary = false;
                // A deeper node overrides what lies below it by its own total: at 1 the inherited
                // pose vanishes, at 0.25 it keeps 0.75.
                sum = 1.0f - std::min(nodeSum, 1.0f);
            }
            if (sum + h > 1e-6f)
                channel->blendFactor = h / (sum + h);
        }
        sum += h;
        if (channel->lastOfGroup)
            boundary = true;
    }
}

void CAnimationBone::BlendPose(int32_t pass)
{
    if (record == nullptr)
        return;
    CMeshNode& r = *record;
    const int32_t b = r.nodeIndex;
    CAnimTransform result;
    bool physics = false;
    for (size_t i = 0; i < gAnimationChannelStack.size(); ++i)
    {
        CAnimationChannel* channel = gAnimationChannelStack[i];
        const float t = channel->blendFactor;
        if ((i > 0 && t <= 1e-6f) || channel->IsBoneMasked(b))
            continue;
        CAnimTransform x;
        if (channel->SampleTransform(r, x))
        {
            // A true return ends the blend: the result is then neither stored in gPassPose nor
            // turned into a global matrix.
            physics = true;
            break;
        }
        if (channel->rootMotionBone == b)
        {
            // The sampled motion of this bone is dropped, except its height on request:
            // translation (3, 2, 5) becomes (0, 2, 0) with keepHeight.
            x.w = 1.0f;
            x.x = x.y = x.z = 0.0f;
            x.tx = 0.0f;
            x.ty = channel->keepHeight ? x.ty : 0.0f;
            x.tz = 0.0f;
        }
        if (const float* additive = channel->GetAdditiveRotation(r))
        {
            const float q[4] = {x.w, x.x, x.y, x.z};
            float out[4];
            animbone::Multiply(q, additive, out);
            x.w = out[0], x.x = out[1], x.y = out[2], x.z = out[3];
        }
        if (i == 0)
        {
            result = x;
            continue;
        }
        float d = result.w * x.w + result.x * x.x + result.y * x.y + result.z * x.z;
        CAnimTransform q = x;
        if (d < 0.0f)
        {
            // The shorter arc: the same rotation with the opposite sign.
            q.w = -q.w, q.x = -q.x, q.y = -q.y, q.z = -q.z;
            d = -d;
        }
        float a = 1.0f - t;
        float k = t;
        // Nearly equal rotations keep the linear factors, because sinTheta approaches zero there.
        // Otherwise, d = 0.5 gives theta = 60 degrees, and t = 0.5 makes both factors about 0.577.
        if (1.0f - d > 0.001f)
        {
            const float theta = std::acos(std::min(d, 1.0f));
            const float sinTheta = std::sin(theta);
            a = std::sin((1.0f - t) * theta) / sinTheta;
            k = std::sin(t * theta) / sinTheta;
        }
        result.w = a * result.w + k * q.w;
        result.x = a * result.x + k * q.x;
        result.y = a * result.y + k * q.y;
        result.z = a * result.z + k * q.z;
        result.tx = (1.0f - t) * result.tx + t * x.tx;
        result.ty = (1.0f - t) * result.ty + t * x.ty;
        result.tz = (1.0f - t) * result.tz + t * x.tz;
    }
    if (pass > 0)
    {
        if (!physics && b < MAX_HIERARCHY_SIZE)
            gPassPose[b] = result;
        return;
    }
    if (!physics)
        r.ComputeGlobalMatrix((r.poseFlags & MESH_NODE_POSED_BY_CHANNEL) != 0, result);
    // Runs even when the blend was cut short, so the palette still receives the record's matrix.
    if (gAnimationPoseTarget)
    {
        Matrix3x4* palette = gAnimationPoseTarget->GetPalette();
        if (palette && r.paletteIndex < gAnimationPoseTarget->GetCapacity())
            r.WriteSkinMatrix(palette);
    }
}

// Here passMark applies whatever the pass: 1 skips the subtree, 2 only the children. A bone that
// yields no rotation keeps its old table entry.
void CAnimationBone::ComputeAdditiveRotations(CAnimationChannel* channel, int32_t pass,
                                              CAdditiveRotationTable* table, int32_t tableIndex)
{
    if (passMark == 1)
        return;
    if (channel && gAnimationPoseTarget && record && table && tableIndex >= 0 &&
        tableIndex < CAdditiveRotationTable::kSetCount)
    {
        record->poseFlags |= MESH_NODE_POSED_BY_CHANNEL;
        const int32_t b = record->nodeIndex;
        CAnimTransform q;
        if (channel->SampleRotation(*record, q))
        {
            // The pass pose relative to the channel's first-key rotation: conjugate(Q) . P.
            const float conjugateQ[4] = {q.w, -q.x, -q.y, -q.z};
            const float p[4] = {gPassPose[b].w, gPassPose[b].x, gPassPose[b].y, gPassPose[b].z};
            // The order matches BlendPose, which multiplies the additive rotation on the right:
            // for unit Q, Q . conjugate(Q) . P gives back P.
            animbone::Multiply(conjugateQ, p, table->rotations[tableIndex][b]);
        }
    }
    (void)pass;
    if (passMark != 0)
        return;
    for (CTreeNode* child = firstChild; child; child = child->nextSibling)
        static_cast<CAnimationBone*>(child)->ComputeAdditiveRotations(channel, pass, table, tableIndex);
}

// boneName must not be null, as the string comparison reads it. Among duplicate names the first in
// pre-order wins.
CAnimationBone* CAnimationBone::FindByName(const char* boneName)
{
    if (name == boneName)
        return this;
    for (CTreeNode* child = firstChild; child; child = child->nextSibling)
    {
        if (CAnimationBone* found = static_cast<CAnimationBone*>(child)->FindByName(boneName))
            return found;
    }
    return nullptr;
}
