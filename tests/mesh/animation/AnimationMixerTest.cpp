// The animation mixer: clip starts and their flags, nodes and the name index, procedural
// keys, bone overrides and masks, the frame's time, the debug lines and the animation source.
#include "AnimationMixerFixture.h"

#include <cstdio>
#include <cstring>
#include <string>

using animfixture::Seconds;

namespace
{
// Fills in the flags alone, so the other members of AnimationStart keep their defaults. The start
// by slot name takes this struct where the start by slot number takes a list of arguments.
AnimationStart LoopedStart()
{
    AnimationStart start;
    start.flags = ANIM_LOOPED;
    return start;
}
} // namespace

class AnimationMixerTest : public AnimationMixerFixture
{
protected:
    // The base set-up comes first because the mesh and the slot are built on m_skeleton. Walk gets
    // Time 2.0, Interp-time 0.3 and Release-time 0.4, and the expected numbers in the tests below
    // are worked out from these three.
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        m_object = MakeMesh(m_skeleton);
        m_clip = SpineTurn(0.0f, 90.0f, 1.0f);
        m_walk = AddSlot(m_skeleton, "Walk", m_clip, 2.0f, 0.3f, 0.4f);
        m_mixer = m_object->EnsureValidAnimationMixer();
    }

    // A fadeIn or release of -1 asks for the slot's own time multiplied by timeScale. The group is
    // fixed at 0 here, so a test that needs another group has to call StartAnimation itself.
    float Start(int32_t slot, uint32_t flags, float fadeIn = -1.0f, float release = -1.0f,
                float timeScale = 1.0f, const char* node = "root", double at = 0.0)
    {
        return m_object->StartAnimation(slot, node, Seconds(at), flags, 1.0f, fadeIn, release, timeScale, 0,
                                        0.0f);
    }
    // Hands out the live list, not a copy. A new channel goes to the back, so an index stays valid
    // across starts but not across a removal.
    std::vector<std::unique_ptr<CAnimationChannel>>& RootChannels()
    {
        return m_mixer->GetRootNode()->channels;
    }

    CMeshObject* m_object = nullptr;
    CAnimationClip* m_clip = nullptr;
    int32_t m_walk = -1;
    CAnimationMixer* m_mixer = nullptr;
};

TEST_F(AnimationMixerTest, StartsTakeTheSlotsTimesAndReturnThePlayTime)
{
    // Fade-in -1: Interp-time x time scale; the release comes off the play time.
    EXPECT_FLOAT_EQ(Start(m_walk, 0, -1.0f, -1.0f, 2.0f), 2.0f * 2.0f - 0.4f * 2.0f);
    // With time scale 2 the start above answers 4.0 - 0.8 = 3.2, and the channel holds a fade-in
    // of 0.6 and a release of 0.8. The scale must reach both stored times as well as the answer.
    CAnimationChannel* channel = RootChannels().back().get();
    EXPECT_FLOAT_EQ(channel->fadeInTime, 0.3f * 2.0f);
    EXPECT_FLOAT_EQ(channel->releaseTime, 0.4f * 2.0f);
    // Looped, or with 0x20000: time scale x Time.
    EXPECT_FLOAT_EQ(Start(m_walk, ANIM_LOOPED, -1.0f, -1.0f, 2.0f), 4.0f);
    // The flag keeps the release out of the answer: the slot's 2.0 comes back whole, where a plain
    // start with release 1.0 would give 1.0.
    EXPECT_FLOAT_EQ(Start(m_walk, ANIM_FULL_PLAY_TIME, -1.0f, 1.0f), 2.0f);
    // A release longer than the play time answers 0.
    EXPECT_FLOAT_EQ(Start(m_walk, 0, 0.0f, 5.0f), 0.0f);

    struct Case
    {
        uint32_t flags;
        float fadeIn;
        float release;
        float expectedFadeIn;
        float expectedRelease;
    };
    // Each cap is a minimum with the slot's Release-time of 0.4: 1.0 becomes 0.4, while the 0.1
    // and 0.2 of the last row are already below it and pass unchanged. Without a cap flag the
    // given times are taken as they are.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 1.0f, 1.0f},
        {ANIM_CAP_RELEASE, 1.0f, 1.0f, 1.0f, 0.4f},
        // The fade-in is capped by the Release-time, not the Interp-time.
        {ANIM_CAP_FADE_IN, 1.0f, 1.0f, 0.4f, 1.0f},
        {ANIM_CAP_FADE_IN | ANIM_CAP_RELEASE, 0.1f, 0.2f, 0.1f, 0.2f},
    };
    for (const Case& c : cases)
    {
        // The channels of the earlier rows may still be in the list, so the checks look at the
        // back, where the one just started is.
        Start(m_walk, c.flags, c.fadeIn, c.release);
        EXPECT_FLOAT_EQ(RootChannels().back()->fadeInTime, c.expectedFadeIn) << c.flags;
        EXPECT_FLOAT_EQ(RootChannels().back()->releaseTime, c.expectedRelease) << c.flags;
    }
}

