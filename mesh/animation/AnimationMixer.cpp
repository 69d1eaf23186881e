// CAnimationMixer: the node tree and its name index, the bone tree, starting and stopping
// channels, the special channels, bone masks, the evaluation and the animation source.
#include "mesh/animation/AnimationMixer.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/NamePool.h"
#include "core/PerfCounter.h"
#include "files/GameDebugFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationBone.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/FrameTextureStats.h"
#include "scene/FrameClock.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

// Plays animations on an object's skeleton through two linked trees: bones built from the
// geometry's node records, and named nodes that own the channels. Starting something looks up a
// node by name and gives it a channel; Evaluate then walks the bone tree at animationTime with the
// pose as its target, or copies the pose of a source object instead. SetTime has to run before
// Evaluate for the time to move on. Bones and nodes point at each other, and boneOverrideChannel
// points into the root's channels, so deleting either side means clearing these links too.
CPerfCounter gAnimationCounter;

namespace animmixer
{
// Brackets the animation section of the performance counters.
class AnimationSection
{
public:
    // Begin and End are tied to the object's lifetime, so every way out of a measured function
    // closes the section.
    AnimationSection() { gAnimationCounter.Begin(); }
    ~AnimationSection() { gAnimationCounter.End(); }
};

int32_t gEvaluationCount = 0;
int32_t gAnimationGeneration = 0;

// The lower corner starts at the largest value and the upper at the smallest, so the first point
// merged by minimum and maximum sets both corners.
void EmptyBox(float box[6])
{
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
}

// Null at any step (no owner, no template, no geometry) comes back as null, so callers need a
// single test.
CMeshGeometry* GeometryOf(CMeshObject* owner)
{
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    return meshTemplate ? meshTemplate->GetMeshData() : nullptr;
}
} // namespace animmixer

void AdvanceAnimationGeneration()
{
    ++animmixer::gAnimationGeneration;
}

int32_t GetAnimationGeneration()
{
    return animmixer::gAnimationGeneration;
}

// Returns a pointer into the given string, not a copy. "rig.arm" gives "arm", and a name without a
// dot comes back whole.
const char* StripBoneName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

bool ReportStartedAnimations()
{
    return gEngineGlobals.GameDebugFeel && gEngineGlobals.GameDebugFeel->Report_started_animations;
}

// --- Name index ---------------------------------------------------------------------------

uint32_t CAnimationNodeIndex::Hash(const char* name)
{
    uint32_t hash = 0;
    for (const char* p = name; *p; ++p)
    {
        // Going through signed char makes characters above 127 extend their sign in the same way
        // on each platform.
        const uint32_t c = uint32_t(int32_t(static_cast<signed char>(*p)));
        // For "ab" the hash is 97 after the first character, then 97 ^ 98 ^ (97 << 5) = 3107.
        // Upper and lower case hash differently, so lookups are case-sensitive. The name must not
        // be null.
        hash = hash ^ c ^ (hash << 5);
    }
    return hash;
}

void CAnimationNodeIndex::Insert(const char* name, CAnimationNode* node)
{
    // No check for an existing entry is made here; AddNode looks the name up first to keep names
    // unique.
    m_buckets[Hash(name) % kBucketCount].push_back(Entry{name, node});
    ++m_count;
}

CAnimationNode* CAnimationNodeIndex::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const Entry& entry : m_buckets[Hash(name) % kBucketCount])
    {
        if (entry.name == name)
            return entry.node;
    }
    return nullptr;
}

// Takes out the first entry of that name only, and keeps m_count in step with the buckets.
bool CAnimationNodeIndex::Remove(const char* name)
{
    std::list<Entry>& bucket = m_buckets[Hash(name) % kBucketCount];
    for (auto it = bucket.begin(); it != bucket.end(); ++it)
    {
        if (it->name == name)
        {
            bucket.erase(it);
            --m_count;
            return true;
        }
    }
    return false;
}

void CAnimationNodeIndex::Clear()
{
    for (std::list<Entry>& bucket : m_buckets)
        bucket.clear();
    m_count = 0;
}

// --- Construction and binding ---------------------------------------------------------------

CAnimationMixer::CAnimationMixer()
{
    animmixer::EmptyBox(box1);
    animmixer::EmptyBox(box2);
}

// The node tree goes while the bone tree still exists, because DeleteNodeTree walks the bones to
// clear their node links.
CAnimationMixer::~CAnimationMixer()
{
    pose.reset();
    DeleteNodeTree();
    delete boneTree;
    boneTree = nullptr;
    source.Detach();
}

// Everything that refers to nodes or their channels is emptied before the root is deleted: the
// name index, the override pointer and the link in each bone. The bone tree itself survives.
void CAnimationMixer::DeleteNodeTree()
{
    nameIndex.Clear();
    boneOverrideChannel = nullptr;
    if (boneTree)
    {
        std::vector<CTreeNode*> bones;
        boneTree->CollectSubtree(bones);
        for (CTreeNode* bone : bones)
            static_cast<CAnimationBone*>(bone)->node = nullptr;
    }
    delete rootNode;
    rootNode = nullptr;
}

