// Section timers and the ratio meter over a counter driven by hand, plus the table of
// statistics panels that the game object builds its counters from.
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"

#include "FakeCounter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

// The counter is read as a billion ticks per second, so this is one millisecond.
constexpr int64_t kPerfTestMillisecond = 1000000;

} // namespace

// Runs the timers on FakeCounter::ticks, which the tests advance by hand, so the expected times do
// not depend on the machine. The scope member comes before the counter under test, so it is
// constructed first and destroyed last.
class PerfCounterTest : public testing::Test
{
protected:
    FakeCounterScope m_counter;
    CPerfCounter m_perf;

    void PerfCounterTestAdvance(int64_t ticks) { FakeCounter::ticks += ticks; }
};

TEST_F(PerfCounterTest, NewCounterIsDisabledAndCountsNothing)
{
    EXPECT_FALSE(m_perf.IsEnabled());
    m_perf.Begin();
    PerfCounterTestAdvance(5 * kPerfTestMillisecond);
    m_perf.End();
    EXPECT_EQ(m_perf.TakeSeconds(), 0.0);
    EXPECT_EQ(m_perf.TakeFraction(), 0.0);

    m_perf.SetEnabled(true);
    EXPECT_EQ(m_perf.TakeSeconds(), 0.0) << "time measured while disabled is not kept";
}

TEST_F(PerfCounterTest, NestedSectionsCountTheOuterOnce)
{
    m_perf.SetEnabled(true);
    m_perf.Begin();
    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    m_perf.Begin();
    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    m_perf.End();
    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    m_perf.End();
    PerfCounterTestAdvance(7 * kPerfTestMillisecond); // outside any section
    // The outer section lasts 1 + 1 + 1 ms. Adding the inner millisecond separately would give 4.
    EXPECT_DOUBLE_EQ(m_perf.TakeSeconds(), 0.003);
    EXPECT_EQ(m_perf.TakeSeconds(), 0.0) << "a read-out clears the accumulation";
}

TEST_F(PerfCounterTest, SectionsAccumulateUntilRead)
{
    m_perf.SetEnabled(true);
    for (int i = 0; i < 4; ++i)
    {
        m_perf.Begin();
        PerfCounterTestAdvance(2 * kPerfTestMillisecond);
        m_perf.End();
        PerfCounterTestAdvance(3 * kPerfTestMillisecond);
    }
    // Four sections of 2 ms; the 3 ms gaps between them do not count.
    EXPECT_DOUBLE_EQ(m_perf.TakeSeconds(), 0.008);
}

TEST_F(PerfCounterTest, FractionIsSectionTimeOverTimeSinceLastRead)
{
    m_perf.SetEnabled(true);
    PerfCounterTestAdvance(50 * kPerfTestMillisecond);
    m_perf.Begin();
    PerfCounterTestAdvance(25 * kPerfTestMillisecond);
    m_perf.End();
    PerfCounterTestAdvance(25 * kPerfTestMillisecond);
    // 25 ms inside the section out of 50 + 25 + 25 = 100 ms since the counter was enabled.
    EXPECT_DOUBLE_EQ(m_perf.TakeFraction(), 0.25);

    PerfCounterTestAdvance(10 * kPerfTestMillisecond);
    EXPECT_EQ(m_perf.TakeFraction(), 0.0);
    EXPECT_EQ(m_perf.TakeFraction(), 0.0) << "no time passed: no division by zero";

    m_perf.Begin();
    PerfCounterTestAdvance(10 * kPerfTestMillisecond);
    m_perf.End();
    // The previous read-out restarted the span, so the section fills all 10 ms of it.
    EXPECT_DOUBLE_EQ(m_perf.TakeFraction(), 1.0);
}

TEST_F(PerfCounterTest, UnbalancedEndIsIgnored)
{
    m_perf.SetEnabled(true);
    // An End without a Begin must not push the nesting below zero, or the section that follows
    // would not be counted as an outer one.
    m_perf.End();
    m_perf.Begin();
    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    m_perf.End();
    EXPECT_DOUBLE_EQ(m_perf.TakeSeconds(), 0.001);
}