TEST_F(AnimationMixerTest, SameSlotTwiceAddsAChannelUnlessReused)
{
    // Without the reuse flag the second start adds a channel for the same slot, and the first one
    // begins to release as any other channel of its group would.
    Start(m_walk, ANIM_LOOPED, 0.0f, 0.5f, 1.0f, "root", 0.0);
    Start(m_walk, ANIM_LOOPED, 0.0f, 0.5f, 1.0f, "root", 1.0);
    ASSERT_EQ(RootChannels().size(), 2u);
    EXPECT_TRUE(RootChannels()[0]->IsReleasing());
    EXPECT_FALSE(RootChannels()[1]->IsReleasing());

    // Empties the node so that the count and index 0 below speak for the reuse starts alone.
    m_mixer->RemoveAllAnimations(nullptr);
    Start(m_walk, ANIM_LOOPED | ANIM_REUSE_CHANNEL, 0.0f, 0.5f, 1.0f, "root", 0.0);
    Start(m_walk, ANIM_LOOPED | ANIM_REUSE_CHANNEL, 0.0f, 0.5f, 1.0f, "root", 1.0);
    // The second start found the slot's own channel and kept it. Its start time of 1.0 is dropped,
    // so the motion does not jump, and the channel does not fade itself out.
    ASSERT_EQ(RootChannels().size(), 1u);
    // A playing channel keeps its phase.
    EXPECT_EQ(RootChannels()[0]->phaseStartTime, Seconds(0.0));
    EXPECT_FALSE(RootChannels()[0]->IsReleasing());
}

TEST_F(AnimationMixerTest, OtherChannelsFadeAsTheFlagsSay)
{
    // Run plays the same clip as Walk, so the two channels differ by their slot and not by their
    // motion.
    const int32_t run = AddSlot(m_skeleton, "Run", m_clip, 1.0f);
    Start(m_walk, ANIM_LOOPED, 0.0f, 0.5f);
    // 0x80 leaves the other channels alone.
    Start(run, ANIM_LOOPED | ANIM_KEEP_OTHERS, 0.7f, 0.5f);
    // Index 0 is Walk, started first; Run was appended behind it.
    EXPECT_FALSE(RootChannels()[0]->IsReleasing());
    // 0x1000: they release over the new channel's fade-in time.
    Start(run, ANIM_LOOPED | ANIM_FADE_OTHERS_WITH_FADE_IN | ANIM_REUSE_CHANNEL, 0.7f, 0.5f);
    EXPECT_TRUE(RootChannels()[0]->IsReleasing());
    // Walk was started with a release of 0.5. The 0.7 is Run's fade-in written over it, so one
    // channel goes down in the same time as the other comes up.
    EXPECT_FLOAT_EQ(RootChannels()[0]->releaseTime, 0.7f);
    // Channels of another group are not touched.
    m_mixer->RemoveAllAnimations(nullptr);
    // Called directly because Start always passes group 0; the 1 before the last argument puts
    // Walk into group 1.
    m_object->StartAnimation(m_walk, "root", Seconds(0), ANIM_LOOPED, 1.0f, 0.0f, 0.5f, 1.0f, 1, 0.0f);
    Start(run, ANIM_LOOPED, 0.0f, 0.5f);
    // Run went into group 0, so it had no channel of its own group to fade out.
    EXPECT_FALSE(RootChannels()[0]->IsReleasing());
}

TEST_F(AnimationMixerTest, ImmediateStartForcesTheNextEvaluation)
{
    // Gives timeFrame the current frame's number first; otherwise the reset to 0 at the end would
    // prove nothing.
    EvaluateAt(m_object, 0.0);
    EXPECT_EQ(m_mixer->timeFrame, gFrameTextureStats.GetFrameNumber());
    // Marks the pose as evaluated in this frame, so that a start which resets the mark to -1 can
    // be told from one which leaves it.
    m_mixer->evaluationFrame = gFrameTextureStats.GetFrameNumber();
    // A fade-in of 0 is not enough by itself: with ANIM_YIELD_WEIGHT the mark stays. The next
    // start lacks that flag but fades in over 0.5, and it leaves the mark too.
    Start(m_walk, ANIM_LOOPED | ANIM_YIELD_WEIGHT, 0.0f);
    EXPECT_NE(m_mixer->evaluationFrame, -1);
    Start(m_walk, ANIM_LOOPED, 0.5f);
    EXPECT_NE(m_mixer->evaluationFrame, -1);
    Start(m_walk, ANIM_LOOPED, 0.0f);
    // Without the flag and without a fade-in the new pose has to show in this very frame. No frame
    // number equals -1, so the next evaluation cannot take the pose for a current one.
    EXPECT_EQ(m_mixer->evaluationFrame, -1);
    EXPECT_EQ(m_mixer->timeFrame, 0);
}

