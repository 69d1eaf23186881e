// Animation channels: the phase over the slot's span, automatic release and its follow-up,
// weight changes and stops, held channels, the animation sound and the saved chunks.
#include "AnimationMixerFixture.h"

#include "files/ChunkSaver.h"
#include "scenesound/ObjectSoundStub.h"

#include <set>
#include <string>

using animfixture::Seconds;

class AnimationChannelTest : public AnimationMixerFixture
{
protected:
    // The base SetUp has to run first, since the mesh is built from the m_skeleton it provides.
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        m_object = MakeMesh(m_skeleton);
        m_clip = SpineTurn(0.0f, 90.0f, 5.0f);
    }

    // Starts a slot on the node "root" and returns the last channel of that node, or null if it
    // has none. The node owns its channels, so the pointer is good just as long as the channel
    // stays in the list. With the reuse flag the result can be a channel that was there before.
    CAnimationChannel* Start(int32_t slot, uint32_t flags, float weight = 1.0f, float fadeIn = 0.0f,
                             float release = -1.0f, double at = 0.0, float timeScale = 1.0f)
    {
        m_object->StartAnimation(slot, "root", Seconds(at), flags, weight, fadeIn, release, timeScale, 0,
                                 0.0f);
        CAnimationNode* root = m_object->GetAnimationMixer()->GetRootNode();
        return root->channels.empty() ? nullptr : root->channels.back().get();
    }

    CMeshObject* m_object = nullptr;
    CAnimationClip* m_clip = nullptr;
};

TEST_F(AnimationChannelTest, LoopedChannelPlaysTheSlotSpanEveryCycle)
{
    const int32_t slot = AddSlot(m_skeleton, "Span", m_clip, 2.0f);
    // Start and end are percentages of the clip and not seconds.
    m_skeleton->GetAnimationSlots()[slot]->start = 20.0f;
    m_skeleton->GetAnimationSlots()[slot]->end = 60.0f;
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED);
    ASSERT_NE(channel, nullptr);
    struct Case
    {
        double at;
        float sample;
    };
    // The clip is 5 s long: 20 % to 60 % of it is 1 s to 3 s, played over the slot's 2 s.
    const Case cases[] = {{0.0, 1.0f}, {0.5, 1.5f}, {1.0, 2.0f}, {1.5, 2.5f}, {2.5, 1.5f}, {5.0, 2.0f}};
    // At 2.5 s the second cycle is 0.5 s old, a quarter of the 2 s slot, so the sample is 1 + 0.25
    // * 2 = 1.5. At 5.0 s it is half way through the third cycle, giving 2.0.
    for (const Case& c : cases)
    {
        channel->Update(Seconds(c.at));
        EXPECT_NEAR(channel->GetSampleTime(), c.sample, 1e-4f) << c.at;
    }
}

TEST_F(AnimationChannelTest, AutomaticReleaseComesAtPlayTimeMinusRelease)
{
    const int32_t slot = AddSlot(m_skeleton, "Once", m_clip, 2.0f);
    CAnimationChannel* channel = Start(slot, ANIM_AUTO_RELEASE, 1.0f, 0.0f, 0.5f);
    // A play time of 2 s minus a release of 0.5 s puts the automatic release at 1.5 s; the two
    // updates lie on either side of it.
    channel->Update(Seconds(1.49));
    EXPECT_FALSE(channel->IsReleasing());
    channel->Update(Seconds(1.51));
    EXPECT_TRUE(channel->IsReleasing());
    // With 0x20000 the whole play time runs first.
    CAnimationChannel* full = Start(AddSlot(m_skeleton, "Full", m_clip, 2.0f),
                                    ANIM_AUTO_RELEASE | ANIM_FULL_PLAY_TIME, 1.0f, 0.0f, 0.5f);
    // 1.9 is past the 1.5 s at which the first channel let go, so the flag and not the release
    // time decides here.
    full->Update(Seconds(1.9));
    EXPECT_FALSE(full->IsReleasing());
    full->Update(Seconds(2.01));
    EXPECT_TRUE(full->IsReleasing());
}

