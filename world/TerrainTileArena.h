// CTerrainTileArena: where terrain tiles live. A height query over a large map reads one
// tile picked at random among thousands (a full 64 x 64 map holds some 25 MB of them); kept
// in blocks that the system backs by large pages, those reads rarely wait for a page-table
// walk as well as for the memory.
#pragma once

#include <cstddef>
#include <cstdint>

class CTerrainTileArena
{
public:
    // A slot for one tile of `size` bytes; from the ordinary heap when the size is not a
    // tile's or no block can be had.
    static void* Allocate(size_t size);
    // Takes back what Allocate gave; a block goes back to the system with its last tile.
    // Null does nothing.
    static void Free(void* slot) noexcept;
    // The tile slots in one block, and the blocks held now.
    static int32_t GetSlotsPerBlock();
    static int32_t GetBlockCount();
};
