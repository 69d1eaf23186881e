// The global timer: unpaused time is offset + (counter - base) x multiplier; re-basing
// moves the base, a multiplier change moves the offset so that time never jumps. Changes
// are few stores long and readers on other threads retry across one (a sequence lock),
// so the game thread's frequent reads never wait on a lock.
#include "core/GlobalTimer.h"

#include "core/Console.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <atomic>
#include <cmath>

namespace
{

// Constant-initialised, so the static timer below can read them whatever the order of
// static construction. The source is atomic: the sound thread reads the timer while the
// game thread may switch it (an input script's fixed clock), and a plain pointer read
// then is a data race. The counter a source reads is its own affair (the fixed clock's
// is atomic).
std::atomic<CGlobalTimer::CounterSource> gTimerCounterSource{&platform::ReadPerformanceCounter};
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

// The game thread is the only writer, so a change never meets another: it makes the
// sequence odd, stores (each store releasing, so a reader that sees one also sees the odd
// sequence after it), then makes it even again.
class CGlobalTimer::Change
{
public:
    explicit Change(CGlobalTimer& timer) : m_timer(timer), m_start(timer.m_sequence.load(std::memory_order_relaxed))
    {
        m_timer.m_sequence.store(m_start + 1, std::memory_order_relaxed);
    }
    ~Change() { m_timer.m_sequence.store(m_start + 2, std::memory_order_release); }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    template <typename T> static void Put(std::atomic<T>& value, T stored)
    {
        value.store(stored, std::memory_order_release);
    }
    static void Put(std::atomic<int64_t>& value, const CGameTime& stored)
    {
        value.store(stored.GetTicks(), std::memory_order_release);
    }

private:
    CGlobalTimer& m_timer;
    const uint32_t m_start;
};

CGlobalTimer::State CGlobalTimer::Load(std::memory_order order) const
{
    State state;
    state.timeMultiplier = m_timeMultiplier.load(order);
    state.pauseState = m_pauseState.load(order);
    state.pausedAtTime = CGameTime::FromTicks(m_pausedAtTime.load(order));
    state.offset = CGameTime::FromTicks(m_offset.load(order));
    state.baseCounter = m_baseCounter.load(order);
    state.frameStepLimit = CGameTime::FromTicks(m_frameStepLimit.load(order));
    state.lastFrameTime = CGameTime::FromTicks(m_lastFrameTime.load(order));
    state.frameClamp = m_frameClamp.load(order);
    state.pauseSource = m_pauseSource.load(order);
    return state;
}

CGlobalTimer::State CGlobalTimer::Read() const
{
    for (;;)
    {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            // Acquiring loads: none of them moves past the second look at the sequence.
            const State state = Load(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                return state;
        }
        // A change is a handful of stores on the game thread: it is over by the next look.
        // (The game thread itself reads its own values through Own, never in here while
        // it changes them, or it would wait for itself.)
    }
}

CGlobalTimer::State CGlobalTimer::Own() const
{
    return Load(std::memory_order_relaxed);
}

CGlobalTimer::CGlobalTimer()
{
    const int64_t counter = ReadCounter();
    gCounterFrequencyTicks = gTimerCounterFrequency;
    gCounterFrequency = static_cast<double>(gTimerCounterFrequency);
    {
        Change change(*this);
        Change::Put(m_frameStepLimit, CGameTime::FromTicks(TimerTruncateTicks(gCounterFrequency * 0.1)));
        Change::Put(m_lastFrameTime, CGameTime::ZERO);
        Change::Put(m_baseCounter, counter);
        Change::Put(m_lastCounter, counter);
        Change::Put(m_timeMultiplier, 1.0f);
    }
    // The offset is the unpaused time at the counter just read: with the base there, that
    // is the offset itself, which starts at zero.
    const CGameTime offset = UnpausedAt(Own(), counter);
    {
        Change change(*this);
        Change::Put(m_offset, offset);
    }
    SetGameTime(offset, true);
    Change change(*this);
    Change::Put(m_frameClamp, true);
}

void CGlobalTimer::SetCounterSource(CounterSource source, int64_t frequency)
{
    const bool given = source != nullptr && frequency > 0;
    if (!given)
        frequency = platform::ReadPerformanceFrequency();
    gTimerCounterSource.store(given ? source : &platform::ReadPerformanceCounter, std::memory_order_release);
    // Every thread converts times with the rate without a lock: it is written only when
    // it changes, which only tests do before they start other threads. A clock that
    // keeps the rate (the input script's) leaves it alone while the sound thread runs.
    if (frequency == gTimerCounterFrequency)
        return;
    gTimerCounterFrequency = frequency;
    gCounterFrequencyTicks = gTimerCounterFrequency;
    gCounterFrequency = static_cast<double>(gTimerCounterFrequency);
}

int64_t CGlobalTimer::ReadCounter() const
{
    return gTimerCounterSource.load(std::memory_order_acquire)();
}

CGameTime CGlobalTimer::UnpausedAt(const State& state, int64_t counter)
{
    const int64_t elapsed = TimerWrapSub(counter, state.baseCounter);
    if (state.timeMultiplier == 1.0f)
        return state.offset + CGameTime::FromTicks(elapsed);
    return state.offset +
           CGameTime::FromTicks(TimerTruncateTicks(static_cast<double>(elapsed) * state.timeMultiplier));
}

CGameTime CGlobalTimer::GetUniversalTime() const
{
    return CGameTime::FromTicks(ReadCounter());
}

CGameTime CGlobalTimer::GetUnpausedTime() const
{
    const State state = Read();
    return UnpausedAt(state, ReadCounter());
}

double CGlobalTimer::GetUnpausedSeconds() const
{
    return GetUnpausedTime().tonumber();
}

CGameTime CGlobalTimer::GameTimeAt(const State& state, int64_t counter)
{
    CGameTime gamePauseTime;
    switch (state.pauseState)
    {
    case 1:
        if (state.pauseSource && state.pauseSource(gamePauseTime))
            return gamePauseTime;
        return state.pausedAtTime;
    case 0:
    {
        if (state.pauseSource && state.pauseSource(gamePauseTime))
            return gamePauseTime;
        const CGameTime unpaused = UnpausedAt(state, counter);
        if (state.frameClamp)
        {
            const CGameTime limit = TimerSaturatingAdd(state.lastFrameTime, state.frameStepLimit);
            if (unpaused > limit)
                return limit;
        }
        return unpaused;
    }
    default:
        return CGameTime::ZERO;
    }
}

CGameTime CGlobalTimer::GetGameTime() const
{
    const State state = Read();
    return GameTimeAt(state, ReadCounter());
}

void CGlobalTimer::Rebase(const State& state, const CGameTime& time, bool absolute)
{
    if (state.pauseState == 1)
    {
        if (!absolute)
            Change::Put(m_pausedAtTime, time);
        return;
    }
    if (state.pauseState != 0)
        return;

    const int64_t counter = ReadCounter();
    Change::Put(m_lastCounter, counter);
    if (state.timeMultiplier == 1.0f)
    {
        const CGameTime d = absolute ? time : time - state.offset;
        Change::Put(m_baseCounter, TimerWrapSub(counter, d.GetTicks()));
    }
    else if (state.timeMultiplier != 0.0f)
    {
        // In seconds, as real time runs at 1 / multiplier of game time.
        const double scale = gCounterFrequency * state.timeMultiplier;
        double d = static_cast<double>(time.GetTicks()) / scale;
        if (!absolute)
            d -= static_cast<double>(state.offset.GetTicks()) / scale;
        Change::Put(m_baseCounter, TimerWrapSub(counter, TimerTruncateTicks(gCounterFrequency * d)));
    }
    // With a multiplier of 0 no base reaches the time: time stands still where it is.
    Change::Put(m_lastFrameTime, time);
}

void CGlobalTimer::SetGameTime(const CGameTime& time, bool absolute)
{
    const State state = Own();
    Change change(*this);
    Rebase(state, time, absolute);
}

void CGlobalTimer::SetTimeMultiplier(float multiplier)
{
    if (!std::isfinite(multiplier))
    {
        // Before the console exists (static construction, tests) the line goes to stderr.
        if (gConsole)
            ConsolePrint(COLOR_RED, "Time multiplier %f refused; the time keeps its speed", multiplier);
        else
            platform::PlatformLog("Time multiplier %f refused; the time keeps its speed", multiplier);
        return;
    }
    const State state = Own();
    const int64_t counter = ReadCounter();
    const double elapsed = static_cast<double>(TimerWrapSub(counter, state.baseCounter));
    Change change(*this);
    Change::Put(m_lastCounter, counter);
    Change::Put(m_offset, state.offset + CGameTime::FromTicks(TimerTruncateTicks(
                                             elapsed * (static_cast<double>(state.timeMultiplier) - multiplier))));
    Change::Put(m_timeMultiplier, multiplier);
}

void CGlobalTimer::SetTimeMultiplier(const CGameTime&, float multiplier)
{
    SetTimeMultiplier(multiplier);
}

void CGlobalTimer::Reset(const CGameTime& time)
{
    // One change: a reader never sees the new offset against the old base.
    State state = Own();
    Change change(*this);
    Change::Put(m_offset, time);
    Change::Put(m_timeMultiplier, 1.0f);
    state.offset = time;
    state.timeMultiplier = 1.0f;
    Rebase(state, time, true);
}

void CGlobalTimer::SetPauseState(int state)
{
    const State now = Own();
    if (state == now.pauseState)
        return;
    const CGameTime pausedAt = state == 1 ? GameTimeAt(now, ReadCounter()) : now.pausedAtTime;
    Change change(*this);
    Change::Put(m_pausedAtTime, pausedAt);
    Change::Put(m_pauseState, static_cast<int32_t>(state));
}

void CGlobalTimer::SetLastFrameTime(const CGameTime& time)
{
    Change change(*this);
    Change::Put(m_lastFrameTime, time);
}

void CGlobalTimer::SetPauseSource(PauseSource source)
{
    Change change(*this);
    Change::Put(m_pauseSource, source);
}

CGameTime CGlobalTimer::StepFrame(const CGameTime& now)
{
    // Once a frame: only the two values it needs, the rest only when it re-bases.
    const CGameTime last = CGameTime::FromTicks(m_lastFrameTime.load(std::memory_order_relaxed));
    const CGameTime delta = TimerSaturatingSub(now, last);
    Change change(*this);
    if (delta < CGameTime::ZERO)
    {
        Change::Put(m_lastFrameTime, now);
        return CGameTime::ZERO;
    }
    const CGameTime limit =
        TimerSaturatingAdd(last, CGameTime::FromTicks(m_frameStepLimit.load(std::memory_order_relaxed)));
    if (now >= limit)
        Rebase(Own(), limit, false);
    Change::Put(m_lastFrameTime, now);
    return delta;
}