TEST_F(PerfCounterTest, SwitchingDropsAnOpenSection)
{
    m_perf.SetEnabled(true);
    m_perf.Begin();
    PerfCounterTestAdvance(4 * kPerfTestMillisecond);
    // Disabling discards the open section with its 4 ms, and the End after it finds nothing to
    // close. Only the later 2 ms remain.
    m_perf.SetEnabled(false);
    m_perf.End();
    m_perf.SetEnabled(true);
    m_perf.Begin();
    PerfCounterTestAdvance(2 * kPerfTestMillisecond);
    m_perf.End();
    EXPECT_DOUBLE_EQ(m_perf.TakeSeconds(), 0.002);
}

TEST_F(PerfCounterTest, RatioMeterIsZeroWhileDisabled)
{
    CRatioMeter meter(1000 * kPerfTestMillisecond);
    PerfCounterTestAdvance(5000 * kPerfTestMillisecond);
    meter.Update(123.0);
    EXPECT_EQ(meter.GetRatio(), 0.0);
    EXPECT_FALSE(meter.IsEnabled());
}

TEST_F(PerfCounterTest, RatioMeterMeasuresWholePeriods)
{
    CRatioMeter meter(1000 * kPerfTestMillisecond);
    // The second argument is the value from which growth is measured.
    meter.SetEnabled(true, 10.0);

    PerfCounterTestAdvance(999 * kPerfTestMillisecond);
    // Before the period ends an update leaves no trace: the 500 does not become the new base.
    meter.Update(500.0);
    EXPECT_EQ(meter.GetRatio(), 0.0) << "the period has not ended";

    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    meter.Update(60.0);
    // (60 - 10) over one second; the base is still the starting 10.
    EXPECT_DOUBLE_EQ(meter.GetRatio(), 50.0);

    // A stall over several periods: the growth spreads over the whole span, and the next
    // period is the one that contains the present.
    PerfCounterTestAdvance(3500 * kPerfTestMillisecond);
    meter.Update(95.0);
    // (95 - 60) over 3.5 seconds. The new period then starts on the grid at 4000 ms, not at the
    // present 4500 ms.
    EXPECT_DOUBLE_EQ(meter.GetRatio(), 10.0);
    PerfCounterTestAdvance(499 * kPerfTestMillisecond);
    meter.Update(1000.0);
    EXPECT_DOUBLE_EQ(meter.GetRatio(), 10.0);
    PerfCounterTestAdvance(1 * kPerfTestMillisecond);
    meter.Update(96.0);
    // The period from 4000 to 5000 ms ends here: (96 - 95) over one full second is 1, although
    // only 500 ms have passed since the last accepted update.
    EXPECT_DOUBLE_EQ(meter.GetRatio(), 1.0);

    meter.SetEnabled(false);
    EXPECT_EQ(meter.GetRatio(), 0.0);
}

TEST(StatisticsPanelsTest, TableHoldsEveryPanelInSlotOrder)
{
    struct Case
    {
        int slot;
        const char* name;
        bool timed;
    };
    const Case cases[] = {
        {0, "FPS", false},       {3, "Sound", true},      {4, "SE:Playing", false},
        {5, "Rendering", true},  {7, "Input", true},      {19, "Shaders", false},
        {22, "Textures", false}, {41, "Test4", true},     {58, "ObjCount", false},
        {72, "FC_Count", false}, {79, "CGParams", false}, {83, "ConsolePrint", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(kStatisticsPanels[c.slot].name, c.name);
        EXPECT_EQ(kStatisticsPanels[c.slot].timed, c.timed) << c.name;
        // Looks the panel up by name again, so the table and the search must agree on the slot.
        EXPECT_EQ(FindStatisticsPanel(c.name), c.slot);
    }

    int timed = 0;
    std::set<std::string> names;
    for (const StatisticsPanel& panel : kStatisticsPanels)
    {
        timed += panel.timed ? 1 : 0;
        names.insert(panel.name);
    }
    EXPECT_EQ(timed, kTimedStatisticsPanelCount);
    // Pins the number itself, so changing the table and its constant together is still noticed.
    EXPECT_EQ(timed, 57);
    // The set drops duplicates, so a repeated name would make it smaller than the table.
    EXPECT_EQ(names.size(), 84u) << "names are unique";

    EXPECT_EQ(FindStatisticsPanel("consoleprint"), -1) << "the lookup is exact";
    EXPECT_EQ(FindStatisticsPanel(nullptr), -1);
}