void CAnimationMixer::BindToObject(CMeshObject* object)
{
    // The old pose is dropped first, so an object without geometry, or no object, leaves the mixer
    // without a pose instead of one sized for the previous skeleton.
    pose.reset();
    owner = object;
    if (CMeshGeometry* geometry = animmixer::GeometryOf(owner))
        pose = std::make_unique<CNodeHierarchy>(geometry->GetNodeCount(), geometry->GetUpperBodyNode(),
                                                geometry->GetLowerBodyNode(), geometry->GetPaletteSize());
    // Called last, when the owner and the pose are both in place.
    if (owner)
        owner->OnAnimationMixerBound();
}

bool CAnimationMixer::IsPoseValid() const
{
    // Bit 0 is set by Evaluate and CopyPoseFromSource after filling the palette, and cleared by
    // Reset.
    return pose && (pose->flags & 1) != 0;
}

// Makes one pass over the node records and links each bone to its parent by stripped name, so a
// parent's record has to come before its children's. Records without a name are skipped. The root
// animation node is then created or joined to the new tree, and pass marks are set from the
// owner's exclusion list.
void CAnimationMixer::BuildBoneTree()
{
    CMeshGeometry* geometry = animmixer::GeometryOf(owner);
    if (geometry == nullptr)
        return;
    CMeshNode* nodes = geometry->GetNodes();
    const int32_t count = geometry->GetNodeCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CMeshNode& record = nodes[i];
        const char* fullName = record.GetName();
        if (fullName == nullptr || fullName[0] == '\0')
            continue;
        const char* name = StripBoneName(fullName);
        if (record.parentIndex == CMeshNode::kNoParent)
        {
            // A later root record replaces the tree.
            if (boneTree)
            {
                std::vector<CTreeNode*> bones;
                boneTree->CollectSubtree(bones);
                for (CTreeNode* bone : bones)
                {
                    // Nodes outlive the bones being deleted here, so their links are cleared
                    // before the tree goes.
                    if (CAnimationNode* node = static_cast<CAnimationBone*>(bone)->node)
                        node->bone = nullptr;
                }
                delete boneTree;
            }
            boneTree = new CAnimationBone(&record, name);
            continue;
        }
        // Mesh records get no bone. The last test guards the array access below against a parent
        // index past the end.
        if ((record.typeBits & MESH_NODE_KIND_MASK) == MESH_NODE_MESH || boneTree == nullptr ||
            record.parentIndex >= count)
            continue;
        const char* parentName = StripBoneName(nodes[record.parentIndex].GetName());
        CAnimationBone* parentBone = parentName ? boneTree->FindByName(parentName) : nullptr;
        if (parentBone)
            parentBone->AppendChild(new CAnimationBone(&record, name));
    }
    // The node "root" is made even without a bone tree, with a null bone, so lookups of that name
    // succeed; a tree built later is joined to it by the other branch.
    if (rootNode == nullptr)
    {
        rootNode = new CAnimationNode("root", nullptr);
        rootNode->bone = boneTree;
        if (boneTree)
            boneTree->node = rootNode;
        nameIndex.Insert("root", rootNode);
    }
    else if (boneTree && rootNode->bone == nullptr)
    {
        rootNode->bone = boneTree;
        boneTree->node = rootNode;
    }
    const char* exclusions =
        owner && (owner->typeBits & TYPE_BASE_CHARACTER) ? owner->GetPassExclusionBones() : nullptr;
    // Words are separated by commas, spaces or tabs, and a leading '+' selects mark 1 instead of
    // 2. In "+hip, arm" the first word ends at 6; the blank at 7 yields an empty word, which is
    // skipped, and "arm" then gets mark 2.
    if (boneTree && exclusions && exclusions[0])
    {
        std::string list(exclusions);
        size_t at = 0;
        while (at < list.size())
        {
            const size_t end = list.find_first_of(", \t", at);
            std::string word = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? list.size() : end + 1;
            if (word.empty())
                continue;
            const bool whole = word[0] == '+';
            if (whole)
                word.erase(0, 1);
            std::vector<CTreeNode*> bones;
            boneTree->CollectSubtree(bones);
            for (CTreeNode* tree : bones)
            {
                auto* bone = static_cast<CAnimationBone*>(tree);
                const char* recordName = bone->record ? bone->record->GetName() : nullptr;
                // Compared with the full record name, including any part before a dot, and with
                // regard to case. A bone listed twice keeps the mark of the later word.
                if (recordName && word == recordName)
                    bone->passMark = whole ? 1 : 2;
            }
        }
    }
}

