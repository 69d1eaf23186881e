// BM_GenerateAIMap: the editor's whole AI-map run over a scene of 500 walkable box meshes
// (floors, stacked decks and stairs in a loose grid) and 16 terrain tiles; target under 5 s
// a run (counter ms_per_run). Baseline in the same run: gathering the scene's shapes alone
// (the scene walk, each taken mesh's shapes, then freeing them; counter vs_shapes).
#include "files/FileSystem.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/tools/AIMapGenBoxes.h"
#include "world/AIMap.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace aimapgeneratebench
{
using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point begin)
{
    return std::chrono::duration<double>(BenchClock::now() - begin).count();
}

// The placement loop fills rows of 25, so 500 meshes make 20 rows; a larger count adds rows
// further along z.
constexpr int32_t kMeshes = 500;
constexpr int32_t kTerrainTilesPerSide = 4;

// Its own template manager, object manager and cache folder under TMPDIR; everything goes
// back as it was when the scene goes.
class GenerateBenchScene
{
public:
    // A step that fails clears ok instead of throwing, so whoever builds a scene must test ok
    // before using it. The global pointers and height limits are saved before anything here
    // replaces them, because the destructor puts those saved values back.
    GenerateBenchScene()
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_savedManager = gObjectManager;
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
        const char* tmp = std::getenv("TMPDIR");
        // The process id in the folder name keeps two benches running at once from sharing, or
        // deleting, each other's cache files.
        m_folder =
            std::filesystem::path(tmp ? tmp : "/tmp") / ("aimapgen-bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_templates->CreateBuiltInTemplates();
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();

        // Floors (flat, box tops), decks (flat, faces) and stairs.
        struct Kind
        {
            const char* name;
            int32_t walkable;
            int32_t collision;
            CVector3 lo;
            CVector3 hi;
        };
        const Kind kinds[] = {
            {"floor", 1, 1, CVector3(-10, 0, -10), CVector3(10, 1, 10)},
            {"deck", 1, 3, CVector3(-6, 0, -6), CVector3(6, 0.5f, 6)},
            {"stairs", 2, 3, CVector3(-3, 0, -8), CVector3(3, 4, 8)},
        };
        CMeshTemplate* made[3] = {};
        for (int32_t k = 0; k < 3; ++k)
        {
            auto owned = std::make_unique<CMeshTemplate>(400 + k, kinds[k].name, nullptr);
            owned->SetDefaults();
            owned->Walkable = kinds[k].walkable;
            owned->Collision_Type = kinds[k].collision;
            const std::string cache = (m_folder / (std::string(kinds[k].name) + ".xbn")).string();
            // The call stands left of "&& ok" so that it still runs after an earlier kind failed,
            // while one failure keeps ok false for good.
            ok = aimapgenscene::LoadBoxGeometry(*owned->GetMeshData(), kinds[k].lo, kinds[k].hi, cache) && ok;
            owned->SetLoaded(true);
            // The move leaves owned empty, so the pointer kept for placing meshes is fetched back
            // from the manager by the index AddTemplate returned.
            const int32_t at = m_templates->AddTemplate(std::move(owned), 400 + k);
            made[k] = static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
        }
        // A loose grid 25 x 20 with 30 units between centres over the terrain's 640 units,
        // every third place a deck 8 units up, every seventh stairs.
        for (int32_t i = 0; i < kMeshes; ++i)
        {
            // Stairs are tested first and win where both rules match: 21 divides by 7 and by 3 and
            // becomes stairs, 3 becomes a deck, 1 a floor. Over 500 meshes that gives 72 stairs,
            // 143 decks and 285 floors.
            const int32_t kind = i % 7 == 0 ? 2 : (i % 3 == 0 ? 1 : 0);
            CBaseObject* object = manager->CreateObjectFromTemplate(made[kind], nullptr, true, false);
            if (object == nullptr)
            {
                ok = false;
                continue;
            }
            char name[32];
            std::snprintf(name, sizeof(name), "Walk_%03d", i);
            object->Rename(name);
            // Mesh 57, for example, falls in column 7 of row 2, so x is 230 and z is 80; as a deck
            // it sits at height 8, and its turn is 57 * 37 % 360 = 309.
            const float x = 20.0f + static_cast<float>(i % 25) * 30.0f;
            const float z = 20.0f + static_cast<float>(i / 25) * 30.0f;
            object->SetPosition(x, kind == 1 ? 8.0f : 0.0f, z);
            object->SetRotation(0.0f, static_cast<float>((i * 37) % 360), 0.0f);
        }
        // Here ok comes last in the chain: each tile is still created after an earlier failure,
        // but its grid cell is asked for only if the creation succeeded.
        for (int32_t z = 0; z < kTerrainTilesPerSide; ++z)
            for (int32_t x = 0; x < kTerrainTilesPerSide; ++x)
                ok = SceneTerrain(*manager).CreateTile(x, z) &&
                     SceneTerrain(*manager).GetGridCell(x, z, true) != nullptr && ok;
        SceneTerrain(*manager).RefreshAllCellRects();
        for (int32_t z = 0; z < kTerrainTilesPerSide; ++z)
            for (int32_t x = 0; x < kTerrainTilesPerSide; ++x)
                SceneTerrain(*manager).UpdateTileHeightBounds(x, z);
        // Pinned so that each bench run starts from the same seed.
        ScenePathfinder(*manager)->GenerationSeed = 1;
    }

