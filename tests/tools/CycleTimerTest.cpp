// The cycle timer: seconds from cycles and the rate measured over the same span, with the
// counters replaced so that spans, wraps and zero counts can be set exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/Clock.h"
#include "tools/CycleTimer.h"

namespace
{
uint64_t gFakeCycles = 0;
int64_t gFakeTicks = 0;

uint64_t ReadFakeCycles()
{
    return gFakeCycles;
}

int64_t ReadFakeTicks()
{
    return gFakeTicks;
}

} // namespace

class CycleTimerFakeCounters : public ::testing::Test
{
protected:
    void SetUp() override { CCycleTimer::SetCounterReaders(ReadFakeCycles, ReadFakeTicks); }
    void TearDown() override { CCycleTimer::SetCounterReaders(nullptr, nullptr); }
};

TEST(CycleTimerTest, StopRightAfterStartGivesASmallNonNegativeTime)
{
    CCycleTimer timer;
    timer.Start();
    const double seconds = timer.Stop();
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_GE(seconds, 0.0);
}

TEST_F(CycleTimerFakeCounters, SecondsFollowTheCounterOverEverySpan)
{
    const double frequency = double(platform::ReadPerformanceFrequency());
    struct Case
    {
        const char* name;
        uint64_t startCycles;
        uint64_t cycles;
        int64_t ticks;
        double seconds;
        double rate; // 0: the rate is kept from before
    };
    const Case cases[] = {
        {"3 GHz for 2 ms", 1000, 6000000, int64_t(0.002 * frequency), 0.002, 3e9},
        // 10 seconds at 3 GHz wraps the 32-bit count several times; the wrapped count
        // cancels out of cycles / rate.
        {"past 2^32 cycles", 0xfffff000u, 30000000000ull, int64_t(10 * frequency), 10.0, 0.0},
        {"no cycles counted", 77, 0, int64_t(0.5 * frequency), 0.5, 0.0},
        {"no ticks counted", 5, 1000, 0, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        CCycleTimer timer;
        gFakeCycles = c.startCycles;
        gFakeTicks = 123456;
        timer.Start();
        gFakeCycles += c.cycles;
        gFakeTicks += c.ticks;
        const double seconds = timer.Stop();
        EXPECT_TRUE(std::isfinite(seconds)) << c.name;
        EXPECT_NEAR(seconds, c.seconds, 1e-9 * (1 + c.seconds)) << c.name;
        if (c.rate > 0)
        {
            EXPECT_NEAR(timer.GetCycleRate(), c.rate, c.rate * 1e-9) << c.name;
        }
        else if (c.cycles == 0 || c.ticks == 0)
        {
            EXPECT_EQ(timer.GetCycleRate(), 0.0) << c.name << ": no rate measured";
        }
    }
}

TEST_F(CycleTimerFakeCounters, AZeroCountKeepsTheLastRate)
{
    CCycleTimer timer;
    gFakeCycles = 0;
    gFakeTicks = 0;
    timer.Start();
    gFakeCycles = 2000;
    gFakeTicks = 1000;
    timer.Stop();
    const double rate = timer.GetCycleRate();
    EXPECT_GT(rate, 0.0);
    timer.Start();
    gFakeTicks += 500;
    EXPECT_NEAR(timer.Stop(), 500.0 / double(platform::ReadPerformanceFrequency()), 1e-15);
    EXPECT_EQ(timer.GetCycleRate(), rate);
}