// Strips the name in the same way as BuildBoneTree did when naming the bones, so full and short
// names both find the bone.
CAnimationBone* CAnimationMixer::FindBone(const char* boneName) const
{
    const char* stripped = StripBoneName(boneName);
    return boneTree && stripped ? boneTree->FindByName(stripped) : nullptr;
}

// --- Nodes --------------------------------------------------------------------------------

CAnimationNode* CAnimationMixer::FindNode(const char* name) const
{
    return nameIndex.Find(name);
}

bool CAnimationMixer::AddNode(const char* nodeName, const char* boneName, const char* parentName)
{
    if (nodeName == nullptr || boneName == nullptr || parentName == nullptr)
        return false;
    EnsureBoneTree();
    CAnimationBone* bone = FindBone(boneName);
    CAnimationNode* parentNode = FindNode(parentName);
    // Nothing has been changed up to this point, so a failed call leaves both trees as they were.
    // The node name must be new, while the bone and the parent node must exist.
    if (bone == nullptr || parentNode == nullptr || FindNode(nodeName) != nullptr)
        return false;
    auto* node = new CAnimationNode(nodeName, boneName);
    // A bone links to one node at a time. A node that held this bone stays in the tree but loses
    // its bone.
    if (bone->node)
        bone->node->bone = nullptr;
    node->bone = bone;
    bone->node = node;
    nameIndex.Insert(nodeName, node);
    parentNode->AppendChild(node);
    return true;
}

void CAnimationMixer::ForgetSubtree(CAnimationNode* node)
{
    std::vector<CTreeNode*> nodes;
    node->CollectSubtree(nodes);
    for (CTreeNode* tree : nodes)
    {
        auto* each = static_cast<CAnimationNode*>(tree);
        if (!each->name.empty())
            nameIndex.Remove(each->name.c_str());
        // The bone may since have been taken over by another node through AddNode; only a link
        // that still points here is cleared.
        if (each->bone && each->bone->node == each)
            each->bone->node = nullptr;
        each->bone = nullptr;
        // The channel is deleted with its node, so the shortcut to it must not outlive it.
        if (boneOverrideChannel && boneOverrideChannel->GetNode() == each)
            boneOverrideChannel = nullptr;
    }
}

bool CAnimationMixer::RemoveNode(const char* nodeName)
{
    CAnimationNode* node = FindNode(nodeName);
    // The root is refused because the mixer keeps its own pointer to it and the special channels
    // look it up by name.
    if (node == nullptr || node == rootNode)
        return false;
    // Every name of the subtree leaves the index and no bone keeps a link to a deleted node.
    ForgetSubtree(node);
    delete node;
    return true;
}

// --- Clip animations ----------------------------------------------------------------------

CAnimationSlot* CAnimationMixer::GetSlot(int32_t index) const
{
    const CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    return meshTemplate ? meshTemplate->GetPlayableSlot(index) : nullptr;
}

// Resolves the slot name through the owner's template and leaves the rest to StartAnimationBySlot.
// 0 when there is no template or no such slot.
float CAnimationMixer::StartAnimation(const char* slotName, const char* nodeName, const AnimationStart& start)
{
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr || slotName == nullptr)
        return 0.0f;
    const int32_t index = meshTemplate->FindAnimationSlot(slotName, false);
    if (index < 0)
        return 0.0f;
    return StartAnimationBySlot(index, nodeName, start);
}

