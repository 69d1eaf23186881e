// The global timer against a counter driven by hand: frame clamp, re-basing, multiplier
// changes, pause and the game object's pause hook.
#include "core/GlobalTimer.h"

#include "FakeCounter.h"
#include "core/Console.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace
{

// Drives a CGlobalTimer with counter values set by hand and checks the clocks it derives from
// them. The unpaused time runs on with the counter, scaled by the multiplier; the game time is
// that value held to at most 0.1 s past the last frame, and replaced while a pause state or the
// pause hook is active. A frame therefore reads GetGameTime first and hands the result to
// StepFrame, which returns the delta and remembers the time. The last two tests change the timer
// or its counter source while a second thread reads.
constexpr int64_t kTimerTestSecond = 1000000000;
constexpr int64_t kTimerTestStep = kTimerTestSecond / 10;

// The pause hook is a plain function without a context argument, so what it reports is set through
// these globals. They outlive a test, so a test that uses the hook has to set both first.
bool gGamePausedForTimerTest = false;
CGameTime gGamePauseTimeForTimerTest;

int gTimerTestLogLines = 0;
std::string gTimerTestLastLog;

void CaptureTimerTestLog(const char* line)
{
    ++gTimerTestLogLines;
    gTimerTestLastLog = line;
}

bool GamePauseForTimerTest(CGameTime& pauseTime)
{
    if (gGamePausedForTimerTest)
        pauseTime = gGamePauseTimeForTimerTest;
    return gGamePausedForTimerTest;
}

} // namespace

// Members are built in this order and destroyed in reverse, so the timer takes its base from the
// fake counter and is gone before the platform counter returns. Swapping them would base the timer
// on platform readings and spoil the expected values. A new scope per test also brings the counter
// back to the same start.
class GlobalTimerTest : public testing::Test
{
protected:
    FakeCounterScope m_counter;
    CGlobalTimer m_timer; // constructed after the counter is installed

    void Advance(int64_t ticks) { FakeCounter::ticks += ticks; }
    int64_t Unpaused() const { return m_timer.GetUnpausedTime().GetTicks(); }
    int64_t Game() const { return m_timer.GetGameTime().GetTicks(); }
};

TEST_F(GlobalTimerTest, StartsAtZeroRunningInRealTime)
{
    EXPECT_EQ(Unpaused(), 0);
    EXPECT_EQ(m_timer.GetTimeMultiplier(), 1.0f);
    EXPECT_EQ(m_timer.GetPauseState(), 0);
    EXPECT_EQ(m_timer.GetLastFrameTime(), CGameTime::ZERO);
    Advance(kTimerTestSecond / 20);
    EXPECT_EQ(Unpaused(), kTimerTestSecond / 20);
    EXPECT_DOUBLE_EQ(m_timer.GetUnpausedSeconds(), 0.05);
    EXPECT_EQ(m_timer.GetUniversalTime().GetTicks(), FakeCounter::ticks);
}

TEST_F(GlobalTimerTest, OrdinaryFrameReturnsItsDelta)
{
    m_timer.StepFrame(m_timer.GetGameTime());
    Advance(16000000);
    const CGameTime now = m_timer.GetGameTime();
    EXPECT_EQ(m_timer.StepFrame(now).GetTicks(), 16000000);
    EXPECT_EQ(m_timer.GetLastFrameTime(), now);
    EXPECT_EQ(Unpaused(), 16000000) << "no re-base below the step limit";
}

TEST_F(GlobalTimerTest, LongFrameIsClampedAndTimeContinuesFromTheLimit)
{
    Advance(5 * kTimerTestSecond);
    const CGameTime start = m_timer.GetGameTime();
    EXPECT_EQ(start.GetTicks(), kTimerTestStep) << "game time never runs past last frame + 0.1 s";
    m_timer.StepFrame(start);

    Advance(2 * kTimerTestSecond); // a 2 s frame, a load or a breakpoint
    const CGameTime now = m_timer.GetGameTime();
    EXPECT_EQ(now.GetTicks(), start.GetTicks() + kTimerTestStep);
    EXPECT_EQ(m_timer.StepFrame(now).GetTicks(), kTimerTestStep);

    // The 1.9 s beyond the step are dropped: the next frame measures from last + 0.1 s.
    EXPECT_EQ(Unpaused(), now.GetTicks());
    // From 0.2 s the next 16 ms lead to 0.216 s. Without the re-base in StepFrame the clock would
    // still be 1.9 s ahead and hit the limit again.
    Advance(16000000);
    const CGameTime next = m_timer.GetGameTime();
    EXPECT_EQ(next.GetTicks(), now.GetTicks() + 16000000);
    EXPECT_EQ(m_timer.StepFrame(next).GetTicks(), 16000000);
}

