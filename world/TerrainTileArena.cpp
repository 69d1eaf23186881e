// CTerrainTileArena: large-page blocks of tile slots, each block with a header and a list of
// the slots given back.
#include "world/TerrainTileArena.h"

#include "platform/LargePageMemory.h"
#include "world/TerrainTile.h"

#include <mutex>
#include <new>

namespace
{
// Hands out equal tile slots from large-page blocks chained on one global list, with the ordinary
// heap as the fallback. Allocate uses the first block with room and prefers a slot given back to
// carving a new one. Free finds the owning block by address alone, so a slot carries no record of
// where it came from. The list and the block headers are read and changed only under gArenaLock.
struct ArenaBlock
{
    ArenaBlock* next = nullptr;
    // Slots given back, linked through their first bytes.
    void* freeSlots = nullptr;
    int32_t used = 0;
    // Slots handed out from the untouched end of the block.
    int32_t carved = 0;
};

constexpr size_t kSlotAlignment = 64;
// Rounds up to a multiple of 64, so 64 stays 64 and 65 becomes 128; slots therefore start at
// multiples of 64 bytes from the block's start.
constexpr size_t RoundUp(size_t bytes)
{
    return (bytes + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
}
constexpr size_t kHeaderSize = RoundUp(sizeof(ArenaBlock));
constexpr size_t kSlotSize = RoundUp(sizeof(CTerrainTile));
constexpr int32_t kSlotsPerBlock =
    static_cast<int32_t>((platform::kLargePageBlockSize - kHeaderSize) / kSlotSize);
static_assert(kSlotsPerBlock > 0, "a block holds at least one tile");

// Tiles may be made and deleted on loading threads.
std::mutex gArenaLock;
ArenaBlock* gBlocks = nullptr;

bool BlockHolds(const ArenaBlock* block, const void* slot)
{
    const auto at = reinterpret_cast<uintptr_t>(slot);
    const auto start = reinterpret_cast<uintptr_t>(block);
    return at >= start + kHeaderSize && at < start + platform::kLargePageBlockSize;
}

// The caller must hold gArenaLock. A block's used equals carved minus its free-list length, so
// used below kSlotsPerBlock guarantees a returned or an uncarved slot.
ArenaBlock* BlockWithRoom()
{
    for (ArenaBlock* block = gBlocks; block != nullptr; block = block->next)
    {
        if (block->used < kSlotsPerBlock)
            return block;
    }
    void* memory = platform::AllocateLargePageBlock();
    if (memory == nullptr)
        return nullptr;
    auto* block = new (memory) ArenaBlock;
    block->next = gBlocks;
    gBlocks = block;
    return block;
}
} // namespace

void* CTerrainTileArena::Allocate(size_t size)
{
    if (size == sizeof(CTerrainTile))
    {
        const std::lock_guard<std::mutex> lock(gArenaLock);
        if (ArenaBlock* block = BlockWithRoom())
        {
            // The link to the next free slot lies inside this one, so it is read before the new
            // tile overwrites it.
            void* slot = block->freeSlots;
            if (slot != nullptr)
                block->freeSlots = *static_cast<void**>(slot);
            else
                slot = reinterpret_cast<uint8_t*>(block) + kHeaderSize + size_t(block->carved++) * kSlotSize;
            ++block->used;
            return slot;
        }
    }
    return ::operator new(size);
}

void CTerrainTileArena::Free(void* slot) noexcept
{
    if (slot == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(gArenaLock);
        // A slot that no block holds came from the heap and falls through to operator delete,
        // after the lock is released.
        for (ArenaBlock** link = &gBlocks; *link != nullptr; link = &(*link)->next)
        {
            ArenaBlock* block = *link;
            if (!BlockHolds(block, slot))
                continue;
            // The last tile's slot skips the free list, because its memory goes away with the
            // block.
            if (--block->used == 0)
            {
                *link = block->next;
                block->~ArenaBlock();
                platform::FreeLargePageBlock(block);
                return;
            }
            *static_cast<void**>(slot) = block->freeSlots;
            block->freeSlots = slot;
            return;
        }
    }
    ::operator delete(slot);
}

int32_t CTerrainTileArena::GetSlotsPerBlock()
{
    return kSlotsPerBlock;
}

int32_t CTerrainTileArena::GetBlockCount()
{
    const std::lock_guard<std::mutex> lock(gArenaLock);
    int32_t count = 0;
    for (const ArenaBlock* block = gBlocks; block != nullptr; block = block->next)
        ++count;
    return count;
}
