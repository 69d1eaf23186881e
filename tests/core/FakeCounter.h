// A performance counter driven by hand, so timer tests step time exactly instead of
// sleeping. Installing it also sets the counter frequency the conversions use.
#pragma once

#include "core/GlobalTimer.h"

#include <cstdint>

struct FakeCounter
{
    static inline int64_t ticks = 0;
    static int64_t Read() { return ticks; }
    static void AdvanceSeconds(double seconds) { ticks += static_cast<int64_t>(seconds * gCounterFrequency); }
};

// Installs the fake counter for one scope and restores the platform counter after it.
class FakeCounterScope
{
public:
    explicit FakeCounterScope(int64_t frequency = 1000000000, int64_t start = 1000000000000)
    {
        FakeCounter::ticks = start;
        CGlobalTimer::SetCounterSource(&FakeCounter::Read, frequency);
    }
    ~FakeCounterScope() { CGlobalTimer::SetCounterSource(nullptr, 0); }
    FakeCounterScope(const FakeCounterScope&) = delete;
    FakeCounterScope& operator=(const FakeCounterScope&) = delete;
};
