// The animation mixer in the chunk file: a mesh object's mixer saved and loaded whole, and
// damaged mixer chunks loaded without trusting their counts or links.
#include "AnimationMixerFixture.h"

#include "files/ChunkSaver.h"
#include "scene/ObjectManager.h"

#include <cstring>
#include <string>

using animfixture::Seconds;

namespace
{
// One chunk of the saved bytes: the offset is that of the payload, behind the four tag bytes and
// the four size bytes, so a test can patch a value there directly.
struct FlatChunk
{
    std::string tag;
    size_t at;
    int32_t size;
};

// The mixer's chunks: from "ad_1" up to the mesh object's next chunk "ASDG".
std::vector<FlatChunk> MixerChunks(const std::vector<uint8_t>& bytes)
{
    // Stays empty when the object has no mixer, as "ad_1" is then not found.
    std::vector<FlatChunk> chunks;
    const std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("ad_1");
    while (at != std::string::npos && at + 8 <= bytes.size())
    {
        int32_t size = 0;
        // Copied and not read through a pointer, since a chunk can start at an offset that is not
        // aligned for an int.
        std::memcpy(&size, &bytes[at + 4], 4);
        chunks.push_back({text.substr(at, 4), at + 8, size});
        at += 8 + size_t(size);
        // The closing "ASDG" chunk is itself the last entry of the list; the walk just does not go
        // beyond it.
        if (chunks.back().tag == "ASDG")
            break;
    }
    return chunks;
}

// Overwrites four bytes in place. The size of the data stays the same, so offsets found earlier
// remain right.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}
} // namespace

class AnimationMixerPersistenceTest : public AnimationMixerFixture
{
protected:
    // The base goes first because it makes m_skeleton. Both slots share one clip but have
    // different times, so a channel loaded with the wrong slot can be told apart.
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        m_clip = SpineTurn(0.0f, 90.0f, 1.0f);
        m_walk = AddSlot(m_skeleton, "Walk", m_clip, 2.0f);
        m_run = AddSlot(m_skeleton, "Run", m_clip, 1.0f);
    }

    std::vector<uint8_t> Save(CMeshObject* object)
    {
        std::vector<uint8_t> bytes;
        // The snapshot of the object pointers has to be on before the object is written and is
        // switched off once the saver is closed.
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return bytes;
    }

    CMeshObject* Load(std::vector<uint8_t>& bytes)
    {
        // The new object uses the same template as the saved one, so its channels must come back
        // pointing at the very same slots.
        CMeshObject* object = MakeMesh(m_skeleton);
        EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        // The argument 1 reads where the 0 in Save writes. Restoring comes last, after the saver
        // is closed and its load state released.
        object->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        object->RestoreAfterLoad();
        return object;
    }

    // An object whose mixer has every part.
    CMeshObject* MakeFull()
    {
        CMeshObject* object = MakeMesh(m_skeleton);
        CAnimationMixer* mixer = object->EnsureValidAnimationMixer();
        // Parents come first: "upper" hangs under the root and "head" under "upper". The
        // three-level chain lets the tests check parent links and what happens to nodes below a
        // lost one.
        EXPECT_TRUE(object->AddAnimationNode("upper", "Scene.Spine", "root"));
        EXPECT_TRUE(object->AddAnimationNode("head", "Head", "upper"));
        object->StartAnimation(m_walk, "root", Seconds(1.0), ANIM_LOOPED, 1.0f, 0.2f, 0.3f, 1.0f, 0, 0.0f);
        object->StartAnimation(m_run, "upper", Seconds(1.5), 0, 0.5f, 0.1f, 0.2f, 2.0f, 0, 0.0f);
        CAnimTransform turn;
        turn.tx = 4.0f;
        mixer->StartProceduralAnimation("head", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(1.0), 1.0f);
        const float t[3] = {0.0f, 0.5f, 0.0f};
        // Bone 3 is Scene.Arm. The override lives in a channel of its own, which becomes the
        // second one on the root node.
        mixer->SetBoneOverride(3, t, 0, 0, 30);
        // These values are set by hand so that a field missed when saving or loading does not pass
        // by holding its default.
        mixer->pendingFollowUp = 1;
        mixer->pendingFollowUpFlags = 0x11;
        mixer->box1[0] = -3.0f;
        mixer->box2[5] = 7.0f;
        mixer->sourceNodeMap = {{0, 1}, {2, 3}};
        return object;
    }

    CAnimationClip* m_clip = nullptr;
    int32_t m_walk = -1;
    int32_t m_run = -1;
};

