// CAnimationMixer: the saved chunks of the mixer, its node tree and its source map.
// Loading trusts nothing: a missing "root" is made again, a node whose parent is unknown is
// dropped, and counts stop at the first chunk that is not there.
#include "mesh/animation/AnimationMixer.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/AnimationBone.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationNode.h"
#include "mesh/geometry/NodeHierarchy.h"

#include <algorithm>
#include <cstring>

namespace animmixerchunks
{
// The least bytes of one node ("$Num", "BVsi", "BVab", "BVar", "NoNa", "BoNa", "Pare" with
// their headers) and of one source map pair ("mDst", "mSrc").
constexpr int64_t kLeastNodeBytes = 12 + 12 + 12 + 8 + 8 + 8 + 9;
// Each of the two chunks is an 8-byte header and a 4-byte integer, so a pair takes 2 * 12 bytes.
// The load loop uses this both to bound the count and to check that a pair was read in place.
constexpr int64_t kPairBytes = 24;

// Fixed offsets: enabled at 1, the boxes of six floats at 4 and 28, the two follow-up integers at
// 52 and 56, which ends at byte 60. DecodeRecord reads the same offsets, so the two must change
// together.
void EncodeRecord(const CAnimationMixer& mixer, uint8_t out[CAnimationMixer::kRecordSize])
{
    // Bytes 0, 2 and 3 belong to no field; clearing first keeps leftovers of the caller's buffer
    // out of the file.
    std::memset(out, 0, CAnimationMixer::kRecordSize);
    out[1] = mixer.enabled;
    std::memcpy(out + 4, mixer.box1, 24);
    std::memcpy(out + 28, mixer.box2, 24);
    PutLeI32(out + 52, mixer.pendingFollowUp);
    PutLeI32(out + 56, mixer.pendingFollowUpFlags);
}

void DecodeRecord(CAnimationMixer& mixer, const uint8_t in[CAnimationMixer::kRecordSize])
{
    mixer.enabled = in[1];
    std::memcpy(mixer.box1, in + 4, 24);
    std::memcpy(mixer.box2, in + 28, 24);
    mixer.pendingFollowUp = GetLeI32(in + 52);
    mixer.pendingFollowUpFlags = GetLeI32(in + 56);
}
} // namespace animmixerchunks

