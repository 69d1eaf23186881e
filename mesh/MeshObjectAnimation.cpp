// CMeshObject: the animation operations (nodes, starts, weights, stops, procedural and
// physics channels, the animation source) and the per-frame animate step that evaluates the
// mixer once, skins the vertices into the animation buffer and fills the node-matrix outputs.
#include "mesh/MeshObject.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "core/Quaternion.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/AnimationBuffer.h"
#include "render/FrameTextureStats.h"
#include "scene/DrawFilter.h"
#include "scene/FrameClock.h"
#include "scene/PhysicsDoll.h"

namespace meshobjectanimation
{
// Bit of the game's draw filter that turns CPU skinning off.
constexpr uint32_t kNoSoftwareSkinning = 0x800;

// The scalar part is called c in Quaternion and w in CAnimTransform, so the fields are matched one
// by one. The rotation is copied as given and not normalised here, so a caller that needs a unit
// quaternion must pass one.
CAnimTransform ToTransform(const Quaternion& rotation, const CVector3& translation)
{
    CAnimTransform t;
    t.w = rotation.c;
    t.x = rotation.x;
    t.y = rotation.y;
    t.z = rotation.z;
    t.tx = translation.x;
    t.ty = translation.y;
    t.tz = translation.z;
    return t;
}

// Restores the identity root parent matrix when the evaluation scaled it.
class RootScale
{
public:
    // The test for 1 is exact: a template of scale 1 never touches the shared root matrix, neither
    // here nor in the destructor.
    explicit RootScale(float scale) : m_scaled(scale != 1.0f)
    {
        if (!m_scaled)
            return;
        Matrix m = Matrix::IDENTITY;
        // The same factor goes on the three diagonal axes and m[3][3] stays 1, so a scale of 2
        // doubles lengths along x, y and z alike.
        m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
        SetRootMatrix(m);
    }
    // Puts back the identity, not the matrix found at construction, so two scaled scopes must not
    // be nested: the inner one would end the outer one's scale too early.
    ~RootScale()
    {
        if (m_scaled)
            SetRootMatrix(Matrix::IDENTITY);
    }
    // A copy would run the destructor a second time and reset the root matrix while the first
    // scope still needs it, so copying is ruled out.
    RootScale(const RootScale&) = delete;
    RootScale& operator=(const RootScale&) = delete;

private:
    // Remembers whether the constructor set the root matrix, so that the destructor undoes only
    // what was done.
    bool m_scaled;
};
} // namespace meshobjectanimation

// Creates the mixer on first need, so an object that is never animated carries none. Methods that
// start or add something go through here; those that stop, change or query test animationMixer
// themselves and do nothing when it is null. The object keeps ownership and the returned pointer
// is only borrowed.
CAnimationMixer* CMeshObject::EnsureValidAnimationMixer()
{
    if (!animationMixer)
    {
        animationMixer = std::make_unique<CAnimationMixer>();
        // The mixer is stored and bound to this object before the nodes are created: a call to
        // AddAnimationNode made from CreateAnimationNodes then finds a mixer in place and does not
        // create another.
        animationMixer->BindToObject(this);
        CreateAnimationNodes();
    }
    return animationMixer.get();
}

bool CMeshObject::AddAnimationNode(const char* nodeName, const char* boneName, const char* parentName)
{
    return EnsureValidAnimationMixer()->AddNode(nodeName, boneName, parentName);
}

bool CMeshObject::RemoveAnimationNode(const char* nodeName)
{
    // With no mixer there is no node to remove, so the answer is false and no mixer is made just
    // to find that out.
    return animationMixer && animationMixer->RemoveNode(nodeName);
}

float CMeshObject::StartAnimation(const char* slotName, const char* nodeName, const CGameTime& startTime,
                                  uint32_t flags, float weight, float fadeInTime, float releaseTime,
                                  float timeScale, int32_t group, float startOffset)
{
    // The members of AnimationStart follow another order than the parameters: startTime comes
    // first in the call but fifth here, after releaseTime. Keep both lists in step when a member
    // is added, since several neighbours are floats and a swap would still compile.
    const AnimationStart start{flags,     weight,    fadeInTime, releaseTime,
                               startTime, timeScale, group,      startOffset};
    return EnsureValidAnimationMixer()->StartAnimation(slotName, nodeName, start);
}

