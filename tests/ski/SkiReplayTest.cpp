// The replay: the 120-second window, mark dropping, the frame search, playback in both
// directions with the animation calls it makes, the frame cut, the replay file's bytes
// and the refusal of damaged files.
#include "ski/SkiDataFixture.h"

#include "game/Game.h"
#include "scene/FrameClock.h"
#include "script/Bindings.h"
#include "ski/SkiDataContainer.h"
#include "ski/SkiJumperData.h"
#include "ski/SkiReplay.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace skireplaytest
{
// A vector as text, compared exactly: the replay copies vectors unchanged.
std::string V(const CVector3& v)
{
    // std::to_string writes six decimals. The vectors compared in these tests hold whole numbers,
    // so nothing is lost in the text.
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

// A jumper that records what the replay does to it.
class FakeJumper : public SkiReplayJumper
{
public:
    CVector3 GetPosition() const override { return position; }
    void SetPosition(const CVector3& p) override { position = p; }
    CVector3 GetVelocity() const override { return velocity; }
    void SetVelocity(const CVector3& v) override { velocity = v; }
    bool HasObject() const override { return hasObject; }
    CVector3 GetObjectRotation() const override { return rotation; }
    // Kept apart from position, so a test can tell whether the replay moved the jumper, its scene
    // object or both.
    void SetObjectPosition(const CVector3& p) override { objectPosition = p; }
    // Writes the field that GetObjectRotation reads, so a rotation set by playback can be checked
    // through the same member that recording takes it from.
    void SetObjectRotation(const CVector3& r) override { rotation = r; }
    void RemoveAllAnimations(const char* node) override { calls.push_back(std::string("remove ") + node); }
    // Each start is noted twice: as text in calls, to check the order against removals and weight
    // changes, and as numbers in starts. The unnamed parameters are not recorded.
    void StartAnimation(const char* animation, const char* node, const CGameTime& start, int32_t flags,
                        float value, float a, float, float c, float, float) override
    {
        calls.push_back(std::string("start ") + animation + " " + node);
        starts.push_back({start, flags, value, a, c});
    }
    void ChangeAnimationWeight(const char* animation, const char* node, float weight, float fade) override
    {
        // Both numbers come out with six decimals, so a weight of 0.5 with a fade of 0.08 reads
        // "0.500000 0.080000".
        calls.push_back(std::string("weight ") + animation + " " + node + " " + std::to_string(weight) + " " +
                        std::to_string(fade));
    }

    struct Start
    {
        CGameTime time;
        int32_t flags;
        float value;
        float a;
        // Takes the parameter c of StartAnimation, where the third argument of ReplayStep arrives.
        float factor;
    };
    CVector3 position{0.0f, 0.0f, 0.0f};
    CVector3 velocity{0.0f, 0.0f, 0.0f};
    CVector3 rotation{0.0f, 0.0f, 0.0f};
    CVector3 objectPosition{0.0f, 0.0f, 0.0f};
    // True by default, because AddNewReplayFrame records nothing for a jumper without an object.
    bool hasObject = true;
    std::vector<std::string> calls;
    std::vector<Start> starts;
};

class SkiReplayTest : public SkiDataTest
{
protected:
    void SetUp() override
    {
        SkiDataTest::SetUp();
        // The frame clock and the current frame index are shared by the whole program, so both are
        // set here and put back in TearDown; otherwise one test's playback position would leak
        // into the next.
        savedNow = gFrameClock.CurrentFrameTime;
        // A round clock value makes expected start times easy to work out: a mark 2 seconds before
        // the replay time starts at 98.
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        SkiReplay::SetCurrentFrameIndex(0);
    }
    void TearDown() override
    {
        gFrameClock.CurrentFrameTime = savedNow;
        SkiReplay::SetCurrentFrameIndex(0);
        SkiDataTest::TearDown();
    }

    // Frames at the given times; frame i has position (i, 0, 0) and state i.
    void Record(SkiReplay& replay, const std::vector<float>& times)
    {
        // The index serves as position and state, so a frame can be recognised by its contents.
        for (size_t i = 0; i < times.size(); ++i)
        {
            jumper.position = CVector3(float(i), 0.0f, 0.0f);
            replay.AddNewReplayFrame(times[i], int32_t(i), 0, 0);
        }
    }

    FakeJumper jumper;
    // Starts without reading a list file, so the names it holds come from the test's own saves.
    SkiDataContainer container{SkiDataContainer::Empty{}};
    CGameTime savedNow;
};
} // namespace skireplaytest

using namespace skireplaytest;

TEST_F(SkiReplayTest, KeepsTheLast120SecondsAndDropsMarksOnlyWithFrames)
{
    SkiReplay replay(&jumper, &container);
    // The request for 200 seconds is cut to 120: 120 / 0.02 = 6000 frames, plus one, gives 6001.
    ASSERT_TRUE(replay.AllocateReplayMemory(200.0f, 0.02f));
    EXPECT_EQ(replay.GetReservedFrames(), 6001u);
    replay.AddNewReplayAnim(0.0f, "start", 0);
    replay.AddNewReplayAnim(5.0f, "late", 0);
    // The frames run from 30 to 30 + 5999 * 0.02 = 149.98 seconds, just short of a 120-second
    // span.
    for (int i = 0; i < 6000; ++i)
        replay.AddNewReplayFrame(float(i) * 0.02f + 30.0f, 0, 0, 0);
    EXPECT_EQ(replay.GetFrames().size(), 6000u);
    // No frame dropped yet, so the marks far before the first frame stay.
    EXPECT_EQ(replay.GetAnimMarks().size(), 2u);

    // This frame would stretch the recording to 150 - 30 = 120 seconds, so the frame at 30 is
    // dropped and the count stays at 6000.
    replay.AddNewReplayFrame(150.0f, 0, 0, 0);
    ASSERT_EQ(replay.GetFrames().size(), 6000u);
    EXPECT_FLOAT_EQ(replay.GetFrames().front().time, 30.02f);
    // One mark per dropped frame.
    EXPECT_EQ(replay.GetAnimMarks().size(), 1u);
    // Drops the frame at 30.02 and with it the mark at 5, which lies more than 10 seconds before
    // the new first frame.
    replay.AddNewReplayFrame(150.02f, 0, 0, 0);
    EXPECT_TRUE(replay.GetAnimMarks().empty());

    // A mark within 10 seconds of the new first frame stays.
    SkiReplay near(&jumper, &container);
    // Reserves room for one second only, yet 120 seconds are recorded below: the reservation is no
    // limit on the number of frames.
    near.AllocateReplayMemory(1.0f, 0.5f);
    near.AddNewReplayAnim(0.0f, "a", 0);
    for (int i = 0; i <= 240; ++i)
        near.AddNewReplayFrame(float(i) * 0.5f, 0, 0, 0);
    // Of the 241 frames from 0 to 120 seconds the first is dropped. The mark at 0 is then half a
    // second before the new first frame, well within the 10 seconds.
    ASSERT_EQ(near.GetFrames().size(), 240u);
    EXPECT_FLOAT_EQ(near.GetFrames().front().time, 0.5f);
    EXPECT_EQ(near.GetAnimMarks().size(), 1u);
}

TEST_F(SkiReplayTest, RecordsTheJumperAndItsPendingWeightsOnlyWithAnObject)
{
    SkiReplay replay(&jumper, &container);
    replay.AllocateReplayMemory(10.0f, 0.02f);
    jumper.position = CVector3(1, 2, 3);
    jumper.velocity = CVector3(4, 5, 6);
    jumper.rotation = CVector3(7, 8, 9);
    // The weight waits in the pending list until the next frame is recorded, which takes it over
    // and empties the list.
    replay.AddNewAnimWeight("lean", 0.25f);
    replay.AddNewReplayFrame(1.5f, 300, 70000, -2);
    // The event is attached to the frame recorded last, so it has to come after AddNewReplayFrame.
    replay.AddNewEvent(42);
    ASSERT_EQ(replay.GetFrames().size(), 1u);
    const ReplayFrame& frame = replay.GetFrames()[0];
    EXPECT_EQ(V(frame.position), V(CVector3(1, 2, 3)));
    EXPECT_EQ(V(frame.velocity), V(CVector3(4, 5, 6)));
    EXPECT_EQ(V(frame.rotation), V(CVector3(7, 8, 9)));
    // State keeps its low 8 bits: 300 is 0x12C, which leaves 0x2C, or 44.
    EXPECT_EQ(frame.state, int8_t(300 & 0xFF));
    // The first value keeps its low 16 bits: 70000 is 0x11170, which leaves 0x1170, or 4464.
    EXPECT_EQ(frame.valueA, int16_t(70000 & 0xFFFF));
    EXPECT_EQ(frame.valueB, -2);
    EXPECT_EQ(frame.event, 42);
    ASSERT_EQ(frame.weights.size(), 1u);
    EXPECT_TRUE(replay.GetPendingWeights().empty());

    // Without an object there is no rotation to record, and the call adds no frame.
    jumper.hasObject = false;
    replay.AddNewReplayFrame(2.0f, 0, 0, 0);
    EXPECT_EQ(replay.GetFrames().size(), 1u);
}

TEST_F(SkiReplayTest, RefusesANonPositiveStepAndKeepsTheRecording)
{
    SkiReplay replay(&jumper, &container);
    replay.AllocateReplayMemory(10.0f, 0.1f);
    Record(replay, {0.0f, 0.1f});
    // NaN is in the list because every ordering comparison with it is false, so a plain "step <=
    // 0" test would let it pass.
    for (float step : {0.0f, -0.02f, std::nanf("")})
    {
        EXPECT_FALSE(replay.AllocateReplayMemory(10.0f, step));
        EXPECT_EQ(replay.GetFrames().size(), 2u);
        EXPECT_FLOAT_EQ(replay.GetFrameStep(), 0.1f);
    }
    EXPECT_GE(Logged("AllocateReplayMemory"), 3);
    // A long duration reserves no more than 120 seconds of frames.
    EXPECT_TRUE(replay.AllocateReplayMemory(1.0e9f, 0.02f));
    EXPECT_LE(replay.GetReservedFrames(), 6001u);
}

TEST_F(SkiReplayTest, FindsTheFrameStrictlyBeforeATime)
{
    SkiReplay replay(&jumper, &container);
    // Recording works without a call to AllocateReplayMemory first.
    Record(replay, {1.0f, 2.0f, 3.0f, 4.0f});
    struct Case
    {
        float time;
        // A frame exactly at the asked time does not count as before it, so 2.0 gives frame 0 and
        // 3.0 gives frame 1. Times up to the first frame give 0. The search stops one short of the
        // last frame: 9.0 gives 2, although frame 3 is at 4.0.
        int32_t frame;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {2.0f, 0}, {2.5f, 1}, {3.0f, 1}, {3.01f, 2}, {9.0f, 2}};
    for (const Case& c : cases)
    {
        replay.SetReplayTime(c.time);
        EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), c.frame) << c.time;
    }
}

