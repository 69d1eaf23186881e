// Object lightmap computation on the processor:
// - BM_ObjectLightmapCpu: the 256 x 256 lightmap of a 20 x 20 floor of 128 triangles under
//   four point lights with hard shadows from 12 small roofs (about a fifth of the floor in
//   shadow), computed and written as the editor does (counter texels_per_s, target: at least
//   100,000 on one core, in processor time). Baseline in the same iteration (counter
//   vs_baseline, baseline time over computation time): the same texels lit directly at
//   their centres on the plane (the ambient, each light's zone weight, incidence and one
//   hard shadow ray through the same casters, gathered once per light) and the image
//   written, without the texel map, sample-point rules and per-triangle bookkeeping.
#include "BenchSupport.h"

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "effects/PointLightObject.h"
#include "files/FileSystem.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tools/LightmapShadows.h"
#include "tools/ObjectLightmapCompute.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace objectlightmapbench
{
namespace fs = std::filesystem;

constexpr int32_t kSize = 256;
constexpr int32_t kCells = 8;
constexpr float kFloorSize = 20.0f;
constexpr int32_t kRoofs = 12;

class BenchMeshTemplate : public CMeshTemplate
{
public:
    using CMeshTemplate::CMeshTemplate;
    CBaseObject* NewObject() override
    {
        auto* object = new CMeshObject();
        object->MakeDefaultName(this);
        return object;
    }
};

// A floor of kCells x kCells quads over [0, size] in x and z (normals up, lightmap UVs
// spanning the image) or, for a roof, one 1 x 1 quad around the origin.
void BuildBenchGeometry(CMeshGeometry& g, bool floor)
{
    const int32_t cells = floor ? kCells : 1;
    const float size = floor ? kFloorSize : 1.0f;
    const float origin = floor ? 0.0f : -0.5f;
    const int32_t side = cells + 1;
    g.Clear();
    g.SetName(floor ? "floor" : "roof");
    g.AllocateVertices(side * side, true);
    for (int32_t z = 0; z < side; ++z)
        for (int32_t x = 0; x < side; ++x)
        {
            const int32_t i = z * side + x;
            const float u = float(x) / float(cells);
            const float v = float(z) / float(cells);
            g.GetVertices()[i] =
                CMeshGeometryVertex{origin + u * size, 0.0f, origin + v * size, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
            g.GetLightmapArray()[i * 2] = u;
            g.GetLightmapArray()[i * 2 + 1] = v;
        }
    const int32_t triangles = cells * cells * 2;
    auto indices = std::make_unique<uint16_t[]>(size_t(triangles) * 3);
    int32_t at = 0;
    for (int32_t z = 0; z < cells; ++z)
        for (int32_t x = 0; x < cells; ++x)
        {
            const auto corner = [&](int32_t dx, int32_t dz) { return uint16_t((z + dz) * side + x + dx); };
            for (uint16_t index :
                 {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 0), corner(1, 1), corner(0, 1)})
                indices[size_t(at++)] = index;
        }
    g.SetTriangles(triangles, std::move(indices), nullptr);
    auto* material = new CMeshMaterial("floor.tga");
    material->endTriangle = triangles;
    material->obstacle = 1;
    material->lightmapShadow = 1;
    if (floor)
    {
        if (const CHardwareShader* shader = gHardwareShaderManager.GetStandardShader(1, false))
            material->SetStandardShaderByName(shader->GetName());
    }
    g.SetMaterials(material);
}

const char* BenchSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}