// Returns the play time in seconds, never negative, and 0 when nothing can be started. The order
// matters: the channel gets its slot, the other channels are faded out, and only then is it
// started.
float CAnimationMixer::StartAnimationBySlot(int32_t slotIndex, const char* nodeName,
                                            const AnimationStart& start)
{
    // enabled is 0 while a physics animation runs, so clip starts are refused until
    // StopPhysicsAnimation.
    if (owner == nullptr || nodeName == nullptr || !enabled || slotIndex < 0)
        return 0.0f;
    EnsureBoneTree();
    CAnimationNode* node = FindNode(nodeName);
    CAnimationSlot* slot = GetSlot(slotIndex);
    if (node == nullptr || slot == nullptr)
        return 0.0f;
    const uint32_t flags = start.flags;
    // The time scale stretches durations: a slot of 2 s at scale 1.5 plays for 3 s.
    float result = start.timeScale * slot->time;
    CAnimationChannel* channel = GetOrCreateChannel(node, slotIndex, flags);
    channel->owner = owner;
    channel->SetSlot(slot);
    channel->group = start.group;

    float fadeIn = start.fadeInTime;
    // A negative fade time asks for the slot's own value, which is stretched by the time scale
    // like the clip. A value given by the caller is used unscaled.
    if (fadeIn < 0.0f)
        fadeIn = slot->interpolationTime * start.timeScale;
    else if (flags & ANIM_CAP_FADE_IN)
        fadeIn = std::min(fadeIn, slot->releaseTime * start.timeScale);
    float release = start.releaseTime;
    if (release < 0.0f)
        release = slot->releaseTime * start.timeScale;
    else if (flags & ANIM_CAP_RELEASE)
        release = std::min(release, slot->releaseTime * start.timeScale);
    // The time reported ends where the release begins, so 3 s with a release of 0.3 s gives 2.7 s.
    // Looped and full-play starts report the whole length.
    if ((flags & (ANIM_FULL_PLAY_TIME | ANIM_LOOPED)) == 0)
        result -= release;
    // With practically no fade-in the current pose has nothing to blend from, so it is marked
    // invalid and the time state starts over.
    if (fadeIn < 1e-6f && (flags & ANIM_YIELD_WEIGHT) == 0)
        Reset();

    node->FadeOutOthers(channel, flags, fadeIn, false, start.startTime);
    // startOffset is a fraction of the clip. An offset of 0.25 in a 2 s slot at scale 1.5 puts the
    // phase start 0.75 s before the start time, so the clip begins a quarter of the way in.
    const double offsetSeconds = double(start.timeScale) * double(start.startOffset) * double(slot->time);
    const CGameTime phaseStart =
        CGameTime::FromTicks(start.startTime.GetTicks() - CGameTime::TicksFromSeconds(offsetSeconds));
    if (channel->Start(start.startTime, phaseStart, flags, start.weight, fadeIn, release, start.timeScale))
    {
        owner->OnAnimationStarted(channel);
        if (ReportStartedAnimations())
            ConsolePrint(0, "%s: Node: %s Anim: %s L: %d T: %f", owner->Name, nodeName, slot->GetName(),
                         int(flags & 1), gFrameClock.CurrentFrameTime.tonumber());
    }
    return result > 0.0f ? result : 0.0f;
}

CAnimationChannel* CAnimationMixer::GetOrCreateChannel(CAnimationNode* node, int32_t key, uint32_t flags)
{
    // Without the reuse flag a new channel is added even if the node already has one with this
    // key, which lets two runs of the same slot overlap.
    if (flags & ANIM_REUSE_CHANNEL)
    {
        if (CAnimationChannel* channel = node->FindChannel(key))
            return channel;
    }
    auto channel = std::make_unique<CAnimationChannel>();
    channel->key = key;
    // The plain pointer is taken before the move, which leaves the unique_ptr empty. The node owns
    // the channel from then on.
    CAnimationChannel* raw = channel.get();
    node->AppendChannel(std::move(channel));
    return raw;
}

CAnimationChannel* CAnimationMixer::FindChannelByKey(int32_t key, const char* nodeName) const
{
    CAnimationNode* node = FindNode(nodeName);
    return node ? node->FindChannel(key) : nullptr;
}

CAnimationChannel* CAnimationMixer::FindChannelBySlotName(const char* slotName, const char* nodeName) const
{
    CAnimationNode* node = FindNode(nodeName);
    if (node == nullptr || slotName == nullptr)
        return nullptr;
    for (const auto& channel : node->channels)
    {
        // Bone override and physics channels carry key -1 and are passed over, as are channels
        // without a slot, whose name could not be read.
        if (channel->key < 0 || channel->GetSlot() == nullptr)
            continue;
        if (strcasecmp(channel->GetSlot()->GetName(), slotName) == 0)
            return channel.get();
    }
    return nullptr;
}

// The nodes themselves stay in the tree and the name index; only their channels go.
void CAnimationMixer::DeleteAllChannelsFrom(CAnimationNode* node)
{
    std::vector<CTreeNode*> nodes;
    node->CollectSubtree(nodes);
    for (CTreeNode* tree : nodes)
        static_cast<CAnimationNode*>(tree)->DeleteAllChannels();
}

void CAnimationMixer::RemoveAllAnimations(const char* nodeName)
{
    // A null name stands for the root and so covers the whole tree.
    if (CAnimationNode* node = FindNode(nodeName ? nodeName : "root"))
        DeleteAllChannelsFrom(node);
    boneOverrideChannel = nullptr;
    Reset();
}

// --- Special channels ---------------------------------------------------------------------

CBoneOverrideChannel* CAnimationMixer::EnsureBoneOverrideChannel()
{
    // One channel serves all bone overrides. The pointer is not owning: the channel belongs to the
    // root node and goes with the root's channels.
    if (boneOverrideChannel)
        return boneOverrideChannel;
    EnsureBoneTree();
    CAnimationNode* root = FindNode("root");
    if (root == nullptr)
        return nullptr;
    auto channel = std::make_unique<CBoneOverrideChannel>();
    channel->key = -1;
    channel->owner = owner;
    boneOverrideChannel = channel.get();
    root->AppendChannel(std::move(channel));
    return boneOverrideChannel;
}

