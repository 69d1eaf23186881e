// Clocks over clock_gettime: CLOCK_MONOTONIC for the counter, CLOCK_REALTIME and the
// time-zone rules of the C library for local time.
#include "platform/Clock.h"

#include <time.h>

namespace platform
{

int64_t ReadPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec;
}

LocalTime ReadLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields{};
    localtime_r(&now.tv_sec, &fields);

    LocalTime local;
    local.year = fields.tm_year + 1900;
    local.month = fields.tm_mon + 1;
    local.dayOfWeek = fields.tm_wday;
    local.day = fields.tm_mday;
    local.hour = fields.tm_hour;
    local.minute = fields.tm_min;
    local.second = fields.tm_sec;
    local.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return local;
}

} // namespace platform
