// CCycleTimer: the stopwatch of the lightmap tools. It counts processor cycles and turns
// them into seconds with the cycle rate measured against the performance counter over the
// same span, so the rate need not be known beforehand.
#pragma once

#include <cstdint>

class CCycleTimer
{
public:
    CCycleTimer() = default;
    virtual ~CCycleTimer() = default;

    // Reads the performance counter, then the cycle counter.
    void Start();
    // The seconds since Start. The cycle rate is measured over the span; when either count
    // is zero no rate can be measured, the rate is kept and the counter's seconds are
    // answered.
    double Stop();

    // Cycles per second measured by the last Stop (0 before any).
    double GetCycleRate() const { return m_cycleRate; }

    // Test seam: the counters the timers read (null restores the platform's).
    using CycleReader = uint64_t (*)();
    using TickReader = int64_t (*)();
    static void SetCounterReaders(CycleReader cycles, TickReader ticks);

private:
    double m_cycleRate = 0.0;
    // The low 32 bits of the cycle counter: a span is their unsigned difference, and the
    // wrap of a span past 2^32 cycles cancels out of cycles / rate.
    uint32_t m_startCycles = 0;
    int64_t m_startCounter = 0;
};
