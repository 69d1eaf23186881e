// CTerrain: tile slots and the passes that visit every tile.
#include "world/Terrain.h"

#include "world/TerrainTile.h"

CTerrain::CTerrain() = default;

CTerrain::~CTerrain() = default;

bool CTerrain::IsInMap(int32_t x, int32_t z)
{
    return x >= 0 && x < kTilesPerSide && z >= 0 && z < kTilesPerSide;
}

CTerrainTile* CTerrain::GetTile(int32_t x, int32_t z) const
{
    return IsInMap(x, z) ? m_tiles[x][z].get() : nullptr;
}

bool CTerrain::CreateTile(int32_t x, int32_t z)
{
    if (!IsInMap(x, z) || m_tiles[x][z])
        return false;
    m_tiles[x][z] = std::make_unique<CTerrainTile>(this, x, z);
    return true;
}

bool CTerrain::DeleteTile(int32_t x, int32_t z)
{
    if (!IsInMap(x, z))
        return false;
    m_tiles[x][z].reset();
    return true;
}

void CTerrain::RebuildAllTiles()
{
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            if (CTerrainTile* tile = m_tiles[x][z].get())
                tile->Rebuild();
        }
    }
}

void CTerrain::SetCellSize(float size)
{
    if (size == m_cellSize)
        return;
    m_cellSize = size;
    m_tileSize = kCellsPerTile * size;
}