TEST_F(SkiReplayTest, SetReplayTimeRestartsTheLastMarkAtOrBeforeTheTime)
{
    SkiReplay replay(&jumper, &container);
    Record(replay, {0.0f, 1.0f, 2.0f, 3.0f});
    replay.AddNewReplayAnim(0.0f, "ride", 3, 2.0f);
    replay.AddNewReplayAnim(1.5f, "jump", 4);
    replay.AddNewReplayAnim(2.5f, "fly", 5);
    replay.SetReplayTime(2.0f);
    // The marks at 0 and 1.5 are both started in turn, each after clearing the node, so the later
    // one is what remains. The mark at 2.5 lies after the asked time and is left out.
    EXPECT_EQ(jumper.calls,
              (std::vector<std::string>{"remove root", "start ride root", "remove root", "start jump root"}));
    ASSERT_EQ(jumper.starts.size(), 2u);
    EXPECT_EQ(jumper.starts[0].flags, 3);
    EXPECT_FLOAT_EQ(jumper.starts[0].value, 2.0f);
    // An animation is started as if it had been running since its mark: clock 100 minus (2.0 - 0)
    // is 98, and 100 minus (2.0 - 1.5) is 99.5.
    EXPECT_NEAR(jumper.starts[0].time.tonumber(), 98.0, 1e-6);
    EXPECT_NEAR(jumper.starts[1].time.tonumber(), 99.5, 1e-6);
    EXPECT_FLOAT_EQ(jumper.starts[1].a, 0.0f);
}