CProceduralNodeTransform* CAnimationMixer::SetBoneOverrideSRT(int32_t boneIndex, const CAnimTransform& transform)
{
    CBoneOverrideChannel* channel = EnsureBoneOverrideChannel();
    return channel ? channel->SetEntrySRT(boneIndex, transform) : nullptr;
}

CProceduralNodeTransform* CAnimationMixer::SetBoneOverride(int32_t boneIndex, const float translation[3], float ax,
                                                     float ay, float az)
{
    CBoneOverrideChannel* channel = EnsureBoneOverrideChannel();
    return channel ? channel->SetEntryTransform(boneIndex, translation, ax, ay, az) : nullptr;
}

void CAnimationMixer::SetBoneOverrideByNode(const char* nodeName, const float translation[3], float ax,
                                            float ay, float az)
{
    EnsureBoneTree();
    CAnimationNode* node = FindNode(nodeName);
    // The override is stored by the record's node index, so the node must be linked to a bone that
    // has a record. Otherwise the call does nothing.
    if (node && node->bone && node->bone->record)
        SetBoneOverride(node->bone->record->nodeIndex, translation, ax, ay, az);
}

// Creates the channel and gives it its transform but does not start it; StartProceduralAnimation
// does that with the result. Null when the node is unknown.
CProceduralAnimationChannel* CAnimationMixer::AddProceduralChannel(const char* nodeName,
                                                                   const CAnimTransform& transform)
{
    EnsureBoneTree();
    CAnimationNode* node = FindNode(nodeName);
    if (node == nullptr)
        return nullptr;
    CProceduralAnimationChannel* channel = node->NewProceduralChannel();
    channel->owner = owner;
    channel->SetSRT(transform);
    return channel;
}

int32_t CAnimationMixer::StartProceduralAnimation(const char* nodeName, const CAnimTransform& transform,
                                                  uint32_t flags, float weight, float fadeInTime,
                                                  float releaseTime, const CGameTime& startTime, float length)
{
    CProceduralAnimationChannel* channel = AddProceduralChannel(nodeName, transform);
    if (channel == nullptr)
        return 0;
    // Set before Start, and kept above zero: a length of 0 or less becomes 0.0001.
    channel->length = std::max(length, 0.0001f);
    if (channel->Start(startTime, startTime, flags, weight, fadeInTime, releaseTime, 1.0f) &&
        ReportStartedAnimations())
        ConsolePrint(0, "%s: starting procedural animation", owner ? owner->Name : "");
    // The key is what GetProceduralSRT needs to find this channel again. A missing node has
    // already returned 0.
    return channel->key;
}

bool CAnimationMixer::GetProceduralSRT(const char* nodeName, int32_t key, CAnimTransform& out)
{
    // Key -1 is refused because the bone override and physics channels carry it, so it names no
    // procedural channel.
    if (owner == nullptr || nodeName == nullptr || !enabled || key == -1 || boneTree == nullptr)
        return false;
    CAnimationChannel* channel = FindChannelByKey(key, nodeName);
    // The type test has to come before the cast, since a clip channel may hold the same key.
    if (channel == nullptr || channel->GetType() != ANIMATION_CHANNEL_PROCEDURAL)
        return false;
    out = static_cast<CProceduralAnimationChannel*>(channel)->GetSRT();
    return true;
}

// Physics takes over the whole tree: all channels are deleted, the pose is reset and clip starts
// are disabled. Without a pose source or the named node the running animations stay, and only the
// boxes are emptied.
void CAnimationMixer::StartPhysicsAnimation(const char* nodeName, uint32_t flags, float weight,
                                            float fadeInTime)
{
    EnsureBoneTree();
    CPhysicsPoseSource* poseSource = owner ? owner->GetPhysicsPoseSource() : nullptr;
    CAnimationNode* node = FindNode(nodeName);
    if (poseSource && node)
    {
        if (rootNode)
            DeleteAllChannelsFrom(rootNode);
        // The override channel was among those just deleted, so its pointer is dropped before
        // anything can use it.
        boneOverrideChannel = nullptr;
        Reset();
        auto channel = std::make_unique<CPhysicsAnimationChannel>();
        channel->key = -1;
        channel->owner = owner;
        channel->SetPoseSource(poseSource);
        CPhysicsAnimationChannel* raw = channel.get();
        node->AppendChannel(std::move(channel));
        enabled = 0;
        raw->Start(CGameTime::ZERO, CGameTime::ZERO, flags, weight, fadeInTime, 0.0f, 1.0f);
        if (ReportStartedAnimations())
            ConsolePrint(0, "%s: starting physics animation", owner->Name);
    }
    ResetBoxes();
}

// Deletes the physics channel with all others and allows clip starts again. Animations that ran
// before the physics are not brought back; the caller has to start what should play next.
void CAnimationMixer::StopPhysicsAnimation()
{
    if (CAnimationNode* root = FindNode("root"))
    {
        DeleteAllChannelsFrom(root);
        boneOverrideChannel = nullptr;
        Reset();
        enabled = 1;
    }
    ResetBoxes();
}