// The lit floor, its roofs and lights in a scene of their own on disk under TMPDIR; all put
// back when it goes.
class LitFloorScene
{
public:
    LitFloorScene()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (fs::path(tmp ? tmp : "/tmp") / "objectlightmapbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        fs::create_directories(m_root / "scene" / "Lightmaps");
        if (!gFileSystem.MountDirectory("lightmapbench", m_root.c_str()))
            return;
        m_mounted = true;
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &m_templates;
        m_savedManager = gObjectManager;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        m_sceneMade = true;
        SceneTerrain(*manager).GetGridCell(0, 0, true);
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_scene;
        m_scene.Lightmap_shadowing = 1;
        m_scene.Lightmap_terrain_shadowing = 0;
        m_scene.Lightmap_soft_shadowing = 0;
        m_scene.Lightmap_dust = 0;
        m_scene.Lightmap_blur = 0;
        m_scene.Lightmap_supersampling = 0;
        m_scene.Scene_ambient_color[0] = m_scene.Scene_ambient_color[1] = m_scene.Scene_ambient_color[2] =
            0.1f;
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.GPU_Lightmaps = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(BenchSceneFolder);
        m_savedFolder = gSceneLoader.GetCurrentSceneFolder();
        gSceneLoader.SetCurrentSceneFolder("lightmapbench\\scene");

        CMeshTemplate* floorTemplate = AddTemplate(90, "benchfloor_int", true);
        CMeshTemplate* roofTemplate = AddTemplate(91, "benchroof_int", false);
        if (floorTemplate == nullptr || roofTemplate == nullptr)
            return;
        floorTemplate->Lightmap_resolution_x = 9;
        floor = AddMesh(floorTemplate, CVector3(0, 0, 0));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(2.0f, kFloorSize - 2.0f);
        std::uniform_real_distribution<float> height(2.0f, 6.0f);
        for (int32_t i = 0; i < kRoofs; ++i)
            AddMesh(roofTemplate, CVector3(across(random), height(random), across(random)));
        const Vector places[4] = {Vector(4, 10, 4, 1), Vector(16, 12, 5, 1), Vector(6, 9, 15, 1),
                                  Vector(15, 11, 16, 1)};
        for (const Vector& place : places)
        {
            auto* light = new CPointLightObject();
            light->SetID(gObjectManager->NextFreeObjectID());
            gObjectManager->rootObject->AddChild(light);
            light->Color = Vector(0.4f, 0.35f, 0.3f, 1.0f);
            light->UpdateProperties();
            std::memcpy(light->GetLightSource().position, &place.x, sizeof(float) * 4);
            lights.push_back(light);
        }
        m_ok = floor != nullptr && floor->GetLightmap() != nullptr;
    }

    ~LitFloorScene()
    {
        if (m_sceneMade)
        {
            if (CTerrainGridCell* cell = SceneTerrain().FindGridCell(0, 0))
                cell->objects.RemoveAll();
            for (CLightObject* light : lights)
                light->ClearOccluders();
            delete gObjectManager;
            gObjectManager = m_savedManager;
            gTemplateManager = m_savedTemplates;
            gSceneMainFeel = m_savedScene;
            gEngineGlobals.RenderingFeel = m_savedRendering;
            CMainFeel::SetSceneFolderQuery(m_savedQuery);
            gSceneLoader.SetCurrentSceneFolder(m_savedFolder.c_str());
            gEngineMode = m_savedMode;
        }
        if (m_mounted)
            gFileSystem.UnmountDirectory("lightmapbench");
        std::error_code ignored;
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }
    LitFloorScene(const LitFloorScene&) = delete;
    LitFloorScene& operator=(const LitFloorScene&) = delete;

    bool Ok() const { return m_ok; }

