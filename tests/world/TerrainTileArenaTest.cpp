// Terrain tiles in large-page blocks: a map larger than one block spreads over as many as it
// needs, slots given back are reused, a block goes back with its last tile, and requests of
// another size come from the heap.
#include "world/TerrainTileArena.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

TEST(TerrainTileArenaTest, TilesFillBlocksAndBlocksGoBackWithTheirLastTile)
{
    const int32_t perBlock = CTerrainTileArena::GetSlotsPerBlock();
    ASSERT_GT(perBlock, 1);
    ASSERT_LE(perBlock + 1, CTerrain::kTilesPerSide * CTerrain::kTilesPerSide);
    const int32_t blocksBefore = CTerrainTileArena::GetBlockCount();
    {
        auto terrain = std::make_unique<CTerrain>();
        // One block's worth and one tile more.
        const int32_t tileCount = perBlock + 1;
        std::set<const CTerrainTile*> seen;
        for (int32_t i = 0; i < tileCount; ++i)
        {
            const int32_t x = i % CTerrain::kTilesPerSide;
            const int32_t z = i / CTerrain::kTilesPerSide;
            ASSERT_TRUE(terrain->CreateTile(x, z));
            CTerrainTile* tile = terrain->GetTile(x, z);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(tile) % 64, 0u);
            EXPECT_TRUE(seen.insert(tile).second) << "slot handed out twice at " << i;
            tile->SetHeight(3, 4, float(i));
        }
        EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore + 2);
        for (int32_t i = 0; i < tileCount; ++i)
            EXPECT_EQ(
                terrain->GetTile(i % CTerrain::kTilesPerSide, i / CTerrain::kTilesPerSide)->GetHeight(3, 4),
                float(i));

        // The second block goes back with its only tile; then a slot given back in the
        // first block is the one handed out next, and no block is added for it.
        ASSERT_TRUE(
            terrain->DeleteTile(perBlock % CTerrain::kTilesPerSide, perBlock / CTerrain::kTilesPerSide));
        EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore + 1);
        CTerrainTile* first = terrain->GetTile(0, 0);
        ASSERT_TRUE(terrain->DeleteTile(0, 0));
        ASSERT_TRUE(terrain->CreateTile(0, 0));
        EXPECT_EQ(terrain->GetTile(0, 0), first);
        EXPECT_EQ(terrain->GetTile(0, 0)->GetHeight(3, 4), 0.0f);
        EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore + 1);
    }
    EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore);
}

TEST(TerrainTileArenaTest, OtherSizesComeFromTheHeap)
{
    const int32_t blocksBefore = CTerrainTileArena::GetBlockCount();
    for (size_t size : {size_t(1), size_t(64), sizeof(CTerrainTile) + 1})
    {
        void* memory = CTerrainTileArena::Allocate(size);
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 0x5A, size);
        EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore) << size;
        CTerrainTileArena::Free(memory);
    }
    CTerrainTileArena::Free(nullptr);
    EXPECT_EQ(CTerrainTileArena::GetBlockCount(), blocksBefore);
}