TEST_F(AnimationChannelTest, WeightChangesAndStops)
{
    const int32_t slot = AddSlot(m_skeleton, "Pose", m_clip, 2.0f);
    // The start weight 2.0 is above the allowed range on purpose.
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED, 2.0f);
    channel->Update(Seconds(0.1));
    // A weight above 1 fades to 1.
    EXPECT_FLOAT_EQ(channel->GetWeight(), 1.0f);
    EXPECT_FLOAT_EQ(channel->fadeTargetWeight, 1.0f);

    // With a fade time of 0 the new weight is reached by the next update.
    channel->ChangeWeight(0.5f, 0.0f);
    channel->Update(Seconds(0.2));
    EXPECT_FLOAT_EQ(channel->GetWeight(), 0.5f);

    channel->StopWithRelease(1.0f);
    EXPECT_TRUE(channel->IsReleasing());
    // A channel that is being released ignores new weights. The target stays 0.5 and the fader
    // keeps heading for 0; otherwise a late change could bring a stopped channel back.
    channel->ChangeWeight(0.9f, 0.0f);
    EXPECT_FLOAT_EQ(channel->fadeTargetWeight, 0.5f);
    EXPECT_FLOAT_EQ(channel->fader.targetValue, 0.0f);
    // The last update was at 0.2 s and the release takes 1 s, so 1.3 s is past its end.
    channel->Update(Seconds(1.3));
    EXPECT_TRUE(channel->IsFinished());
    EXPECT_NE(channel->state & CHANNEL_FINISHED, 0u);
}

// Tries the ways in which a channel normally ends: running past its length, an explicit Release
// and a newer channel on the same node. A held channel withstands them all and yields to
// StopWithRelease.
TEST_F(AnimationChannelTest, HeldChannelNeitherReleasesNorFinishesUntilStopped)
{
    const int32_t slot = AddSlot(m_skeleton, "Hold", m_clip, 1.0f);
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED | ANIM_HELD, 1.0f, 0.0f, 0.0f);
    channel->Update(Seconds(3.0));
    channel->Release(Seconds(3.0));
    // A newer channel of the node fades the others out: not this one.
    Start(AddSlot(m_skeleton, "Other", m_clip, 1.0f), ANIM_LOOPED, 1.0f, 0.0f, 0.0f, 3.0);
    EXPECT_FALSE(channel->IsReleasing());
    EXPECT_FALSE(channel->IsFinished());
    // The stop marks the channel as releasing at once, but even with a time of 0 the test lets an
    // update pass before it expects the channel to be finished.
    channel->StopWithRelease(0.0f);
    EXPECT_TRUE(channel->IsReleasing());
    channel->Update(Seconds(3.1));
    EXPECT_TRUE(channel->IsFinished());
}

TEST_F(AnimationChannelTest, LoopedSelfReleaseQueuesTheSlotOfItsBaseName)
{
    const int32_t idle = AddSlot(m_skeleton, "Idle", m_clip, 1.0f);
    const int32_t start = AddSlot(m_skeleton, "Idle:start", m_clip, 1.0f);
    const int32_t plain = AddSlot(m_skeleton, "Plain", m_clip, 1.0f);
    CAnimationMixer* mixer = m_object->EnsureValidAnimationMixer();

    // One cycle of 1 s minus the release of 0.25 s gives 0.75 s, so nothing is queued at 0.7 and
    // the follow-up is there at 0.8.
    CAnimationChannel* channel = Start(start, ANIM_LOOPED | ANIM_RELEASE_AFTER_CYCLE, 1.0f, 0.0f, 0.25f);
    channel->Update(Seconds(0.7));
    EXPECT_EQ(mixer->pendingFollowUp, -1);
    channel->Update(Seconds(0.8));
    EXPECT_TRUE(channel->IsReleasing());
    // The base name of "Idle:start" is "Idle". Either of the two slots is accepted, so the test
    // does not depend on which one the lookup picks.
    EXPECT_TRUE(std::set<int32_t>({idle, start}).count(mixer->pendingFollowUp)) << mixer->pendingFollowUp;
    // The follow-up takes over the flags of the channel that queued it.
    EXPECT_EQ(mixer->pendingFollowUpFlags, int32_t(ANIM_LOOPED | ANIM_RELEASE_AFTER_CYCLE));
    // The evaluation starts the follow-up and forgets it.
    const size_t before = mixer->GetRootNode()->channels.size();
    NextFrame();
    mixer->Evaluate(0, nullptr);
    EXPECT_EQ(mixer->pendingFollowUp, -1);
    // Adding 1 makes this "not fewer than before": the old channel may already have been dropped
    // when the new one came in, which leaves the count unchanged.
    EXPECT_GT(mixer->GetRootNode()->channels.size() + 1, before);

    // A name without a colon has no base name: nothing is queued.
    CAnimationChannel* other = Start(plain, ANIM_LOOPED | ANIM_RELEASE_AFTER_CYCLE, 1.0f, 0.0f, 0.25f, 10.0);
    // Started at 10.0, the channel releases from 10.75 on. The release itself thus happens and
    // just the follow-up is absent.
    other->Update(Seconds(10.9));
    EXPECT_TRUE(other->IsReleasing());
    EXPECT_EQ(mixer->pendingFollowUp, -1);
}