// --- Masks and node state -----------------------------------------------------------------

const std::vector<uint8_t>* CAnimationMixer::SetChannelBoneMask(int32_t key, const char* nodeName,
                                                                const std::vector<uint8_t>& bits)
{
    CAnimationChannel* channel = FindChannelByKey(key, nodeName);
    if (channel == nullptr)
        return nullptr;
    // The channel keeps its own copy of the bits. The returned pointer is valid until the mask is
    // replaced or the channel is deleted.
    channel->boneMask = std::make_unique<std::vector<uint8_t>>(bits);
    return channel->boneMask.get();
}

const std::vector<uint8_t>* CAnimationMixer::SetChannelBoneMaskByNames(int32_t key, const char* nodeName,
                                                                       const char* text)
{
    EnsureBoneTree();
    CAnimationChannel* channel = FindChannelByKey(key, nodeName);
    CMeshGeometry* geometry = animmixer::GeometryOf(owner);
    if (channel == nullptr || text == nullptr || geometry == nullptr || boneTree == nullptr)
        return nullptr;
    // One bit per geometry node, rounded up to whole bytes: 20 nodes need (20 + 7) / 8 = 3 bytes.
    auto bits = std::make_unique<std::vector<uint8_t>>(size_t(geometry->GetNodeCount() + 7) / 8, 0);
    bool any = false;
    std::vector<CTreeNode*> bones;
    boneTree->CollectSubtree(bones);
    for (CTreeNode* tree : bones)
    {
        auto* bone = static_cast<CAnimationBone*>(tree);
        // A bone is chosen when its stripped name occurs anywhere in the text, with regard to
        // case, so the text needs no particular separator.
        if (bone->record == nullptr || bone->name.empty() || std::strstr(text, bone->name.c_str()) == nullptr)
            continue;
        const int32_t index = bone->record->nodeIndex;
        // Node 10 lies in byte 10 >> 3 = 1 as bit 10 & 7 = 2, value 4. The size test keeps an
        // index beyond the geometry's nodes from writing outside the mask.
        if (size_t(index >> 3) < bits->size())
        {
            (*bits)[size_t(index >> 3)] |= uint8_t(1u << (index & 7));
            any = true;
        }
    }
    // If no bone matched, the channel keeps the mask it had before.
    if (!any)
        return nullptr;
    channel->boneMask = std::move(bits);
    return channel->boneMask.get();
}

// Applies to the channels the node has now; ones added later do not take these values over.
void CAnimationMixer::SetNodeAnimationsState(const char* nodeName, int32_t boneIndex, bool keepHeight)
{
    CAnimationNode* node = FindNode(nodeName);
    if (node == nullptr)
        return;
    for (const auto& channel : node->channels)
    {
        channel->rootMotionBone = boneIndex;
        channel->keepHeight = keepHeight ? 1 : 0;
    }
}

bool CAnimationMixer::HasAnimations(const char* nodeName, bool anyState) const
{
    CAnimationNode* node = FindNode(nodeName);
    if (node == nullptr)
        return false;
    for (const auto& channel : node->channels)
    {
        // With anyState a channel that is fading out still counts; without it, only channels not
        // yet releasing do.
        if (anyState || !channel->IsReleasing())
            return true;
    }
    return false;
}

void CAnimationMixer::SetNodeFadeFlags(const char* nodeName, uint8_t value)
{
    CAnimationNode* node = FindNode(nodeName);
    if (node == nullptr)
        return;
    // The setting has two halves, one on the node and one on its parent, and they are written
    // together. The root has no parent and gets only its own half.
    node->fadeFollows = value;
    if (CAnimationNode* parentNode = node->GetParentNode())
        parentNode->fadePropagates = value;
}

// --- Time and evaluation ------------------------------------------------------------------

void CAnimationMixer::Reset()
{
    // With the remembered frame back at 0, a SetTime later in the same frame is accepted again
    // instead of being taken for a repeat.
    timeFrame = 0;
    animationTime = CGameTime::ZERO;
    evaluationFrame = -1;
    skinnedVerticesValid = 0;
    // Clears bit 0 only, so the pose reads as invalid while its palette and other flags stay.
    if (pose)
        pose->flags &= uint8_t(~1u);
}

// The first call in a frame fixes the time for that frame. Later calls are ignored, so evaluations
// within one frame agree, unless Reset comes between.
void CAnimationMixer::SetTime(const CGameTime& time)
{
    const int32_t frame = gFrameTextureStats.GetFrameNumber();
    if (frame == timeFrame)
        return;
    timeFrame = frame;
    animationTime = time;
}

