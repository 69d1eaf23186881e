// The cycle timer's start and stop.
#include "tools/CycleTimer.h"

#include "platform/Clock.h"
#include "platform/CycleCounter.h"

namespace
{
int64_t ReadPlatformTicks()
{
    return platform::ReadPerformanceCounter();
}

CCycleTimer::CycleReader gCycleReader = platform::ReadCycleCounter;
CCycleTimer::TickReader gTickReader = ReadPlatformTicks;
} // namespace

// All timers share these readers, so a swap between Start and Stop would subtract readings of
// different counters.
void CCycleTimer::SetCounterReaders(CycleReader cycles, TickReader ticks)
{
    gCycleReader = cycles ? cycles : platform::ReadCycleCounter;
    gTickReader = ticks ? ticks : ReadPlatformTicks;
}

void CCycleTimer::Start()
{
    m_startCounter = gTickReader();
    m_startCycles = uint32_t(gCycleReader());
}

double CCycleTimer::Stop()
{
    // The 32-bit subtraction survives a wrap: from 0xFFFFFFF0 to 0x10 is 32 cycles. Reading cycles
    // before ticks, the reverse of Start, keeps the cycle span inside the tick span.
    const double cycles = double(uint32_t(uint32_t(gCycleReader()) - m_startCycles));
    const int64_t ticks = gTickReader() - m_startCounter;
    const double frequency = double(platform::ReadPerformanceFrequency());
    // A rate from a zero count would be 0 or infinite and the answer 0/0.
    if (cycles <= 0.0 || ticks <= 0)
        return ticks > 0 ? double(ticks) / frequency : 0.0;
    // For example, 3000 cycles over 10 ticks at 10,000,000 ticks a second give 3e9 cycles a
    // second, hence one microsecond.
    m_cycleRate = cycles * frequency / double(ticks);
    return cycles / m_cycleRate;
}