    // The baseline: every texel lit at its centre on the floor plane, then the image written.
    void LightDirectly(std::vector<Vector>& image)
    {
        image.assign(size_t(kSize) * kSize, Vector(0, 0, 0, 0));
        CLightmapTexture& texture = *floor->GetLightmap();
        ResetOccluderCache(texture);
        CBoundingBox box;
        floor->GetGlobalBB(box);
        const std::vector<CSceneParamsBoxObject*> noBoxes;
        for (int32_t i = 0; i < kSize * kSize; ++i)
        {
            const CVector3 point((float(i % kSize) + 0.5f) * kFloorSize / kSize, 0.0f,
                                 (float(i / kSize) + 0.5f) * kFloorSize / kSize);
            const CVector3 ambient = CSceneParamsBoxObject::ComputeAmbientAtPoint(point, noBoxes);
            image[size_t(i)] = Vector(ambient.x, ambient.y, ambient.z, 0.0f);
        }
        for (CLightObject* light : lights)
        {
            light->CollectOccludersForBox(floor, box);
            const float* p = light->GetLightSource().position;
            const Vector lightVector(p[0], p[1], p[2], p[3]);
            for (int32_t i = 0; i < kSize * kSize; ++i)
            {
                const CVector3 point((float(i % kSize) + 0.5f) * kFloorSize / kSize, 0.0f,
                                     (float(i / kSize) + 0.5f) * kFloorSize / kSize);
                const float factor = light->GetZoneWeightAt(point, noBoxes, noBoxes);
                const float diffuse =
                    light->GetIncidentIntensity(point, CVector3(0, 1, 0), lightVector, false);
                if (!(factor > 0.000001f) || !(diffuse > 0.0f))
                    continue;
                CVector3 shadow;
                ComputeLightVisibility(texture, shadow, Vector(point.x, point.y, point.z, 1.0f), lightVector,
                                       *light, floor, nullptr, -1);
                Vector& c = image[size_t(i)];
                c.x += light->Color.x * diffuse * shadow.x * factor;
                c.y += light->Color.y * diffuse * shadow.y * factor;
                c.z += light->Color.z * diffuse * shadow.z * factor;
            }
            light->ClearOccluders();
        }
        texture.SaveImage(image.data(), kSize, kSize);
    }

    CMeshObject* floor = nullptr;
    std::vector<CLightObject*> lights;

private:
    CMeshTemplate* AddTemplate(int32_t id, const char* name, bool floorGeometry)
    {
        const std::string cache = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            BuildBenchGeometry(source, floorGeometry);
            if (!source.WriteXBN(cache.c_str()))
                return nullptr;
        }
        auto made = std::make_unique<BenchMeshTemplate>(id, name, nullptr);
        made->SetDefaults();
        if (!made->GetMeshData()->ReadXBN(cache.c_str()))
            return nullptr;
        made->usesLightmapCoordinates = floorGeometry ? 1 : 0;
        const int32_t at = m_templates.AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates.GetTemplate(at));
    }

    CMeshObject* AddMesh(CMeshTemplate* meshTemplate, const CVector3& at)
    {
        auto* object = static_cast<CMeshObject*>(meshTemplate->NewObject());
        gObjectManager->rootObject->AddChild(object);
        object->SetPosition(at.x, at.y, at.z);
        SceneTerrain().FindGridCell(0, 0)->objects.Append(object);
        return object;
    }

    fs::path m_root;
    bool m_mounted = false;
    bool m_sceneMade = false;
    bool m_ok = false;
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    CTemplateManager m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
    CSceneMainFeel m_scene{"Current scene"};
    CSceneMainFeel* m_savedScene = nullptr;
    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
    std::string m_savedFolder;
};

void BM_ObjectLightmapCpu(benchmark::State& state)
{
    LitFloorScene scene;
    if (!scene.Ok())
    {
        state.SkipWithError("the lit floor scene could not be made");
        return;
    }
    double computeCpu = 0.0;
    double baselineCpu = 0.0;
    std::vector<Vector> image;
    for (auto _ : state)
    {
        const double start = benchsupport::ThreadCpuSeconds();
        ComputeObjectLightmap(*scene.floor->GetLightmap(), scene.floor);
        const double between = benchsupport::ThreadCpuSeconds();
        state.PauseTiming();
        scene.LightDirectly(image);
        baselineCpu += benchsupport::ThreadCpuSeconds() - between;
        state.ResumeTiming();
        computeCpu += between - start;
        benchmark::DoNotOptimize(image.data());
    }
    const double texels = double(kSize) * kSize * double(state.iterations());
    state.counters["texels_per_s"] = computeCpu > 0.0 ? texels / computeCpu : 0.0;
    state.counters["baseline_texels_per_s"] = baselineCpu > 0.0 ? texels / baselineCpu : 0.0;
    state.counters["vs_baseline"] = computeCpu > 0.0 ? baselineCpu / computeCpu : 0.0;
}
BENCHMARK(BM_ObjectLightmapCpu)->Unit(benchmark::kMillisecond);
} // namespace objectlightmapbench
