// How the terrain's lightmap update reaches the editor's lightmap tools above the world
// model, which install themselves at start-up (SetTerrainLightmapTools). With none
// installed no tile lightmap is computed, no change is listed and no group is blurred.
#pragma once

#include <cstdint>

class CTerrain;
class CTerrainTile;

class ITerrainLightmapTools
{
public:
    virtual ~ITerrainLightmapTools() = default;
    // Lists a selected tile's lightmap as changed, for the pack the drivers rewrite.
    virtual void AddChange(int32_t tileX, int32_t tileZ) const = 0;
    // Computes the tile's lightmap of n x n texels and writes its image.
    virtual void ComputeTile(CTerrainTile& tile, int32_t n) const = 0;
    // Blurs the tile lightmaps in groups of at most 64 tiles (only the selected tiles when
    // asked) and moves the blurred images over the tile images.
    virtual void BlurGroups(const CTerrain& terrain, int32_t maxTiles, bool selectedOnly) const = 0;
};

// The tools the terrain's lightmap update uses; null uninstalls them. Not owned.
void SetTerrainLightmapTools(const ITerrainLightmapTools* tools);
const ITerrainLightmapTools* GetTerrainLightmapTools();
