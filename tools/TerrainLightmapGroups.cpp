// Terrain lightmap groups: connected tiles found by a flood over the map's squares.
#include "tools/TerrainLightmapGroups.h"

#include "world/SceneLightmaps.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <algorithm>

CDynArray<CTerrainLightmapJob> gTerrainLightmapJobs;

std::vector<std::unique_ptr<CTerrainLightmapGroup>>
CTerrainLightmapGroup::Build(const CTerrain& terrain, int32_t mapSize, bool selectedOnly)
{
    mapSize = std::clamp(mapSize, 0, CTerrain::kTilesPerSide);
    std::vector<std::unique_ptr<CTerrainLightmapGroup>> groups;
    std::vector<uint8_t> seen(static_cast<size_t>(mapSize * mapSize), 0);
    auto takes = [&](int32_t x, int32_t z)
    {
        if (x < 0 || z < 0 || x >= mapSize || z >= mapSize || seen[x * mapSize + z] != 0)
            return false;
        const CTerrainTile* tile = terrain.GetTile(x, z);
        return tile != nullptr && (!selectedOnly || tile->IsSelected());
    };
    for (int32_t z = 0; z < mapSize; ++z)
    {
        for (int32_t x = 0; x < mapSize; ++x)
        {
            if (!takes(x, z))
                continue;
            auto group = std::make_unique<CTerrainLightmapGroup>();
            std::vector<std::pair<int32_t, int32_t>> open = {{x, z}};
            seen[x * mapSize + z] = 1;
            while (!open.empty())
            {
                const auto [cx, cz] = open.back();
                open.pop_back();
                group->tiles.push_back(terrain.GetTile(cx, cz));
                const int32_t next[4][2] = {{cx - 1, cz}, {cx + 1, cz}, {cx, cz - 1}, {cx, cz + 1}};
                for (const auto& n : next)
                {
                    if (!takes(n[0], n[1]))
                        continue;
                    seen[n[0] * mapSize + n[1]] = 1;
                    open.emplace_back(n[0], n[1]);
                }
            }
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

void CTerrainLightmapGroup::Blur()
{
    // The lightmap computation keeps no texels of its own yet, so there is nothing to even
    // out; the group's tiles only need their lightmap objects.
    for (CTerrainTile* tile : tiles)
        tile->GetLightmap();
}

void CTerrainLightmapGroup::UpdateLightmaps()
{
    for (CTerrainTile* tile : tiles)
        tile->GetLightmap();
}