// Same start as the overload above, but the slot is given by its index, which spares the search by
// name. Neither overload tests the ragdoll or adds the slot's time offset; StartAnimationBySlot
// does both.
float CMeshObject::StartAnimation(int32_t slotIndex, const char* nodeName, const CGameTime& startTime,
                                  uint32_t flags, float weight, float fadeInTime, float releaseTime,
                                  float timeScale, int32_t group, float startOffset)
{
    const AnimationStart start{flags,     weight,    fadeInTime, releaseTime,
                               startTime, timeScale, group,      startOffset};
    return EnsureValidAnimationMixer()->StartAnimationBySlot(slotIndex, nodeName, start);
}

// Changes the weight of a channel that already plays and never starts one. False means that there
// is no mixer, a name is null or no such channel was found on the node.
bool CMeshObject::ChangeAnimationWeight(const char* slotName, const char* nodeName, float weight,
                                        float duration)
{
    if (!animationMixer || slotName == nullptr || nodeName == nullptr)
        return false;
    // The channel search needs the bone tree, which may not have been built yet if nothing has
    // been evaluated, so it is built on demand before the lookup.
    if (animationMixer->GetBoneTree() == nullptr)
        animationMixer->BuildBoneTree();
    CAnimationChannel* channel = animationMixer->FindChannelBySlotName(slotName, nodeName);
    if (channel == nullptr)
        return false;
    channel->ChangeWeight(weight, duration);
    return true;
}

// Variant for callers that hold a key, where -1 stands for no key and is turned away before the
// mixer is searched.
bool CMeshObject::ChangeAnimationWeightByKey(int32_t key, const char* nodeName, float weight, float duration)
{
    if (!animationMixer || nodeName == nullptr || key == -1)
        return false;
    if (animationMixer->GetBoneTree() == nullptr)
        animationMixer->BuildBoneTree();
    CAnimationChannel* channel = animationMixer->FindChannelByKey(key, nodeName);
    if (channel == nullptr)
        return false;
    channel->ChangeWeight(weight, duration);
    return true;
}

// Resolves the name to a slot index and hands that on as the channel key, since an animation
// started from a slot is looked up by its slot index. A disabled mixer is left alone, and an
// unknown name does nothing.
void CMeshObject::StopAnimation(const char* slotName, const char* nodeName, float releaseTime)
{
    if (!animationMixer || slotName == nullptr || nodeName == nullptr || !animationMixer->enabled)
        return;
    if (animationMixer->GetBoneTree() == nullptr)
        animationMixer->BuildBoneTree();
    // The random choice is off, so the same name resolves the same way on each call and is not
    // spread over variants.
    const int32_t index = FindAnimationByName(slotName, false);
    if (index >= 0)
        StopAnimationByKey(index, nodeName, releaseTime);
}

// Fades out one channel of the node. The bone tree is not built here, unlike in StopAnimation,
// which makes sure of it before calling.
void CMeshObject::StopAnimationByKey(int32_t key, const char* nodeName, float releaseTime)
{
    if (!animationMixer || nodeName == nullptr || key == -1)
        return;
    CAnimationChannel* channel = animationMixer->FindChannelByKey(key, nodeName);
    if (channel == nullptr)
        return;
    // A negative time asks for the slot's own release time: -1 with a slot value of 0.25 releases
    // over 0.25. A channel without a slot has no such value, so the negative time is passed on to
    // it unchanged.
    if (releaseTime < 0.0f && channel->GetSlot())
        releaseTime = channel->GetSlot()->releaseTime;
    channel->StopWithRelease(releaseTime);
}

// Plays a fixed transform on a node instead of a slot's keys. The returned key is what
// SetProceduralAnimationSRT needs later to move the same channel.
int32_t CMeshObject::StartProceduralAnimation(const char* nodeName, const Quaternion& rotation,
                                              const CVector3& translation, uint32_t flags, float weight,
                                              float fadeInTime, float releaseTime, const CGameTime& startTime,
                                              float length)
{
    const int32_t key = EnsureValidAnimationMixer()->StartProceduralAnimation(
        nodeName, meshobjectanimation::ToTransform(rotation, translation), flags, weight, fadeInTime,
        releaseTime, startTime, length);
    // A key of 0 counts as not started, so the object is then not marked as animating. The mark
    // matters because AnimateStep skips a software-skinned object without it.
    if (key != 0)
        flagByte1 |= OBJFLAG1_ANIMATING;
    return key;
}