TEST_F(AnimationMixerTest, StartsAreRefusedWithoutTheirParts)
{
    // A refusal answers 0, the same value a release longer than the play time gives, so the return
    // value alone does not tell a caller which of the two happened.
    EXPECT_FLOAT_EQ(Start(-1, 0), 0.0f);
    EXPECT_FLOAT_EQ(Start(57, 0), 0.0f);
    EXPECT_FLOAT_EQ(Start(m_walk, 0, -1, -1, 1.0f, "nowhere"), 0.0f);
    EXPECT_FLOAT_EQ(m_mixer->StartAnimation("Missing", "root", AnimationStart{}), 0.0f);
    // A slot whose clip is not loaded.
    const int32_t empty = AddSlot(m_skeleton, "Empty", nullptr, 1.0f);
    // The slot itself is found here; the missing clip is what stops the start.
    EXPECT_FLOAT_EQ(Start(empty, 0), 0.0f);
    // This start succeeds in other tests, so the 0 comes from the switch. It is turned on again
    // because the start by name below needs it.
    m_mixer->enabled = 0;
    EXPECT_FLOAT_EQ(Start(m_walk, ANIM_LOOPED), 0.0f);
    m_mixer->enabled = 1;
    // Slot names are compared without regard to case: the slot is "Walk", it is started as "walk"
    // and its channel is found as "WALK".
    EXPECT_GT(m_mixer->StartAnimation("walk", "root", LoopedStart()), 0.0f);
    EXPECT_NE(m_mixer->FindChannelBySlotName("WALK", "root"), nullptr);
}

TEST_F(AnimationMixerTest, NodesNeedAFreshNameAKnownParentAndABone)
{
    EXPECT_TRUE(m_mixer->AddNode("upper", "Scene.Spine", "root"));
    EXPECT_TRUE(m_mixer->AddNode("head", "Head", "upper"));
    struct Case
    {
        const char* node;
        const char* bone;
        const char* parent;
    };
    // In order: a name already in use, an unknown parent, a bone the skeleton lacks, and then null
    // for the node, the bone and the parent. Each must answer false and not read through the null.
    const Case refused[] = {{"upper", "Spine", "root"}, {"arm", "Arm", "nowhere"}, {"arm", "Tail", "root"},
                            {nullptr, "Arm", "root"},   {"arm", nullptr, "root"},  {"arm", "Arm", nullptr}};
    for (const Case& c : refused)
        EXPECT_FALSE(m_mixer->AddNode(c.node, c.bone, c.parent)) << (c.node ? c.node : "null");
    // "Scene.Spine" names the bone "Spine".
    CAnimationNode* upper = m_mixer->FindNode("upper");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(upper->bone, nullptr);
    EXPECT_EQ(upper->bone->name, "Spine");
    // Node and bone point at each other, so a removal has to clear the bone's side too. The node
    // keeps the bone name as it was given, "Scene." included, while the bone itself is just
    // "Spine".
    EXPECT_EQ(upper->bone->node, upper);
    EXPECT_STREQ(upper->GetBoneName(), "Scene.Spine");

    EXPECT_FALSE(m_mixer->RemoveNode("root"));
    EXPECT_FALSE(m_mixer->RemoveNode("nowhere"));
    // Fetched before the removal because the node is gone afterwards. The bone belongs to the
    // skeleton's side and outlives it, so its back pointer can still be read.
    CAnimationBone* headBone = m_mixer->FindNode("head")->bone;
    const int32_t before = m_mixer->GetNameIndex().GetCount();
    // The whole subtree leaves the index and its bones.
    EXPECT_TRUE(m_mixer->RemoveNode("upper"));
    EXPECT_EQ(m_mixer->FindNode("upper"), nullptr);
    EXPECT_EQ(m_mixer->FindNode("head"), nullptr);
    // Two names leave, "upper" and its child "head", although one node was asked for.
    EXPECT_EQ(m_mixer->GetNameIndex().GetCount(), before - 2);
    EXPECT_EQ(headBone->node, nullptr);
    EXPECT_EQ(m_mixer->GetRootNode()->firstChild, nullptr);
    // Name and bone are both free again, this time directly under the root.
    EXPECT_TRUE(m_mixer->AddNode("head", "Head", "root"));
}

