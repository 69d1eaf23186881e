// CTerrain: the scene's terrain map, up to 64 x 64 tiles on the world's x-z plane, held
// by the object manager. This holds the tile slots and the passes over every tile.
#pragma once

#include <cstdint>
#include <memory>

class CTerrainTile;

class CTerrain
{
public:
    // Tiles per side of the map.
    static constexpr int32_t kTilesPerSide = 64;
    static constexpr int32_t kCellsPerTile = 16;
    static constexpr float kDefaultCellSize = 10.0f;

    CTerrain();
    // Deletes every tile.
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    // The tile at (x, z), or null outside 0..63 or where the map has none.
    CTerrainTile* GetTile(int32_t x, int32_t z) const;
    // Makes a tile at (x, z); false outside the map or when the slot holds one already.
    bool CreateTile(int32_t x, int32_t z);
    // Deletes the tile at (x, z), if any; false outside the map.
    bool DeleteTile(int32_t x, int32_t z);
    // Rebuilds every tile's render data, z outer, x inner.
    void RebuildAllTiles();
    // The scene settings' Terrain_cell_size: the grid cell size, a tile being 16 cells.
    // The same size again changes nothing.
    void SetCellSize(float size);
    float GetCellSize() const { return m_cellSize; }
    float GetTileSize() const { return m_tileSize; }

private:
    static bool IsInMap(int32_t x, int32_t z);

    float m_cellSize = kDefaultCellSize;
    float m_tileSize = kCellsPerTile * kDefaultCellSize;
    // Indexed [x][z].
    std::unique_ptr<CTerrainTile> m_tiles[kTilesPerSide][kTilesPerSide];
};
