// The five random streams: seeded sequences, independence, and the scaled forms.
#include "core/RandomStreams.h"

#include "core/Console.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace
{

// The state whose next draw gives `value`: the generator step run backwards.
int32_t RandomTestStateBefore(int value)
{
    // One step is state * 214013 + 2531011 modulo 2^32, and the draw is bits 16 to 30 of the new
    // state. From state 1 the new state is 2745024 = 41 * 65536 + 58048, so the draw is 41.
    const uint32_t multiplier = 214013u;
    // An inverse modulo 2^32 exists because the multiplier is odd. An odd number is its own
    // inverse modulo 8, so the start has three correct bits, and the rounds raise that to 6, 12,
    // 24 and 48, past the 32 needed.
    uint32_t inverse = multiplier; // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - multiplier * inverse;
    // The value must lie in 0..32767 to fit the drawn bits. The low 16 bits are free and left at
    // zero, so this is one of many states that lead to it.
    const uint32_t next = static_cast<uint32_t>(value) << 16;
    // Unsigned arithmetic wraps modulo 2^32 just as the step does, so a value of 0 is fine even
    // though the subtraction goes below zero.
    return static_cast<int32_t>((next - 2531011u) * inverse);
}

// The log sink is installed as a plain function, so what it sees is kept in globals. A test resets
// the count before it installs the sink.
int gRandomTestLogLines = 0;
std::string gRandomTestLastLog;

void CaptureRandomTestLog(const char* line)
{
    ++gRandomTestLogLines;
    gRandomTestLastLog = line;
}

// The streams outlive a single test, so a test that relies on their states sets them first.
void SeedAllRandomStreams(int32_t state)
{
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
        SetRandomState(stream, state);
}

} // namespace

TEST(RandomStreamsTest, EveryStreamSeededWithOneDrawsTheSameSequence)
{
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
    {
        SeedAllRandomStreams(1);
        EXPECT_EQ(NextRandom(stream), 41) << stream;
        EXPECT_EQ(NextRandom(stream), 18467) << stream;
        EXPECT_EQ(NextRandom(stream), 6334) << stream;
        // Three steps from state 1 written out: m³ + c(m² + m + 1) with m = 214013 and c =
        // 2531011, kept unsigned so that it wraps.
        EXPECT_EQ(GetRandomState(stream),
                  static_cast<int32_t>(1u * 214013u * 214013u * 214013u +
                                       2531011u * (214013u * 214013u + 214013u + 1u)));
    }
}

TEST(RandomStreamsTest, StreamsAreIndependent)
{
    SeedAllRandomStreams(1);
    for (int i = 0; i < 10; ++i)
        NextRandom(3);
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
    {
        if (stream == 3)
            continue;
        EXPECT_EQ(NextRandom(stream), 41) << stream;
    }
}

TEST(RandomStreamsTest, StateRoundTripsAndContinuesTheSequence)
{
    SetRandomState(2, 1);
    NextRandom(2);
    const int32_t saved = GetRandomState(2);
    // The saved state is the whole 32-bit number, 214013 + 2531011, and not the 15 bits drawn from
    // it; the draw alone could not continue the sequence.
    EXPECT_EQ(saved, 2745024);
    const int second = NextRandom(2);
    SetRandomState(2, saved);
    EXPECT_EQ(NextRandom(2), second);

    SetRandomState(4, -1);
    EXPECT_EQ(GetRandomState(4), -1);
    // -214013 + 2531011 = 2316998, and 2316998 / 65536 rounds down to 35.
    EXPECT_EQ(NextRandom(4), 35);
}

TEST(RandomStreamsTest, StateBeforeHelperHitsEveryValue)
{
    for (int value : {0, 41, 32766, 32767})
    {
        SetRandomState(0, RandomTestStateBefore(value));
        EXPECT_EQ(NextRandom(0), value);
    }
}

