// The global timer: unpaused time is offset + (counter - base) x multiplier; re-basing
// moves the base, a multiplier change moves the offset so that time never jumps.
#include "core/GlobalTimer.h"

#include "core/Console.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <cmath>

namespace
{

// Constant-initialised, so the static timer below can read them whatever the order of
// static construction.
CGlobalTimer::CounterSource gTimerCounterSource = &platform::ReadPerformanceCounter;
int64_t gTimerCounterFrequency = platform::kPerformanceFrequency;

int64_t TimerTruncateTicks(double ticks)
{
    if (std::isnan(ticks))
        return 0;
    if (ticks >= 9223372036854775808.0)
        return INT64_MAX;
    if (ticks <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(ticks);
}

// Counter arithmetic wraps like the two's-complement counts it models, so a base set
// far from the counter still yields back exactly the time it was set from.
int64_t TimerWrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Frame limits and deltas saturate: a last frame time near MAX_TIME must not wrap into
// a limit in the past.
CGameTime TimerSaturatingAdd(const CGameTime& a, const CGameTime& b)
{
    int64_t sum;
    if (__builtin_add_overflow(a.GetTicks(), b.GetTicks(), &sum))
        return CGameTime::FromTicks(b.GetTicks() > 0 ? INT64_MAX : INT64_MIN);
    return CGameTime::FromTicks(sum);
}

CGameTime TimerSaturatingSub(const CGameTime& a, const CGameTime& b)
{
    int64_t difference;
    if (__builtin_sub_overflow(a.GetTicks(), b.GetTicks(), &difference))
        return CGameTime::FromTicks(b.GetTicks() < 0 ? INT64_MAX : INT64_MIN);
    return CGameTime::FromTicks(difference);
}

} // namespace

CGlobalTimer gGlobalTimer;

CGlobalTimer::CGlobalTimer()
{
    const int64_t counter = ReadCounter();
    gCounterFrequencyTicks = gTimerCounterFrequency;
    gCounterFrequency = static_cast<double>(gTimerCounterFrequency);
    m_frameStepLimit = CGameTime::FromTicks(TimerTruncateTicks(gCounterFrequency * 0.1));
    m_lastFrameTime = CGameTime::ZERO;
    m_baseCounter = counter;
    m_lastCounter = counter;
    m_offset = UnpausedAt(counter);
    m_timeMultiplier = 1.0f;
    SetGameTime(m_offset, true);
    m_frameClamp = true;
}

void CGlobalTimer::SetCounterSource(CounterSource source, int64_t frequency)
{
    if (source && frequency > 0)
    {
        gTimerCounterSource = source;
        gTimerCounterFrequency = frequency;
    }
    else
    {
        gTimerCounterSource = &platform::ReadPerformanceCounter;
        gTimerCounterFrequency = platform::ReadPerformanceFrequency();
    }
    gCounterFrequencyTicks = gTimerCounterFrequency;
    gCounterFrequency = static_cast<double>(gTimerCounterFrequency);
}

int64_t CGlobalTimer::ReadCounter() const
{
    return gTimerCounterSource();
}

CGameTime CGlobalTimer::UnpausedAt(int64_t counter) const
{
    const int64_t elapsed = TimerWrapSub(counter, m_baseCounter);
    if (m_timeMultiplier == 1.0f)
        return m_offset + CGameTime::FromTicks(elapsed);
    return m_offset +
           CGameTime::FromTicks(TimerTruncateTicks(static_cast<double>(elapsed) * m_timeMultiplier));
}

CGameTime CGlobalTimer::GetUniversalTime() const
{
    return CGameTime::FromTicks(ReadCounter());
}

CGameTime CGlobalTimer::GetUnpausedTime() const
{
    return UnpausedAt(ReadCounter());
}

double CGlobalTimer::GetUnpausedSeconds() const
{
    return GetUnpausedTime().tonumber();
}

CGameTime CGlobalTimer::GetGameTime() const
{
    CGameTime gamePauseTime;
    switch (m_pauseState)
    {
    case 1:
        if (m_pauseSource && m_pauseSource(gamePauseTime))
            return gamePauseTime;
        return m_pausedAtTime;
    case 0:
    {
        if (m_pauseSource && m_pauseSource(gamePauseTime))
            return gamePauseTime;
        const CGameTime unpaused = GetUnpausedTime();
        if (m_frameClamp)
        {
            const CGameTime limit = TimerSaturatingAdd(m_lastFrameTime, m_frameStepLimit);
            if (unpaused > limit)
                return limit;
        }
        return unpaused;
    }
    default:
        return CGameTime::ZERO;
    }
}

void CGlobalTimer::SetGameTime(const CGameTime& time, bool absolute)
{
    if (m_pauseState == 1)
    {
        if (!absolute)
            m_pausedAtTime = time;
        return;
    }
    if (m_pauseState != 0)
        return;

    const int64_t counter = ReadCounter();
    m_lastCounter = counter;
    if (m_timeMultiplier == 1.0f)
    {
        const CGameTime d = absolute ? time : time - m_offset;
        m_baseCounter = TimerWrapSub(counter, d.GetTicks());
    }
    else if (m_timeMultiplier != 0.0f)
    {
        // In seconds, as real time runs at 1 / multiplier of game time.
        const double scale = gCounterFrequency * m_timeMultiplier;
        double d = static_cast<double>(time.GetTicks()) / scale;
        if (!absolute)
            d -= static_cast<double>(m_offset.GetTicks()) / scale;
        m_baseCounter = TimerWrapSub(counter, TimerTruncateTicks(gCounterFrequency * d));
    }
    // With a multiplier of 0 no base reaches the time: time stands still where it is.
    m_lastFrameTime = time;
}

void CGlobalTimer::SetTimeMultiplier(float multiplier)
{
    if (!std::isfinite(multiplier))
    {
        // Before the console exists (static construction, tests) the line goes to stderr.
        if (gConsole)
            gConsole->print(COLOR_RED, "Time multiplier %f refused; the time keeps its speed", multiplier);
        else
            platform::PlatformLog("Time multiplier %f refused; the time keeps its speed", multiplier);
        return;
    }
    const int64_t counter = ReadCounter();
    m_lastCounter = counter;
    const double elapsed = static_cast<double>(TimerWrapSub(counter, m_baseCounter));
    m_offset = m_offset + CGameTime::FromTicks(TimerTruncateTicks(
                              elapsed * (static_cast<double>(m_timeMultiplier) - multiplier)));
    m_timeMultiplier = multiplier;
}

void CGlobalTimer::SetTimeMultiplier(const CGameTime&, float multiplier)
{
    SetTimeMultiplier(multiplier);
}

void CGlobalTimer::Reset(const CGameTime& time)
{
    m_offset = time;
    m_timeMultiplier = 1.0f;
    SetGameTime(time, true);
}

void CGlobalTimer::SetPauseState(int state)
{
    if (state == m_pauseState)
        return;
    if (state == 1)
        m_pausedAtTime = GetGameTime();
    m_pauseState = state;
}

CGameTime CGlobalTimer::StepFrame(const CGameTime& now)
{
    const CGameTime delta = TimerSaturatingSub(now, m_lastFrameTime);
    if (delta < CGameTime::ZERO)
    {
        m_lastFrameTime = now;
        return CGameTime::ZERO;
    }
    const CGameTime limit = TimerSaturatingAdd(m_lastFrameTime, m_frameStepLimit);
    if (now >= limit)
        SetGameTime(limit, false);
    m_lastFrameTime = now;
    return delta;
}
