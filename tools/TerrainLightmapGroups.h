// The editor's terrain lightmap jobs and tile groups. A job names a tile whose lightmap
// the drivers compute; a group is a set of tiles connected through their edges, whose
// lightmaps are blurred together so that no seams show at the tile borders.
#pragma once

#include "core/DynArray.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTerrain;
class CTerrainTile;

// 12 bytes: a byte flag (0 for a new job), then the tile column and row.
struct CTerrainLightmapJob
{
    uint8_t flag = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
};
static_assert(sizeof(CTerrainLightmapJob) == 12);

// The job list the lightmap drivers share.
extern CDynArray<CTerrainLightmapJob> gTerrainLightmapJobs;

class CTerrainLightmapGroup
{
public:
    // The groups of edge-connected tiles of the first mapSize x mapSize squares (only the
    // selected tiles when asked), each listed z outer, x inner from its first tile.
    static std::vector<std::unique_ptr<CTerrainLightmapGroup>> Build(const CTerrain& terrain, int32_t mapSize,
                                                                     bool selectedOnly);
    // Evens out the lightmap texels along the borders the group's tiles share.
    void Blur();
    // Hands the group's lightmaps to their device textures.
    void UpdateLightmaps();
    int32_t GetCount() const { return static_cast<int32_t>(tiles.size()); }

    std::vector<CTerrainTile*> tiles;
};