TEST_F(SkiReplayTest, StepsForwardWaitingForTheClockAndBackward)
{
    SkiReplay replay(&jumper, &container);
    replay.AllocateReplayMemory(10.0f, 0.02f);
    // Added before the first frame, so it belongs to the frame at 4.98 and is applied when that
    // frame is played, not when the one at 5 is.
    replay.AddNewAnimWeight("lean", 0.5f);
    jumper.position = CVector3(0, 0, 0);
    replay.AddNewReplayFrame(4.98f, 0, 0, 0);
    jumper.position = CVector3(1, 0, 0);
    jumper.velocity = CVector3(0, 0, 7);
    replay.AddNewReplayFrame(5.0f, 0, 0, 0);
    replay.AddNewReplayAnim(5.0f, "land", 1);
    // Less than 1e-6 after the frame: neither started nor the end of the scan.
    replay.AddNewReplayAnim(5.0000005f, "after", 1);
    replay.AddNewReplayAnim(6.0f, "never", 1);
    // Floats near 5 lie about 4.8e-7 apart, so 5.0000005f rounds to the next float above 5. This
    // makes sure it did not collapse to 5, which would turn the mark into an exact match.
    ASSERT_NE(replay.GetAnimMarks()[1].time, 5.0f);

    replay.SetReplayTimeZero();
    jumper.calls.clear();
    // Frame 0 at 4.98 is behind the clock of 5, so it is played and the index moves on to 1. Its
    // weight is applied, and no mark has its time.
    EXPECT_TRUE(replay.ReplayStep(true, 5.0f));
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 1);
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"weight lean root 0.500000 0.080000"}));
    jumper.calls.clear();
    // Frame time 5 does not pass a clock of 5, but the mark exactly at 5 restarts each call.
    EXPECT_FALSE(replay.ReplayStep(true, 5.0f, 2.0f));
    EXPECT_FALSE(replay.ReplayStep(true, 5.0f, 2.0f));
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"start land root", "start land root"}));
    // The third argument of ReplayStep is handed on to the animations it starts.
    EXPECT_FLOAT_EQ(jumper.starts.back().factor, 2.0f);
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 1);
    // -1 always advances, to the end and no further.
    EXPECT_TRUE(replay.ReplayStep(true, -1.0f));
    EXPECT_EQ(V(jumper.objectPosition), V(CVector3(1, 0, 0)));
    EXPECT_EQ(V(jumper.velocity), V(CVector3(0, 0, 7)));
    EXPECT_FALSE(replay.ReplayStep(true, -1.0f));
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 2);

    // Backward from the last frame; the game time has moved, so the marks are restarted.
    SkiReplay::SetCurrentFrameIndex(1);
    // Playing backward restarts the marks when the game time differs from that of the last
    // restart. Moving the clock on by a second brings that about; the second backward step below
    // runs at the same time and skips it.
    gFrameClock.CurrentFrameTime = CGameTime(101.0);
    jumper.calls.clear();
    EXPECT_TRUE(replay.ReplayStep(false));
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"remove root", "start land root"}));
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 0);
    jumper.calls.clear();
    // Same game time: no restart, only the weights (and the log line).
    EXPECT_TRUE(replay.ReplayStep(false));
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"weight lean root 0.500000 0.080000"}));
    EXPECT_EQ(Logged("Zmieniam wage animacji lean na 0.500000"), 1);
    EXPECT_FALSE(replay.ReplayStep(false));
}