TEST_F(AnimationMixerTest, NameIndexHashesSignedBytesIntoFixedBuckets)
{
    struct Case
    {
        const char* name;
        uint32_t hash;
    };
    // h = h ^ c ^ (h << 5), c the byte sign-extended.
    const Case cases[] = {
        {"", 0u}, {"a", 0x61u}, {"ab", 0x61u ^ 0x62u ^ (0x61u << 5)}, {"\xE9", 0xFFFFFFE9u}};
    // For "ab" the hash is 0x61 after the first byte, then 0x61 ^ 0x62 ^ 0xC20 = 0xC23. "\xE9"
    // must give 0xFFFFFFE9 on any platform; an unsigned char would give 0xE9 and send the name to
    // another bucket.
    for (const Case& c : cases)
        EXPECT_EQ(CAnimationNodeIndex::Hash(c.name), c.hash) << c.name;
    CAnimationNodeIndex index;
    // Both nodes live on the stack, so the index may hold pointers to them but must not delete
    // them.
    CAnimationNode a("x", nullptr);
    CAnimationNode b("x", nullptr);
    index.Insert("x", &a);
    index.Insert("x", &b);
    EXPECT_EQ(index.GetCount(), 2);
    // "x" hashes to 0x78, bucket 120 of 256. Equal names are not merged: both entries share the
    // bucket.
    EXPECT_EQ(index.GetBucketSize(CAnimationNodeIndex::Hash("x") % 256), 2);
    // With duplicates the first one inserted is found, and Remove takes out that one entry, which
    // uncovers the second. Unlike slot names, node names are matched with their case.
    EXPECT_EQ(index.Find("x"), &a);
    EXPECT_EQ(index.Find("X"), nullptr);
    EXPECT_TRUE(index.Remove("x"));
    EXPECT_EQ(index.Find("x"), &b);
}

TEST_F(AnimationMixerTest, ProceduralKeysCountDownAndAreReusedWhenFinished)
{
    CAnimTransform turn;
    // Keys run downwards from -2, because -1 is the key of the bone override channel. An unknown
    // node answers 0, which is no valid key.
    EXPECT_EQ(m_mixer->StartProceduralAnimation("root", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(0), 1.0f), -2);
    EXPECT_EQ(m_mixer->StartProceduralAnimation("root", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(0), 1.0f), -3);
    EXPECT_EQ(m_mixer->StartProceduralAnimation("nowhere", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(0), 1.0f), 0);
    CAnimTransform out;
    EXPECT_TRUE(m_mixer->GetProceduralSRT("root", -3, out));
    EXPECT_FALSE(m_mixer->GetProceduralSRT("root", -7, out));
    // Key -2 stops at once and is removed by the evaluation; its key is free again.
    m_mixer->FindChannelByKey(-2, "root")->StopWithRelease(0.0f);
    // StopWithRelease does not take the channel out of the list; the next evaluation does, and
    // until then its key is in use.
    EvaluateAt(m_object, 0.1);
    EXPECT_EQ(m_mixer->FindChannelByKey(-2, "root"), nullptr);
    EXPECT_EQ(m_mixer->StartProceduralAnimation("root", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(0), 1.0f), -2);
    // Key -2 was handed out again first. Key -3 was not stopped, so the next new key is -4.
    EXPECT_EQ(m_mixer->StartProceduralAnimation("root", turn, 0, 1.0f, 0.0f, 0.0f, Seconds(0), 1.0f), -4);
}