    // The order matters. The objects go first, while the templates they were made from still exist
    // and the global template pointer still leads to them; the templates go only after that global
    // points elsewhere. Left to the compiler, m_templates, declared after manager, would be
    // destroyed before it.
    ~GenerateBenchScene()
    {
        manager.reset();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
        // With an error code remove_all reports a failed deletion instead of throwing, which would
        // end the program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    GenerateBenchScene(const GenerateBenchScene&) = delete;
    GenerateBenchScene& operator=(const GenerateBenchScene&) = delete;

    std::unique_ptr<CObjectManager> manager;
    bool ok = true;

private:
    std::unique_ptr<CTemplateManager> m_templates;
    std::filesystem::path m_folder;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
};

// The shapes stage alone: every taken mesh's shapes into the map, then freed.
int32_t GatherShapesOnly(CAIMap& map)
{
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
    {
        // The type bit is tested before the template is cast, so objects that are not meshes cost
        // little.
        if ((object->GetType() & TYPE_MESH) == 0 || object->Optimized == 2)
            continue;
        // The cast gives null for a missing template as well as for one of another class, and both
        // are passed over. The scene's own kinds use walkable values 1 and 2, so the test against
        // 0 and 4 lets them through.
        const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(object->GetTemplate());
        if (meshTemplate != nullptr && meshTemplate->Walkable != 0 && meshTemplate->Walkable != 4)
            map.AddObjectShapes(meshTemplate->Walkable, object);
    }
    // Counted before FreeShapes, while the map still holds the shapes.
    const int32_t count = static_cast<int32_t>(map.Shapes.size());
    map.FreeShapes();
    return count;
}
} // namespace aimapgeneratebench

// The scene is built once, ahead of the loop, and enters neither sum. Each pass times Generate and
// the gathering separately, so ms_per_run leaves the gathering out, whereas the library's own time
// per iteration covers both.
static void BM_GenerateAIMap(benchmark::State& state)
{
    using namespace aimapgeneratebench;
    GenerateBenchScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("the bench scene could not be built");
        return;
    }
    // The baseline gathers into this same map, right after Generate has worked on it.
    CPathfinder& map = *ScenePathfinder(*scene.manager);
    double runSeconds = 0.0;
    double shapesSeconds = 0.0;
    int64_t runs = 0;
    int64_t layers = 0;
    int64_t shapes = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        map.Generate();
        runSeconds += SecondsSince(begin);
        // Overwritten on each pass, so the counter shows the last run's layers, not a sum; shapes
        // works the same way.
        layers = map.GetLayerCount();

        begin = BenchClock::now();
        shapes = GatherShapesOnly(map);
        shapesSeconds += SecondsSince(begin);
        ++runs;
    }
    state.counters["ms_per_run"] = runSeconds * 1000.0 / static_cast<double>(runs);
    state.counters["shapes_ms"] = shapesSeconds * 1000.0 / static_cast<double>(runs);
    // Both sums cover the same number of runs, so their ratio needs no division by runs: 6 s
    // against 0.5 s gives 12. A zero baseline reports 0 instead of dividing by it.
    state.counters["vs_shapes"] = shapesSeconds > 0.0 ? runSeconds / shapesSeconds : 0.0;
    state.counters["layers"] = static_cast<double>(layers);
    state.counters["shapes"] = static_cast<double>(shapes);
}
// The count is fixed at three passes instead of being left to the library, which would otherwise
// repeat a slow run until its minimum time is met.
BENCHMARK(BM_GenerateAIMap)->Unit(benchmark::kMillisecond)->Iterations(3);
