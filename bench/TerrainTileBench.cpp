// One terrain tile's own work:
// - BM_TileBuildGeometry/n: CTerrainTile::BuildGeometry of n tiles (1 or the whole 64 x 64
//   map) painted with two templates at half blend, whose dual-texture shader reads
//   tangents, on the recording device; targets under 150 us a tile and under 0.7 s for the
//   whole map (counters "us_per_tile", "ms_total"). Beside it, the same tiles built with
//   the built-in shader and 52-byte records (counter "vs_no_shader": our time over that),
//   the two builds taking turns going first.
// - BM_TileUpdateLights: CTerrainTile::UpdateLights of one tile under 8 static lights, for
//   a player whose zone list holds 3 boxes that weight the lights; target under 5 us a call
//   (counter "us_per_call"). Beside it, the same call with no zone holder (counter
//   "vs_no_zones").
#include "core/Vector.h"
#include "effects/LightObject.h"
#include "mesh/MeshObject.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "world/AmbientZoneList.h"
#include "world/LightSelection.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace terraintilebench
{
using Clock = std::chrono::steady_clock;

// A template shader that reads tangents and lights with a dominant light.
class TangentShader : public CHardwareShader
{
public:
    explicit TangentShader(const char* name) : CHardwareShader(name) { BuildPropertyList(); }
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
    bool UsesTangents() const override { return true; }
    bool UsesSpecularSource() const override { return true; }
};

// The recording device with pixel shaders, two tile templates and the scene feel at full
// detail; everything put back on destruction.
class TileScene
{
public:
    TileScene()
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        device->SetRecording(false);
        platform::RenderDeviceCaps caps = device->GetCaps();
        caps.vertexShaderVersion = 0x200;
        caps.pixelShaderVersion = 0x200;
        device->SetCaps(caps);
        started = InitEngineCoreWithDevice(std::move(device)) == 0;
        gHardwareShaderManager.SelectProfiles();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = m_templates.get();
        grass = AddTemplate(7, "grass_int");
        rock = AddTemplate(3, "rock_int");
        m_savedFeel = gCurrentSceneFeel;
        m_feel->Terrain_degradation_factor = 1;
        m_feel->Terrain_lightmap_size = 128;
        gCurrentSceneFeel = m_feel.get();
    }
    ~TileScene()
    {
        terrain.reset();
        gCurrentSceneFeel = m_savedFeel;
        gTemplateManager = m_savedTemplates;
        // The feel's and templates' shader references go before the shader manager closes.
        m_feel.reset();
        m_templates.reset();
        CloseEngineCore();
        gHardwareShaderManager.Close();
    }
    TileScene(const TileScene&) = delete;
    TileScene& operator=(const TileScene&) = delete;

    CTerrainTileTemplate* AddTemplate(int32_t id, const char* name)
    {
        const int32_t at =
            m_templates->AddTemplate(std::make_unique<CTerrainTileTemplate>(id, name, nullptr), id);
        auto* made = dynamic_cast<CTerrainTileTemplate*>(m_templates->GetTemplate(at));
        made->Type |= TYPE_TERRAIN_TILE;
        return made;
    }

    // Tiles painted grass over rock on every cell at half blend.
    void PaintTiles(int32_t count)
    {
        terrain = std::make_unique<CTerrain>();
        for (int32_t n = 0; n < count; ++n)
        {
            const int32_t x = n % CTerrain::kTilesPerSide;
            const int32_t z = n / CTerrain::kTilesPerSide;
            terrain->CreateTile(x, z);
            CTerrainTile* tile = terrain->GetTile(x, z);
            for (int32_t i = 0; i < CTerrainTile::kCellsPerSide; ++i)
            {
                for (int32_t j = 0; j < CTerrainTile::kCellsPerSide; ++j)
                {
                    CTerrainCellRecord& cell = tile->GetCell(i, j);
                    cell.SetTemplates(grass->GetId(), rock->GetId());
                    cell.layer0Placement = static_cast<uint8_t>(i | j << 4);
                }
            }
            for (int32_t i = 0; i <= CTerrainTile::kCellsPerSide; ++i)
                for (int32_t j = 0; j <= CTerrainTile::kCellsPerSide; ++j)
                    tile->SetVertexBlend(i, j, 128);
            tile->UpdateHeightBounds();
            tiles.push_back(tile);
        }
    }

    bool started = false;
    CTerrainTileTemplate* grass = nullptr;
    CTerrainTileTemplate* rock = nullptr;
    std::unique_ptr<CTerrain> terrain;
    std::vector<CTerrainTile*> tiles;

private:
    std::unique_ptr<CTemplateManager> m_templates = std::make_unique<CTemplateManager>();
    CTemplateManager* m_savedTemplates = nullptr;
    std::unique_ptr<CSceneMainFeel> m_feel = std::make_unique<CSceneMainFeel>("Current scene");
    CSceneMainFeel* m_savedFeel = nullptr;
};

