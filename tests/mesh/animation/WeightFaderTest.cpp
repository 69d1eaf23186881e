// The weight fader: its curves, the elapsed share in whole ticks and its saved record.
#include "mesh/animation/WeightFader.h"
#include "files/ChunkSaver.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WeightFaderTest, ZeroDurationJumpsToTheTarget)
{
    CWeightFader fader;
    fader.SetValue(0.25f);
    fader.Start(CGameTime(1.0), 0.75f, 0.0f, FADE_EASE_IN);
    EXPECT_FLOAT_EQ(fader.Update(CGameTime(1.0)), 0.75f);
    EXPECT_FLOAT_EQ(fader.GetValue(), 0.75f);
}

TEST(WeightFaderTest, CurvesRunFromStartToTarget)
{
    struct Case
    {
        uint8_t kind;
        float f;
        float expected;
    };
    const Case cases[] = {
        {FADE_LINEAR, 0.0f, 0.0f},      {FADE_LINEAR, 0.5f, 0.5f},      {FADE_LINEAR, 1.0f, 1.0f},
        {FADE_EASE_IN, 0.0f, 0.0f},     {FADE_EASE_IN, 1.0f, 1.0f},     {FADE_EASE_IN, 0.5f, 0.29289322f},
        {FADE_EASE_OUT, 0.0f, 0.0f},    {FADE_EASE_OUT, 1.0f, 1.0f},    {FADE_EASE_OUT, 0.5f, 0.70710678f},
        {FADE_EASE_IN_OUT, 0.0f, 0.0f}, {FADE_EASE_IN_OUT, 0.5f, 0.5f}, {FADE_EASE_IN_OUT, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        CWeightFader fader;
        fader.Start(CGameTime::ZERO, 1.0f, 2.0f, c.kind);
        EXPECT_NEAR(fader.Update(CGameTime(2.0 * c.f)), c.expected, 1e-5f) << int(c.kind) << " at " << c.f;
    }
}

TEST(WeightFaderTest, ElapsedShareIsCountedInWholeTicks)
{
    CWeightFader fader;
    fader.SetValue(0.0f);
    fader.Start(CGameTime::ZERO, 1.0f, 0.25f, FADE_LINEAR);
    // 125,000,000 ticks of a 0.25 s fade at 1e9 ticks a second: half done.
    EXPECT_FLOAT_EQ(fader.Update(CGameTime::FromTicks(125000000)), 0.5f);
    // Before the start and after the end the share stays within 0..1.
    EXPECT_FLOAT_EQ(fader.Update(CGameTime::FromTicks(-5)), 0.0f);
    EXPECT_FLOAT_EQ(fader.Update(CGameTime(3.0)), 1.0f);
    // A second fade starts from where the first stands.
    fader.Start(CGameTime(3.0), 0.0f, 1.0f, FADE_LINEAR);
    EXPECT_FLOAT_EQ(fader.Update(CGameTime(3.5)), 0.5f);
}

// A saved start far from now and a short fade put the elapsed tick count beyond int64's
// range: the share is then whole after the end and none before the start.
TEST(WeightFaderTest, AShareBeyondTheTickRangeIsWholeOrNone)
{
    struct Row
    {
        int64_t start;
        int64_t now;
        float expected;
    };
    const int64_t far = int64_t(1) << 62;
    const Row rows[] = {
        {-far, far - 1, 1.0f}, // 2^63 ticks after the start: the fade is over
        {far, -far, 0.0f},     // long before the start: it has not begun
        {0, 1000, 0.5f},       // inside the range the share is as before: half of 2 us
    };
    for (const Row& row : rows)
    {
        CWeightFader fader;
        fader.SetValue(0.0f);
        fader.Start(CGameTime::FromTicks(row.start), 1.0f, 2e-6f, FADE_LINEAR);
        EXPECT_FLOAT_EQ(fader.Update(CGameTime::FromTicks(row.now)), row.expected) << row.start << " " << row.now;
    }
}

TEST(WeightFaderTest, RecordRoundTripsAsThirtyThreeBytes)
{
    CWeightFader fader;
    fader.SetValue(0.3f);
    fader.Start(CGameTime::FromTicks(123456789012LL), 0.9f, 1.5f, FADE_EASE_OUT);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    fader.Serialize();
    ASSERT_TRUE(gChunkSaver.Close());
    ASSERT_EQ(bytes.size(), 8u + 33u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "weig");

    CWeightFader loaded;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    loaded.Serialize();
    gChunkSaver.Close();
    EXPECT_FLOAT_EQ(loaded.startValue, 0.3f);
    EXPECT_FLOAT_EQ(loaded.targetValue, 0.9f);
    EXPECT_FLOAT_EQ(loaded.duration, 1.5f);
    EXPECT_EQ(loaded.startTime.GetTicks(), 123456789012LL);
    EXPECT_EQ(loaded.kind, FADE_EASE_OUT);
}
