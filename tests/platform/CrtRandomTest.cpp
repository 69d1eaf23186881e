// The generator must reproduce its fixed sequence exactly (data and scripts are tuned
// against it), in both the stream form and the per-thread rand/srand pair.
#include "platform/CrtRandom.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

struct RandomCase
{
    uint32_t seed;
    std::vector<int> expected;
};

const RandomCase kRandomCases[] = {
    {1, {41, 18467, 6334, 26500, 19169}},
    {0, {38, 7719, 21238, 2437, 8855}},
    {0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308}},
    {12345, {7584, 19164, 25795, 22125, 5828}},
};

TEST(CrtRandomTest, StreamGivesTheOriginalSequence)
{
    for (const RandomCase& c : kRandomCases)
    {
        platform::CrtRandom stream(c.seed);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(stream.Next(), c.expected[i]) << "seed " << c.seed << " draw " << i;
    }
}

TEST(CrtRandomTest, GlobalPairGivesTheSameSequence)
{
    for (const RandomCase& c : kRandomCases)
    {
        platform::CrtSrand(c.seed);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(platform::CrtRand(), c.expected[i]) << "seed " << c.seed << " draw " << i;
    }
}

TEST(CrtRandomTest, StateIsTheFullThirtyTwoBitsAndValuesStayInRange)
{
    platform::CrtRandom stream(1);
    stream.Next();
    EXPECT_EQ(stream.GetState(), 2745024u);

    // Reseeding from a saved state continues the same sequence.
    platform::CrtRandom copy(stream.GetState());
    EXPECT_EQ(copy.Next(), 18467);

    int lowest = platform::kCrtRandMax, highest = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const int value = stream.Next();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(highest, platform::kCrtRandMax);
    EXPECT_GT(highest, 32000);
}

struct ThreadDraws
{
    int first = -1;
    int afterSeed = -1;
};

void DrawOnThread(void* arg)
{
    auto* draws = static_cast<ThreadDraws*>(arg);
    draws->first = platform::CrtRand();
    platform::CrtSrand(0);
    draws->afterSeed = platform::CrtRand();
}

TEST(CrtRandomTest, GlobalStateIsPerThread)
{
    platform::CrtSrand(12345);
    EXPECT_EQ(platform::CrtRand(), 7584);

    ThreadDraws draws;
    platform::Thread thread;
    ASSERT_TRUE(thread.Start("RandTest", &DrawOnThread, &draws));
    thread.Join();

    // A new thread starts from seed 1, whatever other threads did.
    EXPECT_EQ(draws.first, 41);
    EXPECT_EQ(draws.afterSeed, 38);
    // Its seeding did not touch this thread's sequence.
    EXPECT_EQ(platform::CrtRand(), 19164);
}

} // namespace
