// Memory blocks that the system may back by large pages, for data read at random over
// many megabytes: with small pages nearly every such read also misses the processor's
// address translation cache and waits for a page-table walk.
#pragma once

#include <cstddef>

namespace platform
{

// The size and alignment of the blocks: one large page on x86-64 Linux.
constexpr size_t kLargePageBlockSize = size_t(2) * 1024 * 1024;

// A zero-filled block of kLargePageBlockSize bytes, aligned to its size, with large pages
// asked for (the system may still give small ones); null when no memory is left.
void* AllocateLargePageBlock();
// Gives back a block from AllocateLargePageBlock; null does nothing.
void FreeLargePageBlock(void* block);

} // namespace platform
