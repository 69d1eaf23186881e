// The processor's cycle counter, for stopwatches that convert cycles to seconds against the
// performance counter over the same span.
#pragma once

#include <cstdint>

namespace platform
{

// The time-stamp counter on x86-64; elsewhere the performance counter's nanoseconds, which
// stand in for cycles at a rate of 1e9 a second.
uint64_t ReadCycleCounter();

} // namespace platform