// Picks one of three ways: copy from the animation source, walk the bone tree, or fill the palette
// with identity matrices when there is no tree. The result is true only for the walk. A waiting
// follow-up animation is started at the end in each case.
bool CAnimationMixer::Evaluate(int32_t pass, const char* startNodeName)
{
    ++animmixer::gEvaluationCount;
    animmixer::AnimationSection section;
    bool result = false;
    if (source.GetTarget())
    {
        CopyPoseFromSource();
    }
    else if (boneTree && pose)
    {
        CAnimationBone* startBone = boneTree;
        if (startNodeName)
        {
            // An unknown start node, or one without a bone, falls back to the whole tree.
            CAnimationNode* node = FindNode(startNodeName);
            if (node && node->bone)
                startBone = node->bone;
        }
        CMeshGeometry* geometry = animmixer::GeometryOf(owner);
        if (geometry)
        {
            CMeshNode* nodes = geometry->GetNodes();
            // The marks live in the geometry, which belongs to the template and not to this mixer,
            // so those of an earlier walk are cleared before a new one.
            for (int32_t i = 0; i < geometry->GetNodeCount(); ++i)
                nodes[i].poseFlags &= uint8_t(~MESH_NODE_POSE_MARKS);
        }
        // The walk takes no pose argument; this global names the target and is valid only for the
        // duration of the call.
        gAnimationPoseTarget = pose.get();
        boneTree->Evaluate(animationTime, startBone, pass);
        gAnimationPoseTarget = nullptr;
        // The owner's scale is written to the first node record after each walk.
        if (geometry && geometry->GetNodeCount() > 0)
            geometry->GetNodes()[0].scale = owner->GetAnimationScale();
        pose->flags |= 1;
        result = true;
    }
    else if (pose && pose->GetPalette())
    {
        Matrix3x4* palette = pose->GetPalette();
        // Three identity rows with zero translation, which leave skinned vertices where they are.
        // Bit 0 is not set, so this does not count as a valid pose.
        for (int32_t i = 0; i < pose->GetCapacity(); ++i)
            palette[i] = Matrix3x4(Vector(1, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0));
    }
    if (pendingFollowUp >= 0 && owner)
    {
        // The request is copied and cleared before the start, so a follow-up queued during that
        // call is kept and not wiped out afterwards.
        const int32_t index = pendingFollowUp;
        const uint32_t flags = uint32_t(pendingFollowUpFlags);
        pendingFollowUp = -1;
        pendingFollowUpFlags = -1;
        owner->StartAnimationBySlot(index, gFrameClock.CurrentFrameTime, flags, gNoneNameId, 3, 0, 1.0f, 0.0f,
                                    -1.0f, -1.0f);
    }
    else
    {
        pendingFollowUp = -1;
        pendingFollowUpFlags = -1;
    }
    return result;
}

// Walks the bones with a temporary channel that belongs to no node, so the running animations are
// not touched. Without a slot the walk still happens, with a null channel.
void CAnimationMixer::ComputeAdditiveRotations(int32_t slotIndex, int32_t pass, CAdditiveRotationTable* table,
                                               int32_t tableIndex)
{
    if (boneTree == nullptr || owner == nullptr)
        return;
    animmixer::AnimationSection section;
    CAnimationSlot* slot = slotIndex >= 0 ? GetSlot(slotIndex) : nullptr;
    std::unique_ptr<CAnimationChannel> channel;
    if (slot)
    {
        channel = std::make_unique<CAnimationChannel>();
        channel->owner = owner;
        channel->key = slotIndex;
        channel->SetSlot(slot);
        // The clip's first two curves carry the root and its motion; the walk starts past them.
        channel->SetCurveCursorStart(std::min(2, slot->GetClip()->GetCurveCount()));
        channel->ResetCurveCursor();
    }
    // The previous target is put back afterwards, so this can be called while another walk has its
    // own target set.
    CNodeHierarchy* previous = gAnimationPoseTarget;
    gAnimationPoseTarget = pose.get();
    boneTree->ComputeAdditiveRotations(channel.get(), pass, table, tableIndex);
    gAnimationPoseTarget = previous;
}

// --- Animation source ---------------------------------------------------------------------

CMeshObject* CAnimationMixer::GetAnimationSource() const
{
    return static_cast<CMeshObject*>(source.GetTarget());
}