TEST_F(SkiReplayTest, RewindsToTakeOffOrBelkaExitAndHandlesMissingMarks)
{
    SkiReplay replay(&jumper, &container);
    // Frame i is at i seconds, so an expected index can be read straight from the time asked for.
    Record(replay, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    replay.SetTakeOffTime(3.0f);
    replay.AddNewReplayAnim(0.0f, "sit", 0);
    SkiReplay::SetCurrentFrameIndex(3);
    // With the mark at 0 alone, the rewind ends at frame 0, although 3 - 1 = 2 seconds would give
    // frame 1. The animations are removed and none is started.
    replay.SetReplayTimeTakeOff(1.0f);
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 0);
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"remove root"}));

    replay.AddNewReplayAnim(3.0f, "takeoff", 0);
    // With the second mark in place the lead counts: 3 - 0.5 = 2.5 seconds, and the last frame
    // before that is 2.
    replay.SetReplayTimeTakeOff(0.5f);
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 2);

    // Exit at 3.5 with the second mark at 3: a lead of 1 rewinds to the mark.
    replay.SetBelkaExitTime(3.5f);
    replay.SetReplayTimeBelkaExit(1.0f);
    // Frame 3 is at exactly 3 seconds and the search wants a frame strictly before the time, so a
    // rewind to the mark gives frame 2.
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 2);
    // 3.5 - 0.25 = 3.25 is later than the mark at 3, so the lead decides and frame 3 is the last
    // one before it.
    replay.SetReplayTimeBelkaExit(0.25f);
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 3);

    // With fewer than two marks the lead alone counts.
    SkiReplay single(&jumper, &container);
    Record(single, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    single.SetBelkaExitTime(3.5f);
    // 3.5 - 1 = 2.5 seconds, which gives frame 2. The index is shared by all replays, so it now
    // tells where this one stands.
    single.SetReplayTimeBelkaExit(1.0f);
    EXPECT_EQ(SkiReplay::GetCurrentFrameIndex(), 2);
}