TEST_F(AnimationMixerPersistenceTest, SaveAndLoadReproduceTheWholeMixer)
{
    CMeshObject* object = MakeFull();
    std::vector<uint8_t> bytes = Save(object);

    std::vector<std::string> tags;
    for (const FlatChunk& chunk : MixerChunks(bytes))
        tags.push_back(chunk.tag);
    const std::vector<std::string> head = {"ad_1", "AsRc", "$num", "$Num", "BVsi",
                                           "BVab", "BVar", "$Typ", "sa_1"};
    // Stops the test if there are fewer than nine chunks, since the range taken next would
    // otherwise run past the end of the list.
    ASSERT_GE(tags.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + long(head.size())), head);
    // Pins the payload of the first chunk to 60 bytes, so a field added to or taken from it fails
    // here.
    EXPECT_EQ(MixerChunks(bytes)[0].size, 60);

    CMeshObject* loaded = Load(bytes);
    CAnimationMixer* mixer = loaded->GetAnimationMixer();
    ASSERT_NE(mixer, nullptr);
    CAnimationMixer* original = object->GetAnimationMixer();
    EXPECT_EQ(mixer->pendingFollowUp, 1);
    EXPECT_EQ(mixer->pendingFollowUpFlags, 0x11);
    EXPECT_FLOAT_EQ(mixer->box1[0], -3.0f);
    EXPECT_FLOAT_EQ(mixer->box2[5], 7.0f);
    EXPECT_EQ(mixer->sourceNodeMap, original->sourceNodeMap);
    // One entry each for "root", "upper" and "head".
    EXPECT_EQ(mixer->GetNameIndex().GetCount(), 3);

    CAnimationNode* root = mixer->GetRootNode();
    CAnimationNode* upper = mixer->FindNode("upper");
    CAnimationNode* headNode = mixer->FindNode("head");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(headNode, nullptr);
    EXPECT_EQ(upper->GetParentNode(), root);
    EXPECT_EQ(headNode->GetParentNode(), upper);
    // The bone tree holds the name without its prefix, while the node keeps the name it was added
    // with. Node and bone have to point at each other again after loading.
    EXPECT_EQ(upper->bone->name, "Spine");
    EXPECT_EQ(upper->bone->node, upper);
    EXPECT_EQ(root->bone, mixer->GetBoneTree());
    EXPECT_STREQ(upper->GetBoneName(), "Scene.Spine");

    ASSERT_EQ(root->channels.size(), 2u);
    EXPECT_EQ(root->channels[0]->GetSlot(), m_skeleton->GetAnimationSlots()[m_walk]);
    // Owner and node must be the loaded ones; a link back to the saved object would still look
    // right by its values.
    EXPECT_EQ(root->channels[0]->GetOwner(), loaded);
    EXPECT_EQ(root->channels[0]->GetNode(), root);
    EXPECT_EQ(root->channels[1]->GetType(), ANIMATION_CHANNEL_BONE_OVERRIDE);
    // The mixer has to find the loaded override channel again. Had it lost track of it, this call
    // would answer a different channel.
    EXPECT_EQ(mixer->EnsureBoneOverrideChannel(), root->channels[1].get());
    ASSERT_EQ(upper->channels.size(), 1u);
    EXPECT_FLOAT_EQ(upper->channels[0]->timeScale, 2.0f);
    EXPECT_FLOAT_EQ(upper->channels[0]->length, 1.0f);
    EXPECT_EQ(upper->channels[0]->phaseStartTime, Seconds(1.5));
    ASSERT_EQ(headNode->channels.size(), 1u);
    EXPECT_EQ(headNode->channels[0]->GetType(), ANIMATION_CHANNEL_PROCEDURAL);
    // Procedural channels have negative keys, counting down from -2 on each node. The node keeps
    // one bit per key in use.
    EXPECT_EQ(headNode->channels[0]->key, -2);
    EXPECT_EQ(headNode->keyBitCount, 1);
    // The next procedural key on the node is -3: the bit of -2 came back.
    CAnimTransform turn;
    EXPECT_EQ(mixer->StartProceduralAnimation("head", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(1.0), 1.0f), -3);
}