TEST_F(AnimationMixerTest, BoneOverridesSortByBoneAndMasksFollowNames)
{
    const float t[3] = {1.0f, 2.0f, 3.0f};
    m_mixer->SetBoneOverride(3, t, 0, 0, 90);
    m_mixer->SetBoneOverride(1, t, 0, 0, 45);
    m_mixer->SetBoneOverride(2, t, 10, 0, 0);
    // Bone 1 is set a second time: its 45 degrees become 30 in the same entry, so three entries
    // remain and not four.
    m_mixer->SetBoneOverride(1, t, 0, 0, 30);
    CBoneOverrideChannel* channel = m_mixer->EnsureBoneOverrideChannel();
    ASSERT_EQ(channel->entries.size(), 3u);
    EXPECT_EQ(channel->entries[0]->node, 1);
    EXPECT_EQ(channel->entries[1]->node, 2);
    EXPECT_EQ(channel->entries[2]->node, 3);
    EXPECT_FLOAT_EQ(channel->entries[0]->angles[2], 30.0f);
    EXPECT_EQ(channel->key, -1);
    EXPECT_EQ(channel->GetNode(), m_mixer->GetRootNode());

    // The mask is set on a channel, so the slot must be playing on the node before its mask can be
    // set by name.
    Start(m_walk, ANIM_LOOPED, 0.0f);
    const std::vector<uint8_t>* mask = m_mixer->SetChannelBoneMaskByNames(m_walk, "root", "Head,Arm");
    ASSERT_NE(mask, nullptr);
    // One bit per bone: 0x0C has bits 2 and 3 set, the two bones named in the list.
    EXPECT_EQ((*mask)[0], 0x0C);
    EXPECT_EQ(m_mixer->SetChannelBoneMaskByNames(m_walk, "root", "Tail"), nullptr);
    EXPECT_EQ(m_mixer->SetChannelBoneMaskByNames(m_walk, "nowhere", "Head"), nullptr);
}

TEST_F(AnimationMixerTest, FirstTimeOfAFrameWins)
{
    // Starts a fresh frame, so that a time already set during the set-up cannot win over the 1.0.
    NextFrame();
    m_mixer->SetTime(Seconds(1.0));
    m_mixer->SetTime(Seconds(2.0));
    EXPECT_EQ(m_mixer->animationTime, Seconds(1.0));
    NextFrame();
    m_mixer->SetTime(Seconds(3.0));
    EXPECT_EQ(m_mixer->animationTime, Seconds(3.0));
}

TEST_F(AnimationMixerTest, StartedAndRemovedAnimationsAreReported)
{
    // The capture has to be in place before the start, since the first of the two lines is written
    // by the start itself.
    ConsoleLogCapture log;
    m_debug.Report_started_animations = 1;
    std::snprintf(m_object->Name, sizeof(m_object->Name), "%s", "walker");
    Start(m_walk, ANIM_LOOPED, 0.0f, 0.0f);
    // A release of 0 lets the evaluation at 0.5 remove the channel, and that removal writes the
    // second line.
    RootChannels()[0]->StopWithRelease(0.0f);
    EvaluateAt(m_object, 0.5);
    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("walker: Node: root Anim: Walk L: 1 T: 0.000000"), std::string::npos) << body;
    EXPECT_NE(body.find("Node root: removing animation Walk, T: "), std::string::npos) << body;
    m_debug.Report_started_animations = 0;
}

TEST_F(AnimationMixerTest, AnimationSourceRefusesCyclesAndCopiesThePose)
{
    CMeshObject* other = MakeMesh(m_skeleton);
    // A mesh as its own source is the shortest cycle; it is refused and the mixer's source stays
    // null.
    EXPECT_FALSE(m_object->SetAnimationSource(m_object));
    EXPECT_EQ(m_mixer->GetAnimationSource(), nullptr);
    EXPECT_TRUE(other->SetAnimationSource(m_object));
    // m_object <- other: m_object may not take other as its source.
    EXPECT_FALSE(m_object->SetAnimationSource(other));
    EXPECT_EQ(m_mixer->GetAnimationSource(), nullptr);
    // The map holds one entry for each of the skeleton's four bones, made when the source is set.
    EXPECT_EQ(other->GetAnimationMixer()->sourceNodeMap.size(), 4u);

    Start(m_walk, ANIM_LOOPED, 0.0f);
    m_object->flagByte1 |= OBJFLAG1_ANIMATING;
    NextFrame();
    // The source is animated before the mesh that copies from it, so its palette already holds the
    // pose for 0.5 s when other asks for it.
    m_object->AnimateAt(Seconds(0.5), false);
    NextFrame();
    other->AnimateAt(Seconds(0.5), false);
    const Matrix3x4* mine = m_mixer->GetPose()->GetPalette();
    const Matrix3x4* copied = other->GetAnimationMixer()->GetPose()->GetPalette();
    // Compared byte by byte without a tolerance: the matrices are to be copied, not worked out a
    // second time.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&mine[i], &copied[i], sizeof(Matrix3x4)), 0) << i;
    EXPECT_TRUE(other->GetAnimationMixer()->IsPoseValid());
    // Null takes the source away, and the node map has to go with it because it describes that
    // source's bones.
    other->SetAnimationSource(nullptr);
    EXPECT_EQ(other->GetAnimationMixer()->GetAnimationSource(), nullptr);
    EXPECT_TRUE(other->GetAnimationMixer()->sourceNodeMap.empty());
}