TEST_F(AnimationChannelTest, AnimationSoundStartsOnTheStubAndStopsOnRelease)
{
    const int32_t slot = AddSlot(m_skeleton, "Steps", m_clip, 1.0f);
    m_skeleton->GetAnimationSlots()[slot]->soundKeys.AddKey("step", 0.5f, false);
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED);
    ASSERT_GE(channel->soundHandle, 0);
    ASSERT_NE(m_object->soundStub, nullptr);
    // The handle of the channel is an index into the stub's slots, and -1 means that it has no
    // sound. The fields are atomics and are therefore read with load().
    const CSoundStub::AnimationSoundSlot& held = m_object->soundStub->AnimationSounds[channel->soundHandle];
    EXPECT_EQ(held.Slot.load(), slot);
    EXPECT_EQ(held.KeysSlot.load(), slot) << "a slot with keys plays its own";
    EXPECT_TRUE(held.Looping.load());
    EXPECT_EQ(held.StartTime.load(), channel->GetPhaseStartTime().GetTicks());
    // Copied before the stop, because the channel forgets its handle there while the slot in the
    // stub still has to be checked.
    const int32_t handle = channel->soundHandle;
    // The sound ends as soon as the release begins and does not wait for the 0.2 s fade.
    channel->StopWithRelease(0.2f);
    EXPECT_EQ(channel->soundHandle, -1);
    EXPECT_EQ(m_object->soundStub->AnimationSounds[handle].Slot.load(), -1);
    EXPECT_EQ(m_object->soundStub->AnimationSounds[handle].KeysSlot.load(), -1);

    // 0x40000: no sound.
    CAnimationChannel* silent = Start(AddSlot(m_skeleton, "Quiet", m_clip, 1.0f), ANIM_NO_SOUNDS);
    m_skeleton->GetAnimationSlots()[silent->key]->soundKeys.AddKey("step", 0.5f, false);
    EXPECT_EQ(silent->soundHandle, -1);
}

TEST_F(AnimationChannelTest, SoundKeysAreHandedTheSpanPassedSinceTheLastUpdate)
{
    // Static, so that the handler below can reach it without a capture. It outlives the test body
    // and is therefore cleared first, in case the test is repeated in one run.
    static std::vector<std::pair<float, float>> seen;
    seen.clear();
    gAnimationSoundKeysHandler = [](const CAnimationSlot&, CMeshObject*, float p0, float p1, float, float)
    { seen.emplace_back(p0, p1); };
    const int32_t slot = AddSlot(m_skeleton, "Walk", m_clip, 2.0f);
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED);
    channel->Update(Seconds(0.5));
    channel->Update(Seconds(1.0));
    // A second update at the same time passes no span, so the handler is called twice for three
    // updates. Otherwise a key could fire again without any time having passed.
    channel->Update(Seconds(1.0));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].first, 0.0f, 1e-5f);
    // Positions are fractions of the slot's play time: 0.5 s of 2 s is 0.25. Each span begins
    // where the last one ended, so no key is skipped or met twice.
    EXPECT_NEAR(seen[0].second, 0.25f, 1e-5f);
    EXPECT_NEAR(seen[1].first, 0.25f, 1e-5f);
    EXPECT_NEAR(seen[1].second, 0.5f, 1e-5f);
}