// Returns false only for a source that would close a circle, in which case the old source stays.
// Null detaches the current source and counts as success.
bool CAnimationMixer::SetAnimationSource(CMeshObject* object)
{
    if (object == GetAnimationSource())
        return true;
    // A source whose chain of sources comes back here would copy its pose from itself
    // without end.
    for (CMeshObject* step = object; step;)
    {
        if (step == owner)
        {
            ConsolePrint(COLOR_RED, "%s: animation source %s leads back to the object; ignored",
                         owner ? owner->Name : "", object->Name);
            return false;
        }
        CAnimationMixer* mixer = step->GetAnimationMixer();
        step = mixer ? mixer->GetAnimationSource() : nullptr;
    }
    source.Detach();
    source.Attach(object);
    sourceNodeMap.clear();
    CMeshGeometry* own = animmixer::GeometryOf(owner);
    CMeshGeometry* other = animmixer::GeometryOf(object);
    if (object == nullptr || own == nullptr || other == nullptr)
        return true;
    // Both node lists are walked forward together and j does not go back, so pairs depend on
    // shared nodes standing in the same order in both. With source ids 5, 7, 9 and own ids 5, 9
    // the pairs are (0, 0) and (2, 1), source index first.
    const CMeshNode* ownNodes = own->GetNodes();
    const CMeshNode* sourceNodes = other->GetNodes();
    const int32_t sourceCount = other->GetNodeCount();
    int32_t j = 0;
    for (int32_t i = 0; i < own->GetNodeCount() && j < sourceCount; ++i)
    {
        // Nodes without a palette slot have no matrix to receive, so they get no pair.
        if (ownNodes[i].paletteIndex == CMeshNode::kNoPalette)
            continue;
        while (j < sourceCount && sourceNodes[j].nameId != ownNodes[i].nameId)
            ++j;
        if (j < sourceCount && sourceNodes[j].paletteIndex != CMeshNode::kNoPalette)
            sourceNodeMap.emplace_back(j, i);
    }
    return true;
}

void CAnimationMixer::CopyPoseFromSource()
{
    CMeshObject* object = GetAnimationSource();
    if (object == nullptr || pose == nullptr)
        return;
    // The source is animated first, so that the palette read below is up to date for this frame.
    object->Animate(false);
    CAnimationMixer* mixer = object->GetAnimationMixer();
    CMeshGeometry* own = animmixer::GeometryOf(owner);
    CMeshGeometry* other = animmixer::GeometryOf(object);
    if (mixer == nullptr || !mixer->IsPoseValid() || own == nullptr || other == nullptr)
        return;
    // Matrices are copied as they are, without blending. Palette slots without a pair keep what
    // they held.
    const Matrix3x4* from = mixer->pose->GetPalette();
    Matrix3x4* to = pose->GetPalette();
    for (const auto& [j, i] : sourceNodeMap)
    {
        // The pairs date from SetAnimationSource, so indices and palette slots are checked again
        // against both geometries and poses on each copy.
        if (j >= other->GetNodeCount() || i >= own->GetNodeCount())
            continue;
        const uint8_t fromSlot = other->GetNodes()[j].paletteIndex;
        const uint8_t toSlot = own->GetNodes()[i].paletteIndex;
        if (fromSlot < mixer->pose->GetCapacity() && toSlot < pose->GetCapacity())
            to[toSlot] = from[fromSlot];
    }
    pose->flags |= 1;
}

// --- Boxes --------------------------------------------------------------------------------

void CAnimationMixer::SetBoxesFromSlot(const CAnimationSlot& slot)
{
    // Both boxes are copied from the slot and scaled in the mixer, so the slot, which other
    // objects may use, keeps its own values.
    std::memcpy(box1, slot.box, sizeof(box1));
    std::memcpy(box2, slot.relativeBox, sizeof(box2));
    const float scale = owner ? owner->GetAnimationScale() : 1.0f;
    // The scaling is skipped when it would change practically nothing. Otherwise all six values
    // are multiplied, so a box from -1 to 2 at scale 2 runs from -2 to 4.
    if (std::fabs(scale - 1.0f) > 1e-6f)
    {
        for (int32_t i = 0; i < 6; ++i)
        {
            box1[i] *= scale;
            box2[i] *= scale;
        }
    }
}

void CAnimationMixer::ResetBoxes()
{
    animmixer::EmptyBox(box1);
    animmixer::EmptyBox(box2);
}

// Restores the plain pointers that tie channels to this mixer: owner, node, slot and the override
// shortcut. It needs the node tree in place and the owner already set, since the owner is copied
// to each channel.
void CAnimationMixer::RelinkAfterLoad()
{
    if (rootNode == nullptr)
        return;
    std::vector<CTreeNode*> nodes;
    rootNode->CollectSubtree(nodes);
    for (CTreeNode* tree : nodes)
    {
        auto* node = static_cast<CAnimationNode*>(tree);
        for (const auto& channel : node->channels)
        {
            channel->owner = owner;
            channel->node = node;
            // Comes after the owner and node are set, so the slot lookup can rely on them.
            channel->ResolveSlot();
            // Only an override channel on the root is taken, matching where
            // EnsureBoneOverrideChannel puts it; a later call then finds this one and adds no
            // second.
            if (channel->GetType() == ANIMATION_CHANNEL_BONE_OVERRIDE && node == rootNode)
                boneOverrideChannel = static_cast<CBoneOverrideChannel*>(channel.get());
        }
    }
}
