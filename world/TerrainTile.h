// CTerrainTile: one 16 x 16-cell square of the terrain height field, at a tile column and
// row of its terrain map. This holds its place in the map and the state of its render
// data, which Rebuild brings back in step with the tile's data.
#pragma once

#include <cstdint>

class CTerrain;

class CTerrainTile
{
public:
    CTerrainTile(CTerrain* terrain, int32_t x, int32_t z);
    virtual ~CTerrainTile();
    CTerrainTile(const CTerrainTile&) = delete;
    CTerrainTile& operator=(const CTerrainTile&) = delete;

    // Builds the render data from the tile's data; the render data is then valid.
    void Build();
    // Drops the render data; it is invalid until the next build.
    void ReleaseRenderData();
    // ReleaseRenderData, then Build.
    void Rebuild();
    // Builds only when the render data is not valid; true.
    bool EnsureBuilt();

    bool IsGeometryValid() const { return m_geometryValid; }
    int32_t GetTileX() const { return m_tileX; }
    int32_t GetTileZ() const { return m_tileZ; }
    CTerrain* GetTerrain() const { return m_terrain; }
    // The editor's selection flag.
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }

private:
    bool m_geometryValid = false;
    bool m_terrainShaderFlag = false;
    bool m_selected = false;
    int32_t m_tileX;
    int32_t m_tileZ;
    CTerrain* m_terrain;
};