TEST_F(SkiReplayTest, SetSimulationFrameReturnsTheFrameAndCutsTheRest)
{
    SkiReplay replay(&jumper, &container);
    for (int i = 0; i < 4; ++i)
    {
        // Position, velocity and rotation each vary in another component, so a mix-up between them
        // would show.
        jumper.position = CVector3(float(i), 1, 0);
        jumper.velocity = CVector3(0, float(i), 0);
        jumper.rotation = CVector3(0, 0, float(i) * 10);
        replay.AddNewReplayFrame(float(i), i + 10, i + 20, i + 30);
    }
    replay.AddNewReplayAnim(0.5f, "a", 0);
    replay.AddNewReplayAnim(2.5f, "b", 0);
    replay.AddNewReplayAnim(3.5f, "c", 0);
    jumper.calls.clear();
    // Picks frame 2, the last one before 2.5, applies it to the jumper and its object, and cuts
    // the later frame.
    const ReplayFrameValues values = replay.SetSimulationFrame(2.5f);
    EXPECT_EQ(values.state, 12);
    EXPECT_EQ(values.valueA, 22);
    EXPECT_EQ(values.valueB, 32);
    EXPECT_EQ(replay.GetFrames().size(), 3u);
    // Marks are cut by the asked time and not by the time of the chosen frame: the one at 2.5
    // stays although frame 2 is at 2.0, and the one at 3.5 goes.
    EXPECT_EQ(replay.GetAnimMarks().size(), 2u);
    EXPECT_EQ(V(jumper.position), V(CVector3(2, 1, 0)));
    EXPECT_EQ(V(jumper.velocity), V(CVector3(0, 2, 0)));
    EXPECT_EQ(V(jumper.objectPosition), V(CVector3(2, 1, 0)));
    EXPECT_EQ(V(jumper.rotation), V(CVector3(0, 0, 20)));
    // Unlike SetReplayTime, the node is cleared once, before the first start, so the remaining
    // animations are started on top of each other.
    EXPECT_EQ(jumper.calls, (std::vector<std::string>{"remove root", "start a root", "start b root"}));
    // Animations started here carry -1 in this parameter, where SetReplayTime passes 0.
    EXPECT_FLOAT_EQ(jumper.starts[0].a, -1.0f);
}

TEST_F(SkiReplayTest, AnEmptyReplayAnswersZeroesAndMovesNothing)
{
    SkiReplay replay(&jumper, &container);
    jumper.position = CVector3(5, 5, 5);
    const ReplayFrameValues values = replay.SetSimulationFrame(1.0f);
    EXPECT_EQ(values.state + values.valueA + values.valueB, 0);
    EXPECT_EQ(V(jumper.position), V(CVector3(5, 5, 5)));
    EXPECT_EQ(replay.GetCurrentEvent(), 0);
    EXPECT_EQ(V(replay.GetCurrentFramePosition()), V(CVector3(0, 0, 0)));
    EXPECT_EQ(V(replay.GetCurrentFrameRotation()), V(CVector3(0, 0, 0)));
    // None of these calls has a frame to go to; they must return without reading one.
    replay.SetReplayTime(3.0f);
    replay.SetReplayTimeBelkaExit();
    EXPECT_FALSE(replay.ReplayStep(true));
    EXPECT_FALSE(replay.ReplayStep(false));
    EXPECT_EQ(V(jumper.objectPosition), V(CVector3(0, 0, 0)));
    // The answer is 0.5 for these arguments and also for 1 and 2 in the script test below.
    EXPECT_FLOAT_EQ(replay.GetReplayAttenuation(7.0f, -3.0f), 0.5f);
}

