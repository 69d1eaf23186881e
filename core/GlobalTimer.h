// CGlobalTimer: turns the performance counter into game time, with a time multiplier,
// re-basing, pause, and a clamp that keeps game time at most 0.1 s ahead of the last frame.
// The game thread alone changes it; any thread may read it (the sound engine's does every
// pass).
#pragma once

#include "core/GameTime.h"

#include <atomic>
#include <cstdint>

class CGlobalTimer
{
public:
    // Returns true while the game object is paused and fills in its pause time. The game
    // object installs one so that core does not depend on it.
    using PauseSource = bool (*)(CGameTime& pauseTime);
    // Reads a monotonic tick count.
    using CounterSource = int64_t (*)();

    CGlobalTimer();
    virtual ~CGlobalTimer() = default;

    CGlobalTimer(const CGlobalTimer&) = delete;
    CGlobalTimer& operator=(const CGlobalTimer&) = delete;

    // The raw counter reading now.
    CGameTime GetUniversalTime() const;
    // Game time now, ignoring pause and the frame clamp.
    CGameTime GetUnpausedTime() const;
    double GetUnpausedSeconds() const;
    // Game time as the game sees it: paused, clamped, or running.
    CGameTime GetGameTime() const;

    // Re-bases the timer so that the unpaused time continues from `time` (plus the
    // offset when `absolute` is set). With a multiplier of 0 time stands still and the
    // base is left alone.
    void SetGameTime(const CGameTime& time, bool absolute = false);
    // Changes the speed without a jump in the unpaused time. A non-finite multiplier is
    // refused with a log line.
    void SetTimeMultiplier(float multiplier);
    // The script form passes a time stamp along; the change always takes effect at the
    // counter's present reading, so the stamp is not needed.
    void SetTimeMultiplier(const CGameTime& time, float multiplier);
    float GetTimeMultiplier() const { return m_timeMultiplier.load(std::memory_order_acquire); }
    // Offset = time, multiplier 1.0, then an absolute re-base to `time`.
    void Reset(const CGameTime& time);

    // 0 running, 1 paused; entering 1 freezes the current game time.
    void SetPauseState(int state);
    int GetPauseState() const { return m_pauseState.load(std::memory_order_acquire); }

    void SetLastFrameTime(const CGameTime& time);
    CGameTime GetLastFrameTime() const
    {
        return CGameTime::FromTicks(m_lastFrameTime.load(std::memory_order_acquire));
    }
    // Called once per frame with the current game time; returns the frame delta (0 when
    // time went backwards). A frame that reaches the step limit re-bases the timer there,
    // so real time beyond 0.1 s is dropped.
    CGameTime StepFrame(const CGameTime& now);

    // nullptr: the game is never paused.
    void SetPauseSource(PauseSource source);

    // Test seam, process-wide: every timer reads `source`, ticking `frequency` times per
    // second, and gCounterFrequency takes the new rate at once. (nullptr, 0) restores the
    // platform counter. A timer takes its step limit when constructed, so tests install a
    // counter first and then construct the timer they drive. The source may be switched
    // while other threads read the timer (the input script's fixed clock does); a new rate
    // only before they run.
    static void SetCounterSource(CounterSource source, int64_t frequency);

private:
    // One consistent reading of every value below.
    struct State
    {
        float timeMultiplier;
        int32_t pauseState;
        CGameTime pausedAtTime;
        CGameTime offset;
        int64_t baseCounter;
        CGameTime frameStepLimit;
        CGameTime lastFrameTime;
        bool frameClamp;
        PauseSource pauseSource;
    };
    // Marks one change of the values: the sequence is odd while it lasts.
    class Change;

    int64_t ReadCounter() const;
    // Every value loaded once with the given order.
    State Load(std::memory_order order) const;
    // Any thread: retries until no change ran meanwhile.
    State Read() const;
    // The game thread's own reading of what only it writes; also inside a Change.
    State Own() const;
    static CGameTime UnpausedAt(const State& state, int64_t counter);
    static CGameTime GameTimeAt(const State& state, int64_t counter);
    // Inside a Change.
    void Rebase(const State& state, const CGameTime& time, bool absolute);

    // A reader that saw the sequence move while it read (or saw it odd) reads again, so it
    // never mixes a new base with an old offset or multiplier. Every value is atomic so
    // that reading it while the game thread writes it is defined at all.
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<float> m_timeMultiplier{1.0f};
    std::atomic<int32_t> m_pauseState{0};
    std::atomic<int64_t> m_pausedAtTime{0};
    std::atomic<int64_t> m_offset{0};
    std::atomic<int64_t> m_baseCounter{0};
    std::atomic<int64_t> m_lastCounter{0};
    std::atomic<int64_t> m_frameStepLimit{0};
    std::atomic<int64_t> m_lastFrameTime{0};
    std::atomic<bool> m_frameClamp{false};
    std::atomic<PauseSource> m_pauseSource{nullptr};
};

extern CGlobalTimer gGlobalTimer;
