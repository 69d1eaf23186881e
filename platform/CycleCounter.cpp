// The cycle counter: the time-stamp counter where the processor has one we can read.
#include "platform/CycleCounter.h"

#include "platform/Clock.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <x86intrin.h>
#endif

namespace platform
{

uint64_t ReadCycleCounter()
{
#if defined(__x86_64__) || defined(_M_X64)
    return __rdtsc();
#else
    return uint64_t(ReadPerformanceCounter());
#endif
}

} // namespace platform