TEST_F(AnimationMixerPersistenceTest, AnObjectWithoutAMixerLoadsWithoutOne)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    std::vector<uint8_t> bytes = Save(object);
    EXPECT_EQ(MixerChunks(bytes).size(), 0u);
    EXPECT_EQ(Load(bytes)->GetAnimationMixer(), nullptr);
}

TEST_F(AnimationMixerPersistenceTest, DamagedNodeChunksAreBoundedAndRepaired)
{
    CMeshObject* object = MakeFull();
    const std::vector<uint8_t> good = Save(object);
    // Answers the payload offset of the n-th chunk with the tag, counted from 0. The tag is
    // compared first so that n goes down only on a match, and n is a copy, so each call counts
    // afresh.
    auto find = [&](const std::vector<uint8_t>& bytes, const char* tag, int n)
    {
        for (const FlatChunk& chunk : MixerChunks(bytes))
        {
            if (chunk.tag == tag && n-- == 0)
                return chunk.at;
        }
        ADD_FAILURE() << tag;
        // An offset that is still inside the data, so after a reported failure the caller's patch
        // does not write out of range.
        return size_t(0);
    };

    {
        // Counts far beyond the chunks stored stop at what is there.
        std::vector<uint8_t> bytes = good;
        // Each count claims a thousand million entries or more. A loader that reserved memory or
        // looped by them would run out of memory or hardly end.
        PutInt(bytes, find(bytes, "$num", 0), 1000000000);
        PutInt(bytes, find(bytes, "$Num", 1), 2000000000);
        PutInt(bytes, find(bytes, "ASBM", 0), 1500000000);
        CMeshObject* loaded = Load(bytes);
        CAnimationMixer* mixer = loaded->GetAnimationMixer();
        ASSERT_NE(mixer, nullptr);
        ASSERT_NE(mixer->GetRootNode(), nullptr);
        // Two pairs were saved, so no more than two can come back whatever the count says.
        EXPECT_LE(mixer->sourceNodeMap.size(), size_t(2));
    }
    {
        // More key bits than the bytes hold are cut to the bytes.
        std::vector<uint8_t> bytes = good;
        // The third "BVsi" is the bit count of the "head" node. It claims 1000 bits, and the
        // loaded count must fall to eight for each byte that is there.
        PutInt(bytes, find(bytes, "BVsi", 2), 1000);
        CMeshObject* loaded = Load(bytes);
        CAnimationNode* headNode = loaded->GetAnimationMixer()->FindNode("head");
        ASSERT_NE(headNode, nullptr);
        EXPECT_EQ(headNode->keyBitCount, int32_t(headNode->keyBits.size()) * 8);
    }
    {
        // "root" renamed: it is made again, and the nodes below the lost one are dropped.
        std::vector<uint8_t> bytes = good;
        const size_t name = find(bytes, "NoNa", 0);
        // Five bytes take in the closing zero, so this is the whole name and not the start of a
        // longer one.
        ASSERT_EQ(std::memcmp(&bytes[name], "root", 5), 0);
        // Only the last letter changes, giving "rooX"; the chunk keeps its size and the chunks
        // after it still read correctly.
        bytes[name + 3] = 'X';
        CMeshObject* loaded = Load(bytes);
        CAnimationMixer* mixer = loaded->GetAnimationMixer();
        ASSERT_NE(mixer->GetRootNode(), nullptr);
        EXPECT_EQ(mixer->FindNode("root"), mixer->GetRootNode());
        // The new root is tied to the top of the bone tree, as the saved one was; without that
        // link it would drive no bones.
        EXPECT_EQ(mixer->GetRootNode()->bone, mixer->GetBoneTree());
        EXPECT_EQ(mixer->FindNode("rooX"), nullptr);
        EXPECT_EQ(mixer->FindNode("upper"), nullptr);
        EXPECT_EQ(mixer->FindNode("head"), nullptr);
        // The mixer still plays.
        EXPECT_GT(
            loaded->StartAnimation(m_walk, "root", Seconds(0), ANIM_LOOPED, 1.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f),
            0.0f);
        // Goes through a new frame and a full evaluation, so a dangling link left by the repair
        // would show here and not only in the lookups above.
        EvaluateAt(loaded, 0.5);
        EXPECT_TRUE(mixer->IsPoseValid());
    }
}