TEST(RandomStreamsTest, IntUpToReachesItsMaximumOnlyForTheTopValue)
{
    struct Case
    {
        int max;
    };
    const Case cases[] = {{1}, {10}, {11}, {100}, {32767}, {65535}, {1000000}};
    // Runs through the full range of draws for each maximum. With a maximum of 1 this means that
    // 32767 of the 32768 draws give 0, so the call is no coin toss.
    for (const Case& c : cases)
    {
        int hitsOfMax = 0;
        for (int value = 0; value <= 32767; ++value)
        {
            SetRandomState(3, RandomTestStateBefore(value));
            const int result = RandomIntUpTo(3, c.max);
            ASSERT_GE(result, 0) << c.max << " " << value;
            ASSERT_LE(result, c.max) << c.max << " " << value;
            if (result == c.max)
            {
                ++hitsOfMax;
                EXPECT_EQ(value, 32767) << c.max;
            }
        }
        EXPECT_EQ(hitsOfMax, 1) << c.max;
    }

    SetRandomState(3, RandomTestStateBefore(16384));
    // 16384 / 32767 * 10 is just above 5 and is cut to 5.
    EXPECT_EQ(RandomIntUpTo(3, 10), 5);
    SetRandomState(3, RandomTestStateBefore(32767));
    EXPECT_EQ(RandomIntUpTo(3, 2147483647), 2147483647) << "large maxima neither overflow nor overshoot";
}

TEST(RandomStreamsTest, FloatCoversZeroToOne)
{
    struct Case
    {
        int value;
        float expected;
    };
    // The comparison is exact, so 41 is multiplied by the reciprocal; dividing by 32767 could
    // round differently. Both ends, 0 and 1, can be returned.
    const Case cases[] = {{0, 0.0f}, {41, 41.0f * (1.0f / 32767.0f)}, {32767, 1.0f}};
    for (const Case& c : cases)
    {
        SetRandomState(1, RandomTestStateBefore(c.value));
        EXPECT_EQ(RandomFloat(1), c.expected) << c.value;
    }
}

TEST(RandomStreamsTest, RollDrawsOneToNFromStreamOne)
{
    SeedAllRandomStreams(1);
    EXPECT_EQ(RandomRoll(1.0f, 100), 42.0f); // 41 % 100 + 1
    EXPECT_EQ(GetRandomState(1), 2745024);
    EXPECT_EQ(GetRandomState(0), 1);
    EXPECT_EQ(GetRandomState(3), 1);

    // The second draw of the sequence: 18467 % 6 = 5, so the roll is 6 and the scaled result 15.
    EXPECT_EQ(RandomRoll(2.5f, 6), 2.5f * (18467 % 6 + 1));

    for (int i = 0; i < 2000; ++i)
    {
        const float roll = RandomRoll(1.0f, 100);
        ASSERT_GE(roll, 1.0f);
        ASSERT_LE(roll, 100.0f);
        ASSERT_EQ(roll, std::floor(roll));
    }
}

TEST(RandomStreamsTest, RollOfNothingDrawsNothing)
{
    for (int n : {0, -1, -100})
    {
        // An arbitrary state that must survive: a roll without sides may not advance the sequence.
        SetRandomState(1, 1234);
        EXPECT_EQ(RandomRoll(1.0f, n), 0.0f) << n;
        EXPECT_EQ(GetRandomState(1), 1234) << n;
    }
}

TEST(RandomStreamsTest, UnknownStreamsAreRefused)
{
    SeedAllRandomStreams(1);
    // Without a running console the complaint reaches the platform log.
    CConsole* const console = gConsole;
    gConsole = nullptr;
    gRandomTestLogLines = 0;
    platform::SetLogSink(&CaptureRandomTestLog);
    for (int stream : {-1, 5, 1000})
    {
        EXPECT_EQ(NextRandom(stream), 0);
        EXPECT_EQ(RandomFloat(stream), 0.0f);
        SetRandomState(stream, 99);
        EXPECT_EQ(GetRandomState(stream), 0);
    }
    platform::SetLogSink(nullptr);
    gConsole = console;
    // Three bad streams times four calls, one line for each call.
    EXPECT_EQ(gRandomTestLogLines, 12);
    EXPECT_EQ(gRandomTestLastLog, "Random stream 1000 does not exist (0..4)");
    // The value 99 written to the unknown streams must not have landed in a real one.
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
        EXPECT_EQ(GetRandomState(stream), 1);
}