namespace
{
// Writes the low byte first whatever the machine's own byte order, so the expected file does not
// depend on the code under test. 77 becomes 4D 00 00 00.
std::string Le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(uint8_t(v >> (8 * i)));
    return s;
}
std::string LeFloat(float f)
{
    uint32_t bits;
    // Copies the float's bits unchanged; a plain conversion to uint32_t would turn 0.5 into 0.
    std::memcpy(&bits, &f, 4);
    return Le32(bits);
}
} // namespace

TEST_F(SkiReplayTest, SavesTheGoldenFileAndLoadsItBack)
{
    SkiReplay replay(&jumper, &container);
    jumper.position = CVector3(1, 2, 3);
    jumper.velocity = CVector3(4, 5, 6);
    jumper.rotation = CVector3(7, 8, 9);
    // Weights have no place in the file, so this one is gone after loading, as checked further
    // down.
    replay.AddNewAnimWeight("w", 1.0f);
    replay.AddNewReplayFrame(0.5f, -3, 1000, -1000);
    replay.AddNewEvent(77);
    jumper.position = CVector3(-1, -2, -3);
    replay.AddNewReplayFrame(0.52f, 4, -5, 6);

    // The file starts with the frame count, followed by one 64-byte record per frame: nine floats
    // for position, velocity and rotation, the time, state in one byte plus a zero, the two 16-bit
    // values, two zeros, the event and twelve zeros. The strings are given their length because
    // they contain zero bytes. -3 is FD, 1000 is E8 03 and -1000 is 18 FC.
    std::string golden = Le32(2);
    golden += LeFloat(1) + LeFloat(2) + LeFloat(3) + LeFloat(4) + LeFloat(5) + LeFloat(6) + LeFloat(7) +
              LeFloat(8) + LeFloat(9) + LeFloat(0.5f) + std::string("\xFD\0", 2) +
              std::string("\xE8\x03", 2) + std::string("\x18\xFC", 2) + std::string(2, '\0') + Le32(77) +
              std::string(12, '\0');
    golden += LeFloat(-1) + LeFloat(-2) + LeFloat(-3) + LeFloat(4) + LeFloat(5) + LeFloat(6) + LeFloat(7) +
              LeFloat(8) + LeFloat(9) + LeFloat(0.52f) + std::string("\x04\0", 2) +
              std::string("\xFB\xFF", 2) + std::string("\x06\0", 2) + std::string(2, '\0') + Le32(0) +
              std::string(12, '\0');
    // Four bytes of count and two records make 132, which checks the expected bytes themselves
    // before they are compared.
    ASSERT_EQ(golden.size(), 4u + 64u * 2u);

    ASSERT_TRUE(replay.SaveReplay("Locals\\jump.rpl"));
    EXPECT_EQ(ReadFileBytes(Locals("jump.rpl")), golden);
    EXPECT_EQ(Logged("saving with size 2"), 1);
    // A successful save also puts the name at the front of the container's list.
    ASSERT_FALSE(container.GetSaveFiles().empty());
    EXPECT_EQ(container.GetSaveFiles()[0], "Locals\\jump.rpl");

    SkiReplay loaded(&jumper, &container);
    // Loading replaces the frames and leaves the marks alone, so this one must still be there at
    // the end.
    loaded.AddNewReplayAnim(1.0f, "kept", 0);
    ASSERT_TRUE(loaded.LoadReplay("Locals\\jump.rpl"));
    EXPECT_EQ(Logged("loading with size 2"), 1);
    ASSERT_EQ(loaded.GetFrames().size(), 2u);
    EXPECT_EQ(loaded.SerializeFrames(), golden);
    EXPECT_TRUE(loaded.GetFrames()[0].weights.empty());
    EXPECT_EQ(loaded.GetAnimMarks().size(), 1u);
}

