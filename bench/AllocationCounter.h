// Counts the heap allocations of the benchmark program: the global operator new is
// replaced (in AllocationCounter.cpp) by one that counts before it allocates, so a
// benchmark can report its allocations per iteration.
#pragma once

#include <cstdint>

namespace benchsupport
{
// Allocations made through operator new since the program started.
uint64_t AllocationCount();
} // namespace benchsupport