TEST_F(GlobalTimerTest, TimeGoingBackwardsGivesZeroDelta)
{
    m_timer.SetLastFrameTime(CGameTime::FromTicks(5 * kTimerTestSecond));
    const CGameTime earlier = CGameTime::FromTicks(4 * kTimerTestSecond);
    // The last frame time still moves back to 4 s, so the next frame measures from there and not
    // from 5 s.
    EXPECT_EQ(m_timer.StepFrame(earlier), CGameTime::ZERO);
    EXPECT_EQ(m_timer.GetLastFrameTime(), earlier);
}

TEST_F(GlobalTimerTest, FrameLimitsSaturateNearTheEndOfTime)
{
    m_timer.SetLastFrameTime(CGameTime::MAX_TIME);
    Advance(kTimerTestSecond);
    // Last frame plus 0.1 s overflows here; wrapped, it would be a large negative limit and pull
    // the game time below the real 1 s.
    EXPECT_EQ(Game(), kTimerTestSecond) << "the limit must not wrap into the past";
    m_timer.SetLastFrameTime(CGameTime::FromTicks(INT64_MIN));
    // The span from INT64_MIN to INT64_MAX is 2^64 - 1 ticks, which would wrap to -1; the delta
    // saturates instead. StepFrame does not shorten the time it is given, as the 0.1 s limit is
    // applied by GetGameTime.
    EXPECT_EQ(m_timer.StepFrame(CGameTime::MAX_TIME), CGameTime::MAX_TIME);
}

TEST_F(GlobalTimerTest, RelativeAndAbsoluteRebase)
{
    const CGameTime target = CGameTime::FromTicks(42 * kTimerTestSecond);
    m_timer.Reset(CGameTime::FromTicks(10 * kTimerTestSecond));
    // Reset leaves an offset of 10 s, and an absolute re-base adds the given time to it: 10 + 10 =
    // 20 here and 42 + 10 = 52 further down. The relative form lands on its target whatever the
    // offset.
    EXPECT_EQ(Unpaused(), 20 * kTimerTestSecond) << "reset re-bases absolutely: time plus the offset";
    EXPECT_EQ(m_timer.GetLastFrameTime().GetTicks(), 10 * kTimerTestSecond);

    m_timer.SetGameTime(target);
    EXPECT_EQ(Unpaused(), 42 * kTimerTestSecond);
    EXPECT_EQ(m_timer.GetLastFrameTime(), target);
    m_timer.SetGameTime(target, true);
    EXPECT_EQ(Unpaused(), 52 * kTimerTestSecond);
    Advance(kTimerTestSecond);
    EXPECT_EQ(Unpaused(), 53 * kTimerTestSecond);

    // Re-basing far from the counter still gives the time back exactly.
    m_timer.SetGameTime(CGameTime::MAX_TIME);
    EXPECT_EQ(Unpaused(), INT64_MAX);
}

TEST_F(GlobalTimerTest, MultiplierChangesLeaveNoJump)
{
    Advance(3 * kTimerTestSecond + 1); // an odd tick count, where halving truncates
    const float multipliers[] = {0.5f, 1.0f, 2.0f, 0.25f, 1.0f};
    for (float multiplier : multipliers)
    {
        const int64_t before = Unpaused();
        m_timer.SetTimeMultiplier(multiplier);
        EXPECT_NEAR(static_cast<double>(Unpaused()), static_cast<double>(before), 1.0) << multiplier;
        EXPECT_EQ(m_timer.GetTimeMultiplier(), multiplier);

        const int64_t start = Unpaused();
        Advance(kTimerTestSecond);
        // One second of counter must add the multiplier in seconds, 250000000 ticks at 0.25. One
        // tick of slack covers truncation, as half of 3000000001 is not whole.
        EXPECT_NEAR(static_cast<double>(Unpaused() - start), kTimerTestSecond * multiplier, 1.0)
            << multiplier;
    }
}

TEST_F(GlobalTimerTest, RebaseUnderAMultiplier)
{
    m_timer.SetTimeMultiplier(2.0f);
    m_timer.SetGameTime(CGameTime::FromTicks(7 * kTimerTestSecond));
    EXPECT_NEAR(static_cast<double>(Unpaused()), 7.0 * kTimerTestSecond, 1.0);
    Advance(kTimerTestSecond);
    EXPECT_NEAR(static_cast<double>(Unpaused()), 9.0 * kTimerTestSecond, 1.0);
}

