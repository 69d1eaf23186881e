// A mesh template with a four-bone skeleton ("Scene.Root" > "Scene.Spine" > "Scene.Head"
// and "Scene.Arm"), four vertices each bound wholly to one bone, and animation slots whose
// clips are built in code; mesh objects of it hang under the scene root. Frames advance
// through the global frame counter, times are set directly in counter ticks.
#pragma once

#include "../../core/ConsoleLogCapture.h"
#include "../MeshObjectFixture.h"

#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "files/GameDebugFeel.h"
#include "game/Game.h"
#include "mesh/animation/AnimationBone.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/FrameTextureStats.h"
#include "scene/DrawFilter.h"
#include "scene/FrameClock.h"

#include <cmath>
#include <memory>
#include <vector>

namespace animfixture
{
// One curve: a node name, rotation keys (time, Euler degrees) and one position key.
struct CurveRow
{
    const char* node;
    std::vector<CAnimationKey> rotations;
    CAnimationKey position;
};

inline CGameTime Seconds(double s)
{
    return CGameTime(s);
}

inline CAnimationKey Key(float t, float x, float y, float z)
{
    return CAnimationKey{t, x, y, z};
}

// One skeleton node: its name, parent index, child count and rest translation.
struct BoneRow
{
    const char* name;
    uint8_t parent;
    uint8_t children;
    CVector3 t;
};

// The nodes (depth first) as skinning bones i with their rest poses; each bone's bind
// matrix is the inverse of its rest global matrix.
inline void SetSkeleton(CMeshGeometry& g, const BoneRow* bones, int32_t count)
{
    auto nodes = std::make_unique<CMeshNode[]>(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        nodes[i].SetName(bones[i].name);
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].parentIndex = bones[i].parent;
        nodes[i].childCount = bones[i].children;
        nodes[i].localMatrix = meshobjectfixture::Translation(bones[i].t);
        nodes[i].restPose = DecomposeMatrix(nodes[i].localMatrix);
        nodes[i].typeBits = MESH_NODE_SKIN_BONE;
        nodes[i].paletteIndex = uint8_t(i);
    }
    g.SetNodes(count, std::move(nodes));
    g.FindSpecialNodes();
    g.ResetNodePose();
    for (int32_t i = 0; i < count; ++i)
        g.GetNodes()[i].bindMatrix = gNodeGlobalMatrices[i].InverseMatrix();
}

// The rotation of a transform as Euler z degrees (for rotations about z only).
inline float AngleZ(const CAnimTransform& t)
{
    return 2.0f * std::atan2(t.z, t.w) * 180.0f / kPi;
}
} // namespace animfixture