double BuildAll(const std::vector<CTerrainTile*>& tiles)
{
    const auto start = Clock::now();
    for (CTerrainTile* tile : tiles)
        tile->BuildGeometry();
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace terraintilebench

static void BM_TileBuildGeometry(benchmark::State& state)
{
    using namespace terraintilebench;
    const int32_t count = static_cast<int32_t>(state.range(0));
    // The shaders outlive the scene: the tiles' materials point at them.
    TangentShader single("TileBenchSingle");
    TangentShader dual("TileBenchDual");
    {
        TileScene scene;
        if (!scene.started || !gHardwareShaderManager.PixelShadersEnabled())
        {
            state.SkipWithError("no pixel shaders on the recording device");
            return;
        }
        scene.PaintTiles(count);
        double ours = 0.0;
        double plain = 0.0;
        int64_t rounds = 0;
        // The two builds take turns going first, so neither always finds the other's
        // buffers and caches warm.
        auto buildOurs = [&]
        {
            scene.grass->Single_texture_shader.SetShader(&single);
            scene.grass->Dual_texture_shader.SetShader(&dual);
            ours += BuildAll(scene.tiles);
            return scene.tiles.front()->GetTerrainShaderFlag() &&
                   scene.tiles.front()->GetSurfaceVertices()->GetVertexSize() ==
                       CTerrainTile::kSurfaceTangentVertexSize;
        };
        auto buildPlain = [&]
        {
            scene.grass->Single_texture_shader.SetShader(nullptr);
            scene.grass->Dual_texture_shader.SetShader(nullptr);
            plain += BuildAll(scene.tiles);
        };
        for (auto _ : state)
        {
            const bool plainFirst = rounds % 2 == 1;
            if (plainFirst)
                buildPlain();
            if (!buildOurs())
            {
                state.SkipWithError("the build did not take the tangent shader");
                break;
            }
            if (!plainFirst)
                buildPlain();
            benchmark::DoNotOptimize(scene.tiles.back()->GetBatchCount());
            ++rounds;
        }
        const double tilesBuilt = static_cast<double>(rounds) * count;
        state.counters["us_per_tile"] = rounds > 0 ? ours * 1e6 / tilesBuilt : 0.0;
        state.counters["ms_total"] = rounds > 0 ? ours * 1e3 / static_cast<double>(rounds) : 0.0;
        state.counters["vs_no_shader"] = plain > 0.0 ? ours / plain : 0.0;
        state.counters["target_us_per_tile"] = 150.0;
        scene.grass->Single_texture_shader.SetShader(nullptr);
        scene.grass->Dual_texture_shader.SetShader(nullptr);
    }
}
BENCHMARK(BM_TileBuildGeometry)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileBuildGeometry)
    ->Arg(CTerrain::kTilesPerSide* CTerrain::kTilesPerSide)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