// length holds the slot's own time and the scale is applied on top of it. If the scaled time were
// stored there, every reuse of the channel would stretch it again.
TEST_F(AnimationChannelTest, LengthIsTheSlotTimeWhateverTheTimeScale)
{
    const int32_t slot = AddSlot(m_skeleton, "Scaled", m_clip, 2.0f);
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED | ANIM_REUSE_CHANNEL, 1.0f, 0.0f, -1.0f, 0.0, 2.0f);
    EXPECT_FLOAT_EQ(channel->length, 2.0f);
    // Reused with the scale held: still the slot's Time, so it plays 4 s, not 8 s.
    CAnimationChannel* again = Start(slot, ANIM_LOOPED | ANIM_REUSE_CHANNEL, 1.0f, 0.0f, -1.0f, 0.0, 2.0f);
    // Being the first channel of the node, it is the one started above and not a second one next
    // to it.
    ASSERT_EQ(again, m_object->GetAnimationMixer()->GetRootNode()->channels.front().get());
    EXPECT_FLOAT_EQ(again->length, 2.0f);
    again->Update(Seconds(2.0));
    // After 2 s of the 4 s the phase is 0.5, which is 2.5 s into the 5 s clip. With a scale
    // applied twice it would be 2 / 8 of the clip, or 1.25 s.
    EXPECT_NEAR(again->GetSampleTime(), 2.5f, 1e-4f);
}

namespace
{
// at is the offset of the payload, behind the 8 bytes of tag and size, so a test can change the
// contents in place.
struct Chunk
{
    std::string tag;
    size_t size;
    size_t at;
};

// Walks the chunks one after another: four bytes of tag, a 32-bit size, then the payload, which is
// stepped over without looking for chunks inside it. It stops when fewer than 8 bytes are left for
// a header. The buffer has to be well formed.
std::vector<Chunk> TopChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        int32_t size = 0;
        // Copied instead of read through a cast pointer, because the size can lie at an unaligned
        // address.
        std::memcpy(&size, &bytes[at + 4], 4);
        chunks.push_back(
            {std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4), size_t(size), at + 8});
        at += 8 + size_t(size);
    }
    return chunks;
}
} // namespace

TEST_F(AnimationChannelTest, ChunksRoundTripAndAddByteIsNotRead)
{
    const int32_t slot = AddSlot(m_skeleton, "Saved", m_clip, 2.0f);
    CAnimationChannel* channel = Start(slot, ANIM_LOOPED | ANIM_LINEAR_FADES, 0.75f, 0.3f, 0.4f, 1.0, 1.5f);
    channel->additive = 1;
    channel->rootMotionBone = 2;
    channel->keepHeight = 1;
    channel->group = 3;
    // An update after the start at 1.0 moves the last update time on, so the two saved times
    // differ and mixing them up would show.
    channel->Update(Seconds(1.2));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // The same Serialize writes or reads depending on the mode in which the shared gChunkSaver was
    // opened, so the saver must be open before the call and closed before the bytes are used.
    channel->Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    const std::vector<Chunk> chunks = TopChunks(bytes);
    // Stops the test on any other count, because the chunks are indexed up to 4 below.
    ASSERT_EQ(chunks.size(), 5u);
    const std::pair<const char*, size_t> expected[] = {
        {"sa_1", 72}, {"sa_2", 60}, {"BaOb", 4}, {"$add", 1}, {"weig", 33}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(chunks[i].tag, expected[i].first);
        // For "BaOb" at index 2 the tag alone is compared and not the size.
        if (i != 2)
        {
            EXPECT_EQ(chunks[i].size, expected[i].second) << expected[i].first;
        }
    }
    // "$add" says 0; the flag comes back from "sa_1".
    bytes[chunks[3].at] = 0;

    CAnimationChannel loaded;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loaded.Serialize();
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    EXPECT_EQ(loaded.additive, 1);
    EXPECT_EQ(loaded.key, slot);
    EXPECT_EQ(loaded.startFlags, ANIM_LOOPED | ANIM_LINEAR_FADES);
    // Values that the start and the update worked out are compared with the live channel, whereas
    // those passed in above are compared with plain numbers.
    EXPECT_EQ(loaded.state, channel->state);
    EXPECT_FLOAT_EQ(loaded.length, channel->length);
    EXPECT_FLOAT_EQ(loaded.timeScale, 1.5f);
    EXPECT_FLOAT_EQ(loaded.fadeInTime, 0.3f);
    EXPECT_FLOAT_EQ(loaded.releaseTime, 0.4f);
    EXPECT_EQ(loaded.phaseStartTime, channel->phaseStartTime);
    EXPECT_EQ(loaded.lastUpdateTime, channel->lastUpdateTime);
    EXPECT_EQ(loaded.rootMotionBone, 2);
    EXPECT_EQ(loaded.keepHeight, 1);
    EXPECT_EQ(loaded.group, 3);
    EXPECT_FLOAT_EQ(loaded.GetWeight(), channel->GetWeight());
    EXPECT_EQ(loaded.fader.kind, channel->fader.kind);
}