TEST_F(GlobalTimerTest, MultiplierZeroStopsTimeAndRebaseKeepsTheBase)
{
    Advance(kTimerTestSecond);
    m_timer.SetTimeMultiplier(0.0f);
    const int64_t frozen = Unpaused();
    EXPECT_EQ(frozen, kTimerTestSecond);
    Advance(5 * kTimerTestSecond);
    EXPECT_EQ(Unpaused(), frozen);

    m_timer.SetGameTime(CGameTime::FromTicks(100 * kTimerTestSecond));
    EXPECT_EQ(Unpaused(), frozen) << "no base can reach another time while time stands still";
    Advance(kTimerTestSecond);
    EXPECT_EQ(Unpaused(), frozen);

    // Time resumes from the frozen 1 s: neither the 6 s of counter that went by nor the re-base to
    // 100 s shows up, and one more second gives 2 s.
    m_timer.SetTimeMultiplier(1.0f);
    EXPECT_EQ(Unpaused(), frozen);
    Advance(kTimerTestSecond);
    EXPECT_EQ(Unpaused(), frozen + kTimerTestSecond);
}

TEST_F(GlobalTimerTest, NonFiniteMultipliersAreRefused)
{
    m_timer.SetTimeMultiplier(0.5f);
    Advance(kTimerTestSecond);
    const float refused[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    // Without a running console the refusal reaches the platform log.
    CConsole* const console = gConsole;
    gConsole = nullptr;
    gTimerTestLogLines = 0;
    platform::SetLogSink(&CaptureTimerTestLog);
    for (float multiplier : refused)
    {
        const int64_t before = Unpaused();
        m_timer.SetTimeMultiplier(CGameTime::ZERO, multiplier);
        EXPECT_EQ(m_timer.GetTimeMultiplier(), 0.5f);
        EXPECT_EQ(Unpaused(), before);
    }
    platform::SetLogSink(nullptr);
    gConsole = console;
    EXPECT_EQ(gTimerTestLogLines, 3);
    EXPECT_NE(gTimerTestLastLog.find("refused"), std::string::npos) << gTimerTestLastLog;
    Advance(kTimerTestSecond);
    // One second at 0.5 before the refusals and one after add up to 1 s, so the old rate was still
    // in force.
    EXPECT_EQ(Unpaused(), kTimerTestSecond);
}

TEST_F(GlobalTimerTest, PauseFreezesGameTimeAndOnlyRelativeRebasesMoveIt)
{
    Advance(50000000);
    m_timer.SetPauseState(1);
    EXPECT_EQ(Game(), 50000000);
    Advance(10 * kTimerTestSecond);
    EXPECT_EQ(Game(), 50000000);

    m_timer.SetGameTime(CGameTime::FromTicks(7 * kTimerTestSecond), true);
    EXPECT_EQ(Game(), 50000000) << "an absolute re-base is ignored while paused";
    m_timer.SetGameTime(CGameTime::FromTicks(7 * kTimerTestSecond));
    EXPECT_EQ(Game(), 7 * kTimerTestSecond);

    m_timer.SetPauseState(0);
    // The counter ran on by 10 s during the pause, so the time is set again after leaving it. This
    // also sets the last frame to 7 s, which puts the limit at 7.1 s and lets the 20 ms through.
    m_timer.SetGameTime(CGameTime::FromTicks(7 * kTimerTestSecond));
    Advance(20000000);
    EXPECT_EQ(Game(), 7 * kTimerTestSecond + 20000000);
}

TEST_F(GlobalTimerTest, OtherPauseStatesGiveZeroAndIgnoreRebases)
{
    Advance(kTimerTestSecond / 20);
    m_timer.SetPauseState(2);
    EXPECT_EQ(Game(), 0);
    m_timer.SetGameTime(CGameTime::FromTicks(9 * kTimerTestSecond));
    m_timer.SetPauseState(0);
    EXPECT_EQ(Unpaused(), kTimerTestSecond / 20);
}

TEST_F(GlobalTimerTest, GamePauseHookOverridesTheTimer)
{
    gGamePausedForTimerTest = false;
    gGamePauseTimeForTimerTest = CGameTime::FromTicks(777);
    m_timer.SetPauseSource(&GamePauseForTimerTest);

    Advance(kTimerTestSecond / 20);
    EXPECT_EQ(Game(), kTimerTestSecond / 20);
    gGamePausedForTimerTest = true;
    EXPECT_EQ(Game(), 777);
    EXPECT_EQ(Unpaused(), kTimerTestSecond / 20) << "the unpaused time ignores every pause";

    m_timer.SetPauseState(1);
    EXPECT_EQ(Game(), 777);
    gGamePausedForTimerTest = false;
    EXPECT_EQ(Game(), 777) << "entering state 1 froze the game time of that moment";

    // Setting the current state again changes nothing, even with another time on offer.
    gGamePausedForTimerTest = true;
    gGamePauseTimeForTimerTest = CGameTime::FromTicks(999);
    m_timer.SetPauseState(1);
    gGamePausedForTimerTest = false;
    EXPECT_EQ(Game(), 777);

    m_timer.SetPauseSource(nullptr);
}

TEST(GlobalTimerFrequencyTest, StepLimitFollowsAnInjectedFrequency)
{
    FakeCounterScope counter(3579545);
    CGlobalTimer timer;
    EXPECT_DOUBLE_EQ(gCounterFrequency, 3579545.0);
    timer.StepFrame(timer.GetGameTime());
    // Two seconds of counter are cut to a tenth of the rate, 357954.5 ticks, truncated to 357954.
    // A limit fixed for 1e9 ticks per second would be 100000000 and let all 7159090 ticks through.
    FakeCounter::ticks += 2 * 3579545;
    EXPECT_EQ(timer.StepFrame(timer.GetGameTime()).GetTicks(), 357954);
}

TEST(GlobalTimerFrequencyTest, TheEngineTimerRunsOnThePlatformCounter)
{
    EXPECT_DOUBLE_EQ(gCounterFrequency, static_cast<double>(platform::kPerformanceFrequency));
    // The engine timer is read between two direct readings of the platform counter, so its value
    // has to lie between them if both use the same source. This relies on earlier fake scopes
    // having put the platform counter back.
    const int64_t before = platform::ReadPerformanceCounter();
    const int64_t reading = gGlobalTimer.GetUniversalTime().GetTicks();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, platform::ReadPerformanceCounter());
    EXPECT_GE(gGlobalTimer.GetUnpausedTime(), CGameTime::ZERO);
}