void CAnimationMixer::Serialize()
{
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    // Reading binds the nodes to bones by name, so the bones must exist before the node loop.
    EnsureBoneTree();

    uint8_t record[kRecordSize];
    // Done when reading too: bytes the chunk does not overwrite then decode back to the values the
    // mixer already has.
    animmixerchunks::EncodeRecord(*this, record);
    file.Process(ChunkSaver::OP_WHOLE, "ad_1", kRecordSize, record);
    if (reading)
        animmixerchunks::DecodeRecord(*this, record);

    if (reading)
    {
        source.Detach();
        file.SerializeObjectHandle("AsRc", source);
    }
    else
    {
        file.SerializeObjectHandle("AsRc", source);
    }

    if (!reading)
    {
        std::vector<CTreeNode*> nodes;
        if (rootNode)
            rootNode->CollectSubtree(nodes);
        // This "$num" counts nodes and is distinct from the "$Num" that opens each node and counts
        // its channels.
        int32_t count = int32_t(nodes.size());
        file.Process(ChunkSaver::OP_WHOLE, "$num", 4, &count);
        std::string parentName;
        for (CTreeNode* node : nodes)
            static_cast<CAnimationNode*>(node)->Serialize(parentName);
        int32_t pairs = int32_t(sourceNodeMap.size());
        file.Process(ChunkSaver::OP_WHOLE, "ASBM", 4, &pairs);
        for (auto& [sourceIndex, ownIndex] : sourceNodeMap)
        {
            file.Process(ChunkSaver::OP_WHOLE, "mDst", 4, &ownIndex);
            file.Process(ChunkSaver::OP_WHOLE, "mSrc", 4, &sourceIndex);
        }
        return;
    }

    // The old tree has to go before the loop: a stored "root" is taken only while rootNode is
    // null, and parents are looked up by name.
    DeleteNodeTree();
    int32_t count = 0;
    file.Process(ChunkSaver::OP_WHOLE, "$num", 4, &count);
    // Bounds the loop by what the file can hold at 69 bytes a node: with 690 bytes left, an
    // announced count of 50 becomes 10.
    const int64_t mostNodes = file.GetBytesLeft() / animmixerchunks::kLeastNodeBytes;
    if (count < 0 || count > mostNodes)
    {
        ConsolePrint(COLOR_RED, "%s: %d animation nodes cannot be stored here", owner ? owner->Name : "",
                     int(count));
        count = int32_t(std::clamp<int64_t>(count, 0, mostNodes));
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // Each node begins with its "$Num"; a count beyond the nodes stored stops at the
        // first node that is not there.
        auto node = std::make_unique<CAnimationNode>(nullptr, nullptr);
        std::string parentName;
        // Marks the end of the fixup queue before this node's channels add theirs, so that
        // dropFixups can cut back to exactly here.
        const int32_t fixupsBefore = file.GetFixups().GetCount();
        if (!node->Serialize(parentName))
        {
            ConsolePrint(COLOR_RED, "%s: %d animation nodes announced, %d found", owner ? owner->Name : "",
                         int(count), int(i));
            break;
        }
        CAnimationNode* raw = node.get();
        // The object ids a dropped node's channels queued must not be written into them.
        auto dropFixups = [&]()
        {
            CDynArray<ChunkFixup>& fixups = file.GetFixups();
            while (fixups.GetCount() > fixupsBefore)
                fixups.RemoveAt(fixups.GetCount() - 1);
        };
        // An empty bone name stands for the top of the bone tree. A name that matches no bone
        // leaves the node in the tree but unbound.
        raw->bone = raw->boneName.empty() ? boneTree : FindBone(raw->boneName.c_str());
        if (!parentName.empty())
        {
            // Only nodes already placed and indexed by this loop can be found, so a parent must be
            // stored before its children. Dropping a node therefore drops its stored descendants
            // as well.
            CAnimationNode* parentNode = FindNode(parentName.c_str());
            if (parentNode == nullptr)
            {
                ConsolePrint(COLOR_YELLOW, "%s: animation node %s has no parent %s; dropped",
                             owner ? owner->Name : "", raw->name.c_str(), parentName.c_str());
                dropFixups();
                continue;
            }
            // The tree takes ownership here; raw stays usable below because the node itself does
            // not move.
            parentNode->AppendChild(node.release());
        }
        else if (rootNode == nullptr && raw->name == "root")
        {
            rootNode = node.release();
        }
        else
        {
            ConsolePrint(COLOR_YELLOW, "%s: animation node %s has no parent; dropped",
                         owner ? owner->Name : "", raw->name.c_str());
            dropFixups();
            continue;
        }
        // Binding and indexing wait until the node has its place, so a dropped node leaves neither
        // a bone nor a name pointing at it.
        if (raw->bone)
        {
            // A bone refers to one node at a time. When two stored nodes name the same bone, the
            // later one gets it and the earlier one is unbound.
            if (raw->bone->node)
                raw->bone->node->bone = nullptr;
            raw->bone->node = raw;
        }
        if (!raw->name.empty())
            nameIndex.Insert(raw->name.c_str(), raw);
    }
    if (rootNode == nullptr)
    {
        ConsolePrint(COLOR_YELLOW, "%s: saved animation nodes without \"root\"; made again",
                     owner ? owner->Name : "");
        BuildBoneTree();
    }

    int32_t pairs = 0;
    file.Process(ChunkSaver::OP_WHOLE, "ASBM", 4, &pairs);
    sourceNodeMap.clear();
    const int64_t mostPairs = file.GetBytesLeft() / animmixerchunks::kPairBytes;
    if (pairs < 0 || pairs > mostPairs)
    {
        ConsolePrint(COLOR_RED, "%s: %d source node pairs cannot be stored here", owner ? owner->Name : "",
                     int(pairs));
        pairs = int32_t(std::clamp<int64_t>(pairs, 0, mostPairs));
    }
    sourceNodeMap.reserve(size_t(pairs) + 2);
    for (int32_t i = 0; i < pairs; ++i)
    {
        int32_t ownIndex = -1;
        int32_t sourceIndex = -1;
        const int64_t before = file.GetBytesLeft();
        file.Process(ChunkSaver::OP_WHOLE, "mDst", 4, &ownIndex);
        file.Process(ChunkSaver::OP_WHOLE, "mSrc", 4, &sourceIndex);
        // A pair not stored right here (missing, or found again further back) ends the map.
        if (before - file.GetBytesLeft() != animmixerchunks::kPairBytes || ownIndex < 0 || sourceIndex < 0)
            break;
        // The file holds the own index first, while the map keeps the source index first.
        sourceNodeMap.emplace_back(sourceIndex, ownIndex);
    }
    Reset();
}
