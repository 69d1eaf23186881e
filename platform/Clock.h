// The clocks the engine reads: a performance counter at a fixed frequency and the
// local wall-clock time broken into calendar fields.
#pragma once

#include <cstdint>

namespace platform
{

// The counter ticks in nanoseconds on every machine, so tick arithmetic is exact.
constexpr int64_t kPerformanceFrequency = 1000000000;

// Monotonic ticks since an arbitrary start; never goes back, unaffected by clock changes.
int64_t ReadPerformanceCounter();
inline int64_t ReadPerformanceFrequency()
{
    return kPerformanceFrequency;
}

struct LocalTime
{
    int year = 0;      // e.g. 2024
    int month = 0;     // 1..12
    int dayOfWeek = 0; // 0 = Sunday .. 6 = Saturday
    int day = 0;       // 1..31
    int hour = 0;      // 0..23
    int minute = 0;    // 0..59
    int second = 0;    // 0..59 (60 only on a leap second)
    int milliseconds = 0;
};

LocalTime ReadLocalTime();

} // namespace platform