TEST_F(SkiReplayTest, RefusesDamagedFilesAndUnsafeNamesKeepingTheFrames)
{
    SkiReplay replay(&jumper, &container);
    Record(replay, {0.0f, 1.0f, 2.0f});
    // Three valid frames, 4 + 3 * 64 = 196 bytes, from which the shortened cases are cut.
    const std::string whole = replay.SerializeFrames();
    struct Case
    {
        const char* what;
        // The two bad counts are followed by one record's worth of data. 0x7FFFFFFF records of 64
        // bytes do not fit a 32-bit size, so a product taken in 32 bits would wrap round.
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short header", whole.substr(0, 3)},
        {"short frames", whole.substr(0, whole.size() - 1)},
        {"negative count", Le32(0xFFFFFFFFu) + std::string(64, '\0')},
        {"huge count", Le32(0x7FFFFFFFu) + std::string(64, '\0')},
    };
    for (const Case& c : cases)
    {
        WriteFileBytes(Locals("bad.rpl"), c.bytes);
        EXPECT_FALSE(replay.LoadReplay("Locals\\bad.rpl")) << c.what;
        EXPECT_EQ(replay.GetFrames().size(), 3u) << c.what;
        EXPECT_EQ(Logged("LoadReplay"), 1) << c.what;
    }
    EXPECT_FALSE(replay.LoadReplay("Locals\\missing.rpl"));
    EXPECT_EQ(replay.GetFrames().size(), 3u);

    // The contents are valid, so a refusal can come from the name alone.
    WriteFileBytes(root / "outside.rpl", whole);
    for (const char* name : {"..\\outside.rpl", "Locals\\..\\..\\outside.rpl", "/tmp/x.rpl"})
    {
        EXPECT_FALSE(replay.LoadReplay(name)) << name;
        EXPECT_FALSE(replay.SaveReplay(name)) << name;
    }
    EXPECT_EQ(ReadFileBytes(root / "outside.rpl"), whole);
    // A refused save must not leave its name in the list either.
    EXPECT_TRUE(container.GetSaveFiles().empty());

    // A save that cannot be written keeps the file that was there.
    WriteFileBytes(Locals("old.rpl"), whole);
    // Without write permission on the folder no file can be created in it or replaced there.
    std::filesystem::permissions(root / "Locals",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A privileged user may write regardless of the permission bits, and the save would then
    // succeed, so the refusal is checked only where the folder really is closed.
    const bool writable = ::access((root / "Locals").c_str(), W_OK) == 0;
    if (!writable)
    {
        EXPECT_FALSE(replay.SaveReplay("Locals\\old.rpl"));
    }
    // Given back before anything else, so that the folder can be emptied again.
    std::filesystem::permissions(root / "Locals", std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(Locals("old.rpl")), whole);
}

namespace skireplaytest
{
// ScriptJumperOf is a plain function and cannot hold the test's own jumper, so the test hands it
// over through this pointer. It is set before the hook is installed and cleared once the hook is
// gone.
FakeJumper* gScriptJumper = nullptr;
SkiReplayJumper* ScriptJumperOf(CSkiJumperData*)
{
    return gScriptJumper;
}
} // namespace skireplaytest

TEST_F(SkiReplayTest, ScriptsRecordAndReadFramesThroughTheBindings)
{
    gScriptJumper = &jumper;
    SkiReplay::SetJumperHook(&ScriptJumperOf);
    // The replay moves the hook's jumper in place of the jumper data's own view.
    CSkiJumperData jumperData;
    // Each push leaves the object on the Lua stack, and the setfield after it takes it off and
    // stores it as a global for the script.
    BindingPushUserType(L, &jumperData, "CSkiJumperData");
    lua_setfield(L, LUA_GLOBALSINDEX, "jd");
    BindingPushUserType(L, &container, "SkiDataContainer");
    lua_setfield(L, LUA_GLOBALSINDEX, "dc");
    jumper.position = CVector3(1, 2, 3);
    // The event is added between the two frames, so it belongs to the first, where the current
    // index still stands.
    Run("r = SkiReplay:instance(jd, dc) r:AllocateReplayMemory(10, 0.02)"
        " r:AddNewReplayFrame(0.5, 3, 4, 5) r:AddNewEvent(9)"
        " r:AddNewReplayFrame(1.0, 6, 7, 8)");
    EXPECT_EQ(Eval("r:GetCurrentEvent()"), "9");
    EXPECT_EQ(Eval("r:GetCurrentFramePosition().y"), "2");
    EXPECT_EQ(Eval("r:GetReplayAttenuation(1, 2)"), "0.5");
    // The frame at 0.5 is the last before 0.75, and its three values come back as three results.
    // The extra arguments change nothing, as the shorter call on the next line shows; that call
    // finds the same frame because the cut kept it.
    EXPECT_EQ(Eval("table.concat({r:SetSimulationFrame(0.75, 1, 1, 1)}, ',')"), "3,4,5");
    EXPECT_EQ(Eval("table.concat({r:SetSimulationFrame(0.75)}, ',')"), "3,4,5");
    EXPECT_EQ(Eval("r:SaveReplay('Locals\\\\s.rpl')"), "1");
    EXPECT_EQ(Eval("r:SaveReplay('..\\\\s.rpl')"), "nil");
    // The replay is deleted while the jumper data on this test's stack still exists.
    Run("r:delete()");
    BindingRemoveMate(L, &jumperData, "CSkiJumperData");
    // The hook is static and would outlast this test, so it is reset before the jumper goes away.
    SkiReplay::SetJumperHook(nullptr);
    gScriptJumper = nullptr;
}

// A script may keep only the replay, or delete its jumper data or container while the
// replay lives: the replay keeps both alive against the collector, and once one is
// deleted it records and plays nothing (the jumper data) or lists nothing (the
// container), logged once, instead of reaching freed memory.
TEST_F(SkiReplayTest, AReplayOutlivingItsJumperDataOrContainerTouchesNeither)
{
    gScriptJumper = &jumper;
    SkiReplay::SetJumperHook(&ScriptJumperOf);
    struct Case
    {
        const char* what;
        // The script that drops or deletes an object, run after the first frame has been recorded
        // and before the next two.
        const char* loss;
        // Three frames when recording goes on, one when the jumper data went after the first.
        size_t frames;
        const char* stepped;
        const char* saved;
        // The line expected exactly once although several calls run into the loss, or null where
        // nothing was lost.
        const char* logged;
    };
    // The last case collects twice because a userdata with a finalizer is freed one collection
    // after its finalizer ran.
    const Case cases[] = {
        {"both kept", "", 3, "1", "1", nullptr},
        {"the jumper data deleted", "j:delete() j = nil", 1, "nil", "1", "its jumper data was deleted"},
        {"the container deleted", "c:delete() c = nil", 3, "1", "nil", "its data container was deleted"},
        {"only the replay kept", "j = nil c = nil collectgarbage() collectgarbage()", 3, "1", "1", nullptr},
    };
    for (const Case& c : cases)
    {
        // held has weak values, so it shows whether the objects are alive without keeping them
        // alive itself.
        Run("j = CSkiJumperData:instance() c = SkiDataContainer:instance() r = SkiReplay:instance(j, c) "
            "held = setmetatable({j, c}, {__mode = 'v'}) r:AllocateReplayMemory(10, 0.02) "
            "r:AddNewReplayFrame(0.5, 1, 0, 0)");
        // The result is not used; the call takes away the lines logged so far, so the count below
        // begins with the loss.
        Logged("");
        Run(c.loss);
        Run("r:AddNewReplayFrame(1.0, 2, 0, 0) r:AddNewReplayFrame(1.5, 3, 0, 0)");
        lua_getfield(L, LUA_GLOBALSINDEX, "r");
        const auto* replay = static_cast<const SkiReplay*>(tolua_tousertype(L, -1, nullptr));
        // The pointer stays valid after the pop because the global r still holds the replay.
        lua_pop(L, 1);
        ASSERT_NE(replay, nullptr);
        EXPECT_EQ(replay->GetFrames().size(), c.frames) << c.what;
        // The frame index is shared, so it must go back to the start before the step is tried in
        // each case.
        Run("r:SetReplayTimeZero()");
        EXPECT_EQ(Eval("r:ReplayStep(true)"), c.stepped) << c.what;
        EXPECT_EQ(Eval("r:SaveReplay('Locals\\\\s.rpl')"), c.saved) << c.what;
        // The values come from the stored frame at 0.5, so they are returned even when there is no
        // jumper left to move.
        EXPECT_EQ(Eval("table.concat({r:SetSimulationFrame(0.75)}, ',')"), "1,0,0") << c.what;
        if (c.logged != nullptr)
        {
            EXPECT_EQ(Logged(c.logged), 1) << c.what << ": logged once";
        }
        EXPECT_EQ(Eval("held[1] ~= nil or j == nil"), "true")
            << c.what << ": the collector kept the jumper data";
        EXPECT_EQ(Eval("held[2] ~= nil or c == nil"), "true") << c.what << ": and the container";
        // Clears the globals so that the next case starts without objects from this one.
        Run("r:delete() r = nil j = nil c = nil held = nil collectgarbage()");
    }
    SkiReplay::SetJumperHook(nullptr);
    gScriptJumper = nullptr;
}
