// CTerrainTile: the tile's place in its map and the life of its render data.
#include "world/TerrainTile.h"

CTerrainTile::CTerrainTile(CTerrain* terrain, int32_t x, int32_t z)
    : m_tileX(x), m_tileZ(z), m_terrain(terrain)
{
}

CTerrainTile::~CTerrainTile()
{
    ReleaseRenderData();
}

void CTerrainTile::Build()
{
    m_geometryValid = true;
}

void CTerrainTile::ReleaseRenderData()
{
    m_geometryValid = false;
    m_terrainShaderFlag = false;
}

void CTerrainTile::Rebuild()
{
    ReleaseRenderData();
    Build();
}

bool CTerrainTile::EnsureBuilt()
{
    if (!m_geometryValid)
    {
        Rebuild();
    }
    return true;
}
