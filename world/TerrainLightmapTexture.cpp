// The terrain tile lightmap: its file, size and box.
#include "world/TerrainLightmapTexture.h"

#include "core/BoundingBox.h"
#include "files/MainFeel.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <cstdio>

// Ties a terrain tile's lightmap to its image path, size and world box. The path comes from the
// scene's lightmap folder and the tile coordinates, while the box is read through the terrain from
// the tile's grid cell.
bool GetTerrainLightmapFileName(int32_t tileX, int32_t tileZ, std::string& path)
{
    path.clear();
    const char* folder = CMainFeel::GetSceneLightmapsDirectory();
    if (folder == nullptr)
        return false;
    char name[64];
    // Two digits are a minimum, so 3 and 12 give 03.12; even the longest int32_t values fit in 64
    // characters.
    std::snprintf(name, sizeof(name), "\\terrain.%02d.%02d.tga", tileX, tileZ);
    path = std::string(folder) + name;
    return true;
}

bool CTerrainLightmapTexture::GetFileName(std::string& path) const
{
    return GetTerrainLightmapFileName(m_tileX, m_tileZ, path);
}

int32_t CTerrainLightmapTexture::GetWidth() const
{
    return CTerrainTile::GetSurfaceLightmapSize();
}

void CTerrainLightmapTexture::GetWorldBoundingBox(CBoundingBox& box) const
{
    box = CBoundingBox();
    const CTerrainTile* tile = gObjectManager != nullptr ? SceneTerrain().GetTile(m_tileX, m_tileZ) : nullptr;
    if (tile != nullptr && tile->GetGridCell() != nullptr)
        box = tile->GetGridCell()->rect;
}