// Replaces the transform of a running procedural channel. It is meant for an animation already
// started, so it neither creates a mixer nor builds a missing bone tree, but returns false.
bool CMeshObject::SetProceduralAnimationSRT(const char* nodeName, int32_t key, const Quaternion& rotation,
                                            const CVector3& translation)
{
    if (!animationMixer || nodeName == nullptr || !animationMixer->enabled || key == -1 ||
        animationMixer->GetBoneTree() == nullptr)
        return false;
    CAnimationChannel* channel = animationMixer->FindChannelByKey(key, nodeName);
    // Keys of slot animations go through the same lookup, so the type has to be checked before the
    // cast below; otherwise a slot's channel would be treated as a procedural one.
    if (channel == nullptr || channel->GetType() != ANIMATION_CHANNEL_PROCEDURAL)
        return false;
    static_cast<CProceduralAnimationChannel*>(channel)->SetSRT(
        meshobjectanimation::ToTransform(rotation, translation));
    return true;
}

void CMeshObject::PrintNodeInfo(const char* nodeName)
{
    if (!animationMixer)
        return;
    CAnimationNode* node = animationMixer->FindNode(nodeName);
    if (node == nullptr)
    {
        ConsolePrint(COLOR_YELLOW, "Node name not found");
        return;
    }
    node->PrintInfo();
}

// Lets this object take its animation from another one; null is passed to the mixer as well. The
// result is false only when the mixer refuses the source.
bool CMeshObject::SetAnimationSource(CMeshObject* object)
{
    if (object)
        EnsureValidAnimationMixer();
    // Reached without a mixer only when object is null: there is no source to clear, which counts
    // as success.
    if (!animationMixer)
        return true;
    if (!animationMixer->SetAnimationSource(object))
        return false;
    flagByte1 |= OBJFLAG1_ANIMATING;
    return true;
}

// Gives the slot index in the template, or -1 when the template or the name is missing. Callers
// must test for a negative index before using it.
int32_t CMeshObject::FindAnimationByName(const char* slotName, bool random) const
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    return meshTemplate && slotName ? meshTemplate->FindAnimationSlot(slotName, random) : -1;
}

void CMeshObject::RemoveAllAnimations(const char* nodeName)
{
    if (animationMixer)
        animationMixer->RemoveAllAnimations(nodeName);
}

void CMeshObject::ReleaseAllAnimations(const char* nodeName, bool recursive)
{
    if (!animationMixer)
        return;
    // A null name means the root node, whereas a name that is not found gives null and releases
    // nothing.
    CAnimationNode* node = nodeName ? animationMixer->FindNode(nodeName) : animationMixer->GetRootNode();
    if (node)
        node->ReleaseAllAnimations(recursive);
}

void CMeshObject::StartPhysicsAnimation(const char* nodeName, uint32_t flags, float weight, float fadeInTime)
{
    EnsureValidAnimationMixer()->StartPhysicsAnimation(nodeName, flags, weight, fadeInTime);
}

CProceduralNodeTransform* CMeshObject::SetBoneOverride(int32_t boneIndex, const CVector3& translation, float ax,
                                                 float ay, float az)
{
    const float t[3] = {translation.x, translation.y, translation.z};
    return EnsureValidAnimationMixer()->SetBoneOverride(boneIndex, t, ax, ay, az);
}

void CMeshObject::SetAnimationTime(const CGameTime& time)
{
    if (animationMixer)
        animationMixer->SetTime(time);
}

// Resets the mixer only; ResetAnimations also removes the animations of a node afterwards.
void CMeshObject::ResetAnimation()
{
    if (animationMixer)
        animationMixer->Reset();
}

void CMeshObject::ResetAnimations(const char* nodeName)
{
    if (!animationMixer)
        return;
    animationMixer->Reset();
    RemoveAllAnimations(nodeName);
}

// Script-style start by name: it resolves the time, the slot and the node kind from the flags,
// then leaves all further checks to StartAnimationBySlot. An unknown name arrives there as a
// negative index and gives 0.
float CMeshObject::StartAnimationByName(const char* slotName, uint32_t flags, int32_t extra,
                                        const CGameTime* startTime, float timeScale, float startOffset,
                                        float fadeInTime, float releaseTime)
{
    if (slotName == nullptr)
        return 0.0f;
    const CGameTime time = AnimationStartTime(startTime, flags);
    // Flag 0x10 turns on the random choice among slots found for the name, and flag 0x20 selects
    // node kind 1 instead of 3.
    const int32_t index = FindAnimationByName(slotName, (flags & 0x10) != 0);
    const int32_t nodeKind = (flags & 0x20) ? 1 : 3;
    return StartAnimationBySlot(index, time, flags, gNoneNameId, nodeKind, extra, timeScale, startOffset,
                                fadeInTime, releaseTime);
}