namespace terraintilebench
{
constexpr int32_t kLights = 8;
constexpr int32_t kZones = 3;

// A tile of the scene's terrain under static point lights, and a player mesh object in
// three boxes that weight some of them.
class LightScene
{
public:
    LightScene()
    {
        m_savedManager = gObjectManager;
        m_savedLighting = gSceneLighting;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        gObjectManager = manager.get();
        gSceneLighting.lightmappedAmbient = CVector3(0.1f, 0.1f, 0.1f);
        CTerrain& terrain = SceneTerrain(*manager);
        terrain.CreateTile(0, 0);
        tile = terrain.GetTile(0, 0);
        const float middle = 0.5f * gTerrainTileSize;
        CLightObject* lights[kLights] = {};
        for (int32_t i = 0; i < kLights; ++i)
        {
            lights[i] = new CLightObject();
            lights[i]->SetID(manager->NextFreeObjectID());
            manager->GetScene()->AddChild(lights[i]);
            lights[i]->Dynamic_light_mode = i % 3;
            CLightSource& source = lights[i]->GetLightSource();
            source.position[0] = middle + static_cast<float>(i);
            source.position[1] = 2.0f;
            source.position[2] = middle - static_cast<float>(i);
            source.position[3] = 1.0f;
            source.farRange = 40.0f;
            const float strength = 0.5f + 0.05f * static_cast<float>(i);
            source.SetColor(strength, strength, strength, 1.0f);
            source.flags = LIGHT_ON | LIGHT_AFFECTS_CHARACTERS;
            lights[i]->Affects_characters = 1;
            lights[i]->RegisterLight();
        }
        player = new CMeshObject();
        player->SetID(manager->NextFreeObjectID());
        manager->GetScene()->AddChild(player);
        CAmbientZoneList::Ensure(*player);
        CObjectSetManager& sets = *manager->objectSetManager;
        for (int32_t z = 0; z < kZones; ++z)
        {
            auto* box = new CSceneParamsBoxObject();
            box->SetID(manager->NextFreeObjectID());
            manager->GetScene()->AddChild(box);
            box->Affects_dynamic_ambient = 0;
            box->Dynamic_attack_time = 0.0f;
            // The box weights the lights of its object set.
            CObjectSet* set = sets.CreateSet("Zone");
            sets.AddObjectToSet(set, box, true);
            for (int32_t i = z; i < kLights; i += 2)
                sets.AddObjectToSet(set, lights[i], true);
            box->CollectBoxLights();
            CAmbientZoneList::EnterZoneBox(player, box);
        }
        for (int32_t e = 0; e < CAmbientZoneList::Of(*player)->GetCount(); ++e)
            CAmbientZoneList::Of(*player)->entries[e]->weight = 0.3f;
    }
    ~LightScene()
    {
        manager.reset();
        gObjectManager = m_savedManager;
        gSceneLighting = m_savedLighting;
        gCurrentLightSet = CLightSet();
    }
    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    std::unique_ptr<CObjectManager> manager;
    CTerrainTile* tile = nullptr;
    CMeshObject* player = nullptr;

private:
    CObjectManager* m_savedManager = nullptr;
    SceneLighting m_savedLighting;
};
} // namespace terraintilebench

static void BM_TileUpdateLights(benchmark::State& state)
{
    using namespace terraintilebench;
    LightScene scene;
    if (scene.tile == nullptr)
    {
        state.SkipWithError("no tile");
        return;
    }
    constexpr int32_t kBatch = 64;
    double ours = 0.0;
    double plain = 0.0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        for (int32_t n = 0; n < kBatch; ++n)
            scene.tile->UpdateLights(scene.player);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(scene.tile->lightSet.count);
        start = Clock::now();
        for (int32_t n = 0; n < kBatch; ++n)
            scene.tile->UpdateLights(nullptr);
        plain += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(scene.tile->lightSet.count);
        calls += kBatch;
    }
    scene.tile->UpdateLights(scene.player);
    state.counters["us_per_call"] = calls > 0 ? ours * 1e6 / static_cast<double>(calls) : 0.0;
    state.counters["vs_no_zones"] = plain > 0.0 ? ours / plain : 0.0;
    state.counters["lights"] = scene.tile->lightSet.count;
    state.counters["target_us_per_call"] = 5.0;
}
BENCHMARK(BM_TileUpdateLights)->Unit(benchmark::kMicrosecond);
