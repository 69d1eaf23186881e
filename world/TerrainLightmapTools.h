// How the terrain's lightmap update reaches the editor's lightmap tools above the world
// model, which install themselves at start-up (SetTerrainLightmapTools). With none
// installed the tiles still compute their own lightmaps, but no job is listed and no group
// is blurred, as without the tools.
#pragma once

#include <cstdint>

class CTerrain;

class ITerrainLightmapTools
{
public:
    virtual ~ITerrainLightmapTools() = default;
    // Lists a selected tile as a job for the lightmap drivers.
    virtual void AddJob(int32_t tileX, int32_t tileZ) const = 0;
    // Blurs the lightmaps of the edge-connected groups of tiles among the first
    // mapSize x mapSize squares (only the selected tiles when asked) and hands them to
    // their device textures.
    virtual void BlurGroups(const CTerrain& terrain, int32_t mapSize, bool selectedOnly) const = 0;
};

// The tools the terrain's lightmap update uses; null uninstalls them. Not owned.
void SetTerrainLightmapTools(const ITerrainLightmapTools* tools);
const ITerrainLightmapTools* GetTerrainLightmapTools();