// An explicit time wins over the flags. Without one, flag 0x8 picks the clock's system time and
// otherwise the frame time is used, which is the same for all starts that read it between two
// clock updates.
CGameTime CMeshObject::AnimationStartTime(const CGameTime* startTime, uint32_t flags)
{
    if (startTime)
        return *startTime;
    return (flags & 0x8) ? gFrameClock.CurrentSystemTime : gFrameClock.CurrentFrameTime;
}

float CMeshObject::StartAnimationBySlot(int32_t slotIndex, const CGameTime& startTime, uint32_t flags,
                                        int32_t, int32_t nodeKind, int32_t, float timeScale,
                                        float startOffset, float fadeInTime, float releaseTime)
{
    // An active ragdoll owns the pose, so no slot animation may start until it ends; the caller
    // sees the same 0 as for a bad index.
    if (slotIndex < 0 || (physicsDoll && physicsDoll->IsActive()))
        return 0.0f;
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr)
        return 0.0f;
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    CAnimationSlot* slot = slotIndex < slots.GetCount() ? slots[slotIndex] : nullptr;
    if (slot == nullptr)
        return 0.0f;
    flagByte1 |= OBJFLAG1_ANIMATING;
    if (animationMixer)
        animationMixer->SetBoxesFromSlot(*slot);
    // The slot's offset is added to the caller's and does not replace it: 0.2 from the call and
    // 0.5 from the slot start at 0.7. With ANIM_NO_TIME_OFFSET the start stays at 0.2.
    if ((flags & ANIM_NO_TIME_OFFSET) == 0)
        startOffset += slot->timeOffset;
    const char* nodeName = GetAnimationNodeName(nodeKind, flags);
    // Starts by this path always have full weight 1 and group 0; use the StartAnimation overloads
    // to choose others.
    const AnimationStart start{flags, 1.0f, fadeInTime, releaseTime, startTime, timeScale, 0, startOffset};
    const float result = EnsureValidAnimationMixer()->StartAnimationBySlot(slotIndex, nodeName, start);
    // Done after the start, because the slot can bring its own boxes and the object's bounds must
    // follow them.
    UpdateGlobalBoundingBox();
    return result;
}

const char* CMeshObject::GetAnimationNodeName(int32_t, uint32_t) const
{
    return "root";
}

// Null unless a ragdoll is present and active, so callers can use the pointer itself as the test.
CPhysicsPoseSource* CMeshObject::GetPhysicsPoseSource() const
{
    return physicsDoll && physicsDoll->IsActive() ? physicsDoll->GetPoseSource() : nullptr;
}

// Points each solid piece at the first float of the pose's matrix palette. The pieces borrow that
// memory, so the pointers hold only as long as the palette does. Without a pose or palette they
// are set to null, which drops pointers left from an earlier evaluation.
void CMeshObject::OnAfterAnimationUpdate()
{
    const CNodeHierarchy* pose = animationMixer ? animationMixer->GetPose() : nullptr;
    const float* bones = pose && pose->GetPalette() ? pose->GetPalette()[0].m[0] : nullptr;
    for (auto& piece : solidPieces)
        piece->boneMatrices = bones;
}

// --- The animate step ------------------------------------------------------------------------

void CMeshObject::AnimateAt(const CGameTime& time, bool skin)
{
    // The time must be set first, as the step evaluates the mixer at whatever time it holds.
    SetAnimationTime(time);
    AnimateStep(skin);
}