class AnimationMixerFixture : public MeshObjectFixture
{
protected:
    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &m_debug;
        m_savedFrameTime = gFrameClock.CurrentFrameTime;
        m_savedDrawFilter = gDrawFilter;
        gFrameClock.CurrentFrameTime = CGameTime::ZERO;
        m_skeleton = AddSkeletonTemplate(70, "skeleton_int");
    }

    void TearDown() override
    {
        gAnimationSoundKeysHandler = nullptr;
        gFrameClock.CurrentFrameTime = m_savedFrameTime;
        gDrawFilter = m_savedDrawFilter;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        SetRootMatrix(Matrix::IDENTITY);
        MeshObjectFixture::TearDown();
        // The templates (and their slots) are gone: the clips may go now.
        m_clips.clear();
    }

    // The skeleton template: nodes in depth-first order with translations along y (Spine,
    // Head) and x (Arm); vertex i is bound to bone i.
    // headName may give Head a special node's name (a node-matrix output).
    CMeshTemplate* AddSkeletonTemplate(int32_t id, const char* name, const char* headName = "Scene.Head")
    {
        auto made = std::make_unique<meshobjectfixture::ObjectMakingTemplate>(id, name, nullptr);
        made->SetDefaults();
        CMeshGeometry& g = *made->GetMeshData();
        meshobjectfixture::BuildGeometry(g, {});
        const animfixture::BoneRow bones[4] = {{"Scene.Root", CMeshNode::kNoParent, 1, {0, 0, 0}},
                                               {"Scene.Spine", 0, 2, {0, 1, 0}},
                                               {headName, 1, 0, {0, 1, 0}},
                                               {"Scene.Arm", 1, 0, {1, 0, 0}}};
        animfixture::SetSkeleton(g, bones, 4);
        auto influences = std::make_unique<uint32_t[]>(4);
        auto spans = std::make_unique<uint32_t[]>(4);
        for (uint32_t v = 0; v < 4; ++v)
        {
            influences[v] = (16777215u << 8) | v;
            spans[v] = v | (1u << 24);
        }
        g.SetInfluences(4, std::move(influences), std::move(spans), 4);
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    // A clip of the curves (in order) with the length.
    CAnimationClip* MakeClip(const std::vector<animfixture::CurveRow>& curves, float length)
    {
        auto clip = std::make_unique<CAnimationClip>();
        clip->Clear();
        clip->length = length;
        for (const animfixture::CurveRow& curveRow : curves)
        {
            CAnimationCurve curve;
            curve.SetName(curveRow.node);
            curve.rotationKeyCount = uint16_t(curveRow.rotations.size());
            curve.positionKeyCount = 1;
            clip->curves.push_back(curve);
            for (const CAnimationKey& key : curveRow.rotations)
                clip->keys.push_back(key);
            clip->keys.push_back(curveRow.position);
        }
        m_clips.push_back(std::move(clip));
        return m_clips.back().get();
    }

    // A slot of the template at the next index, playing the clip.
    int32_t AddSlot(CMeshTemplate* meshTemplate, const char* name, CAnimationClip* clip, float time,
                    float interpolation = 0.2f, float release = 0.25f)
    {
        CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
        const int32_t index = slots.GetCount();
        auto* slot = new CAnimationSlot(int16_t(index));
        slot->SetName(name);
        slot->SetClip(clip, false);
        slot->time = time;
        slot->interpolationTime = interpolation;
        slot->releaseTime = release;
        slots.Append(slot);
        return index;
    }

    // A clip turning Spine about z from `from` to `to` degrees over its length, with the
    // rest translations.
    CAnimationClip* SpineTurn(float from, float to, float length = 1.0f)
    {
        using animfixture::Key;
        return MakeClip({{"Root", {Key(0, 0, 0, 0)}, Key(0, 0, 0, 0)},
                         {"Spine", {Key(0, 0, 0, from), Key(length, 0, 0, to)}, Key(0, 0, 1, 0)},
                         {"Head", {Key(0, 0, 0, 0)}, Key(0, 0, 1, 0)},
                         {"Arm", {Key(0, 0, 0, 0)}, Key(0, 1, 0, 0)}},
                        length);
    }

    // Advances the global frame counter.
    static void NextFrame() { gFrameTextureStats.BeginFrame(); }

    // Evaluates the object's mixer at time in a new frame.
    static void EvaluateAt(CMeshObject* object, double seconds)
    {
        NextFrame();
        object->GetAnimationMixer()->SetTime(animfixture::Seconds(seconds));
        object->GetAnimationMixer()->Evaluate(0, nullptr);
    }

    // The local pose the evaluation gave a bone, read back from its global matrix.
    static CAnimTransform GlobalPose(int32_t node) { return DecomposeMatrix(gNodeGlobalMatrices[node]); }

    CGameDebugFeel m_debug;
    CGameDebugFeel* m_savedDebug = nullptr;
    CGameTime m_savedFrameTime;
    uint32_t m_savedDrawFilter = 0;
    CMeshTemplate* m_skeleton = nullptr;
    std::vector<std::unique_ptr<CAnimationClip>> m_clips;
};
