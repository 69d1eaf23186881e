// Large-page blocks through anonymous mappings.
#include "platform/LargePageMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform
{

void* AllocateLargePageBlock()
{
    // Twice the size is mapped so that an aligned block lies inside; the rest is unmapped.
    const size_t mapped = 2 * kLargePageBlockSize;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kLargePageBlockSize - 1) & ~(uintptr_t(kLargePageBlockSize) - 1);
    if (aligned > start)
        munmap(area, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + kLargePageBlockSize)
        munmap(reinterpret_cast<void*>(aligned + kLargePageBlockSize), end - aligned - kLargePageBlockSize);
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Only a request: without large pages the block works the same.
    madvise(block, kLargePageBlockSize, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLargePageBlock(void* block)
{
    if (block != nullptr)
        munmap(block, kLargePageBlockSize);
}

} // namespace platform