// The sound engine reads the clock every pass while the game thread changes it: another
// thread sees each change whole, never a new offset against an old base.
TEST_F(GlobalTimerTest, AnotherThreadSeesOnlyWholeChanges)
{
    // Whole changes read as 6 s or 14 s. The offset of one change against the base of the other
    // would give 3 + 7 = 10 s, which is counted as mixed. The fake counter stands still, so time
    // passing cannot cause a third value.
    const CGameTime first = CGameTime::FromTicks(3 * kTimerTestSecond);
    const CGameTime second = CGameTime::FromTicks(7 * kTimerTestSecond);
    // An absolute re-base to t from the offset t puts the unpaused time at 2t.
    m_timer.Reset(second);
    ASSERT_EQ(Unpaused(), 2 * second.GetTicks());
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    int64_t reads = 0;
    int64_t mixed = 0;
    std::thread reader([&] {
        started.store(true);
        while (!done.load())
        {
            const int64_t now = m_timer.GetUnpausedTime().GetTicks();
            if (now != 2 * first.GetTicks() && now != 2 * second.GetTicks())
                ++mixed;
            ++reads;
        }
    });
    while (!started.load())
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i)
        m_timer.Reset(i % 2 == 0 ? first : second);
    done.store(true);
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0);
}

namespace
{
constexpr int64_t kSourceA = 11;
constexpr int64_t kSourceB = 22;
int64_t ReadSourceA()
{
    return kSourceA;
}
int64_t ReadSourceB()
{
    return kSourceB;
}
} // namespace

// An input script's fixed clock switches the counter source on the game thread while the
// sound thread reads the timer: each read takes one source or the other, and a switch that
// keeps the rate leaves the rate every thread converts with alone.
TEST_F(GlobalTimerTest, TheCounterSourceSwitchesWhileAnotherThreadReads)
{
    const double rate = gCounterFrequency;
    // Source A goes in before the reader starts; the fixture's fake counter would otherwise supply
    // a value that counts as other.
    CGlobalTimer::SetCounterSource(&ReadSourceA, kTimerTestSecond);
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    int64_t reads = 0;
    int64_t other = 0;
    std::thread reader(
        [&]
        {
            started.store(true);
            while (!done.load())
            {
                const int64_t now = m_timer.GetUniversalTime().GetTicks();
                if (now != kSourceA && now != kSourceB)
                    ++other;
                ++reads;
            }
        });
    while (!started.load())
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i)
        CGlobalTimer::SetCounterSource(i % 2 == 0 ? &ReadSourceA : &ReadSourceB, kTimerTestSecond);
    done.store(true);
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(other, 0);
    // The comparison is exact: the fixture already runs at this rate, so switches that pass the
    // same rate must leave the very same value.
    EXPECT_EQ(gCounterFrequency, rate);
}
