// Terrain files: "terrain.data" read from a mounted folder as the scene loader reads it
// after the tile-template list (whose positions name two tile templates), then height
// queries over the map and the file written back. The terrain is made once; each load
// drops the tiles of the one before.
#include "fuzz/FuzzSupport.h"
#include "scene/BaseObject.h"
#include "scene/TemplateManager.h"
#include "world/Terrain.h"
#include "world/TerrainTileTemplate.h"

namespace
{
CTerrain* gFuzzTerrain = nullptr;
const int32_t kRemap[3] = {0, 7, 3};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    fuzz::MountTempDir("terrain");
    static CTemplateManager templates;
    gTemplateManager = &templates;
    for (const auto& [id, name] : {std::pair{7, "grass_int"}, std::pair{3, "rock_int"}})
    {
        const int32_t at =
            templates.AddTemplate(std::make_unique<CTerrainTileTemplate>(id, name, nullptr), id);
        templates.GetTemplate(at)->Type |= TYPE_TERRAIN_TILE;
    }
    static CTerrain terrain;
    gFuzzTerrain = &terrain;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("terrain.data", data, size);
    CTerrain& terrain = *gFuzzTerrain;
    terrain.LoadTerrainData("terrain", kRemap, 3);
    const float side = terrain.GetCellSize() * 16.0f * 64.0f;
    for (float x = 0.0f; x < side; x += side / 7.0f)
        terrain.GetHeightAt(x, side - x);
    terrain.SaveTerrainData("terrain", nullptr, 0);
    return 0;
}