// Does two jobs that may fall in separate calls: evaluating the pose, once per frame and
// generation, and skinning the vertices, once per pose and buffer frame. For example,
// AnimateStep(false) evaluates only; a later AnimateStep(true) in the same frame skins from that
// pose, and a third call returns early.
void CMeshObject::AnimateStep(bool skin)
{
    CMeshTemplate* meshTemplate = GetMeshTemplate();
    if (meshTemplate == nullptr || !animationMixer)
        return;
    // Software skinning needs the animating flag and a template without a static vertex buffer.
    // Hardware-skinned templates pass the next test in either case, since they need the matrices.
    const bool animated = (flagByte1 & OBJFLAG1_ANIMATING) != 0 && !meshTemplate->vertexBuffer;
    if (!meshTemplate->hardwareSkinning && !animated)
        return;
    CAnimationMixer& mixer = *animationMixer;
    const int32_t frame = gFrameTextureStats.GetFrameNumber();
    const int32_t generation = GetAnimationGeneration();
    // A changed generation forces a new evaluation within the same frame, and so does setting
    // evaluationFrame to -1, as GetNullLocalPositionSlow does.
    const bool newFrame = frame != mixer.evaluationFrame || generation != mixer.evaluationGeneration;
    // The 1 is added so that a counter of 0 gives stamp 1, which keeps a stamp of 0 from matching
    // a real buffer frame.
    const int32_t bufferFrame = gAnimationBuffer ? gAnimationBuffer->GetFrameCounter() + 1 : 0;
    // Skinned vertices go stale in two ways: the pose is evaluated anew, or the animation buffer
    // has moved on to another frame and the object's block belongs to the old one.
    if (newFrame || (gAnimationBuffer && animationBufferStamp != bufferFrame))
        mixer.skinnedVerticesValid = 0;
    const bool wantSkin = skin && !mixer.skinnedVerticesValid;
    if (!wantSkin && !newFrame)
        return;
    // Runs ahead of the evaluation, and also on a call that only skins.
    if (physicsDoll)
        physicsDoll->Animate();

    CMeshGeometry* geometry = meshTemplate->GetMeshData();
    if (newFrame)
    {
        gFrameTextureStats.AddToCounter(FRAME_COUNTER_ANIMATED_OBJECTS, 1);
        // Stamped first: an animation source that asks this object for its pose in the
        // same frame gets the pose being made instead of starting another evaluation.
        mixer.evaluationFrame = frame;
        mixer.evaluationGeneration = generation;
        // Lives to the end of this block, so the hooks and the evaluation all see the scaled root.
        // The identity is back before skinning and before the next object is evaluated.
        meshobjectanimation::RootScale scale(meshTemplate->Scale);
        OnBeforeAnimationUpdate();
        mixer.Evaluate(0, nullptr);
        OnAfterAnimationUpdate();
    }

    if (wantSkin && geometry->GetVertexCount() > 0)
    {
        if (meshTemplate->hardwareSkinning)
        {
            // The vertices are transformed on the graphics side, so there is nothing to write; the
            // mark only stops later calls of this frame from coming here again.
            mixer.skinnedVerticesValid = 1;
        }
        else if ((gDrawFilter & meshobjectanimation::kNoSoftwareSkinning) == 0)
        {
            uint8_t* vertices = nullptr;
            const bool wide = meshTemplate->HasSecondVertexStream();
            // A block already filled in this buffer frame is kept instead of taking a second one
            // from the buffer.
            if (gAnimationBuffer && animationBufferStamp == bufferFrame && mixer.skinnedVertices)
            {
                vertices = mixer.skinnedVertices;
            }
            else if (gAnimationBuffer && mixer.GetPose() && mixer.GetPose()->GetPalette())
            {
                int32_t offset = 0;
                // Null when the buffer gives no room. The stamp and the valid mark then stay
                // unset, so the next call that wants skinning tries again.
                vertices = gAnimationBuffer->AllocateVertices(geometry->GetVertexCount(), wide, &offset);
                if (vertices)
                {
                    const Matrix3x4* palette = mixer.GetPose()->GetPalette();
                    // Templates with a second vertex stream use the wide layout, which carries
                    // tangents too. The same flag sized the allocation, so the two must agree or
                    // the skinning would write past its block.
                    if (wide)
                        geometry->SkinVerticesWithTangents(reinterpret_cast<float*>(vertices),
                                                           geometry->GetVertices(),
                                                           meshTemplate->tangentFrames.get(), palette);
                    else
                        geometry->SkinVertices(reinterpret_cast<CMeshGeometryVertex*>(vertices),
                                               geometry->GetVertices(), palette);
                    // Offset and stamp are written together and only after success: the stamp
                    // tells which buffer frame the offset belongs to.
                    animationBufferOffset = offset;
                    animationBufferStamp = bufferFrame;
                }
            }
            if (vertices)
                mixer.skinnedVerticesValid = 1;
            // Null is stored as well, so a failed allocation cannot leave an old pointer for the
            // reuse test above.
            mixer.skinnedVertices = vertices;
        }
    }

    if (newFrame)
    {
        // gNodeGlobalMatrices is shared by all objects and holds the latest evaluation, so the
        // mount matrices are copied out now, before another object overwrites them. Mount points
        // without storage, special nodes that are not set and node numbers beyond the geometry are
        // skipped.
        for (int32_t index = 0; index < kMountPointCount; ++index)
        {
            const uint8_t node = geometry->GetSpecialNode(index);
            if (mountPoints[index] && node != CMeshGeometry::kNoSpecialNode &&
                node < geometry->GetNodeCount())
                *mountPoints[index] = gNodeGlobalMatrices[node];
        }
        // Objects mounted on bones take the bones' new matrices.
        UpdateHierarchyMounts();
        UpdateMeshEffect();
    }
}
