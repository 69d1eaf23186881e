// Object lightmap computation on the graphics card (llvmpipe, headless):
// - BM_GpuLightmap: the 256 x 256 lightmap of a 20 x 20 floor under four point lights with
//   hard shadows from 12 small roofs (24 shadow quads per light), computed in float targets
//   and written as the editor does (counter s_per_lightmap, target: under 2 s per lightmap).
//   Baseline in the same iteration (counter vs_baseline, baseline time over computation
//   time): the same texels lit on the processor at their centres (ambient, each light's
//   incidence and one hard shadow ray tested against the same 24 roof triangles) and the
//   image written.
#include "BenchSupport.h"

#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Matrix.h"
#include "effects/PointLightObject.h"
#include "files/FileSystem.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/LightmapTexture.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/SceneMainFeel.h"
#include "tools/GpuLightmapRendering.h"
#include "tools/GpuShadowCasters.h"
#include "tools/ToolHooks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace gpulightmapbench
{
namespace fs = std::filesystem;

// Texels along each side: over a floor of 20 units one texel covers about 0.078 units.
constexpr int32_t kSize = 256;
constexpr float kFloorSize = 20.0f;
// Laid out four by three in the scene's constructor. Each roof is two triangles, which makes the
// 24 that the processor tests.
constexpr int32_t kRoofs = 12;
constexpr int32_t kLights = 4;
// Given to the scene for the card and used directly by the processor, so both images start from
// the same base light.
constexpr float kAmbient[3] = {0.1f, 0.1f, 0.12f};

// The floor at y = 0 over x and z from 0 to kFloorSize, lightmap coordinates x and z over
// the size.
class BenchFloor : public CLightmapTexture
{
public:
    // Builds the floor as one quad in two vertex streams. A record in the first holds eight
    // floats: position, normal and texture coordinates, so index 4 is the normal's y, pointing up.
    // The second holds the lightmap coordinates, where corner (20, 20) becomes (1, 1).
    explicit BenchFloor(std::string file) : m_file(std::move(file))
    {
        const float corners[4][2] = {{0, 0}, {kFloorSize, 0}, {kFloorSize, kFloorSize}, {0, kFloorSize}};
        float records[4][8] = {};
        float lightmap[4][2] = {};
        for (int32_t v = 0; v < 4; ++v)
        {
            records[v][0] = corners[v][0];
            records[v][2] = corners[v][1];
            records[v][4] = 1.0f;
            lightmap[v][0] = corners[v][0] / kFloorSize;
            lightmap[v][1] = corners[v][1] / kFloorSize;
        }
        m_stream0 = std::make_unique<CVertexBuffer>(true, 0);
        m_stream0->SetData(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0, 4, records, true);
        m_stream1 = std::make_unique<CVertexBuffer>(true, 0);
        m_stream1->SetData(VERTEX_TEXCOORD1, 4, lightmap, true);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        m_indices = std::make_unique<CIndexBuffer>(true, 0);
        m_indices->SetData(6, indices, true);
        m_range = std::make_unique<CPrimitiveRange>(m_indices.get(), PRIMITIVE_TRIANGLE_LIST);
        m_range->SetRange(0, 6, 4);
        m_material = std::make_unique<CMaterial>(m_range.get(), m_stream0.get(), m_stream1.get());
    }
    bool GetFileName(std::string& path) const override
    {
        // A path inside the folder the scene mounts under that name, so the scene must be alive
        // when the image is saved.
        path = m_file;
        return true;
    }
    int32_t GetWidth() const override { return kSize; }
    int32_t GetHeight() const override { return kSize; }
    void GetWorldBoundingBox(CBoundingBox& box) const override
    {
        // The box is flat: its lowest and highest y are both 0.
        box = CBoundingBox(CVector3(0, 0, 0), CVector3(kFloorSize, 0, kFloorSize));
    }
    int32_t DrawReceiver(int32_t argument) override { return DrawReceiverMaterials({m_material.get()}, argument); }

private:
    std::string m_file;
    // The material and the range are built from raw pointers to the buffers. Members are destroyed
    // in reverse order, so the material goes first and the buffers after it; keep this order.
    std::unique_ptr<CVertexBuffer> m_stream0;
    std::unique_ptr<CVertexBuffer> m_stream1;
    std::unique_ptr<CIndexBuffer> m_indices;
    std::unique_ptr<CPrimitiveRange> m_range;
    std::unique_ptr<CMaterial> m_material;
};

struct RoofTriangle
{
    // Corners in world space, since the roofs stand at the identity matrix.
    CVector3 p0, p1, p2;
};

// Segment p -> light against the triangle: the hit lies between 0.01 units off the surface
// and the light.
bool BlocksSegment(const RoofTriangle& t, const CVector3& p, const CVector3& light)
{
    // The direction is not normalised, so the hit found below is a fraction of the way to the
    // light, 0 at the point and 1 at the light.
    const CVector3 d = light - p;
    const float length = d.length();
    const CVector3 e1 = t.p1 - t.p0;
    const CVector3 e2 = t.p2 - t.p0;
    const CVector3 h = d.cross(e2);
    const float a = e1.dot(h);
    // The segment runs along the triangle's plane or the triangle has no area; dividing by this
    // value would give a meaningless hit.
    if (std::fabs(a) < 1e-12f)
        return false;
    const float f = 1.0f / a;
    const CVector3 s = p - t.p0;
    // u and v are the hit's weights along the two edges. It lies inside the triangle when neither
    // is negative and their sum is at most 1.
    const float u = f * s.dot(h);
    if (u < 0.0f || u > 1.0f)
        return false;
    const CVector3 q = s.cross(e1);
    const float v = f * d.dot(q);
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float hit = f * e2.dot(q);
    // The fraction times the length is the distance in units. From (2.5, 0, 3.5) to the light at
    // (4, 6, 4) the roof at height 2 is met at 2 / 6 = 0.33 of 6.2 units, about 2.07, so it
    // blocks.
    return hit * length > 0.01f && hit < 1.0f;
}

// The engine core on the OpenGL device with the shaders of the data folder, the floor, four
// lights and the roofs as shadow casters of a started run; all gone with it.
class GpuLightmapScene
{
public:
    // Each stage that fails returns at once. The flags set on the way tell the destructor what to
    // undo, and m_ok, set last, tells the benchmark whether the scene can be used.
    GpuLightmapScene()
    {
        const char* tmp = std::getenv("TMPDIR");
        // The process number keeps two runs at the same time out of each other's folder.
        m_root = fs::path(tmp ? tmp : "/tmp") / ("gpulightmapbench." + std::to_string(::getpid()));
        fs::create_directories(m_root / "system");
        // Found from this source file's path as it was at compile time, so the source tree must
        // still be in its place when the benchmark runs.
        const fs::path globals = fs::path(__FILE__).parent_path() / ".." / "data" / "src" / "globals";
        if (!gFileSystem.MountDirectory("gpulightmapbench", m_root.c_str()) ||
            !gFileSystem.MountDirectory("globals", globals.c_str()))
            return;
        m_mounted = true;
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.Require_ps_20 = 0;
        m_rendering.Dynamic_shadows = 0;
        m_rendering.Corrected_light_range = 0;
        m_rendering.GPU_Lightmaps = 1;
        // The engine now points at a member of this object, so the pointer must be put back before
        // the scene is gone.
        gEngineGlobals.RenderingFeel = &m_rendering;
        if (!m_context.CreateHeadless(64, 64) ||
            InitEngineCoreWithDevice(platform::CreateGlRenderDevice(m_context)) != 0)
            return;
        m_coreStarted = true;
        InstallToolHooks();
        m_savedScene = gCurrentSceneFeel;
        m_scene = std::make_unique<CSceneMainFeel>("Current scene");
        for (int32_t c = 0; c < 3; ++c)
            m_scene->Scene_ambient_color[c] = kAmbient[c];
        gCurrentSceneFeel = m_scene.get();

        for (int32_t i = 0; i < kLights; ++i)
        {
            auto light = std::make_unique<CPointLightObject>();
            CLightSource& source = light->GetLightSource();
            // The lights form a square at height 6: (4, 4), (16, 4), (4, 16) and (16, 16) in x and
            // z.
            source.position[0] = 4.0f + 12.0f * float(i % 2);
            source.position[1] = 6.0f;
            source.position[2] = 4.0f + 12.0f * float(i / 2);
            source.position[3] = 1.0f;
            source.nearRange = 2.0f;
            source.farRange = 18.0f;
            source.lightModel = LIGHT_MODEL_SOFTIMAGE;
            source.flags = LIGHT_ON;
            const float colour[3] = {0.6f, 0.55f, 0.5f};
            std::copy(colour, colour + 3, source.color);
            m_lights.push_back(std::move(light));
        }
        // The run has to be started before the roofs and lights are added, because both go into
        // the lists of the current run.
        if (!BeginGpuLightmapRendering())
            return;
        m_runStarted = true;
        for (int32_t r = 0; r < kRoofs; ++r)
        {
            // The columns start at x = 2, 7, 12 and 17 and the rows at z = 3, 9 and 15; roof 6
            // starts at (12, 9). All lie over the floor and, at height 2, below the lights.
            const float x = 2.0f + 5.0f * float(r % 4);
            const float z = 3.0f + 6.0f * float(r / 4);
            AddRoof(x, z, x + 1.5f, z + 1.5f, 2.0f);
        }
        for (auto& light : m_lights)
            GetGpuLightmapRun().lights.push_back(light.get());
        m_ok = true;
    }

    ~GpuLightmapScene()
    {
        // The run ends first, while the lights, and the mesh objects its casters were made from,
        // still exist. The light pointers are taken out before that.
        if (m_runStarted)
        {
            GetGpuLightmapRun().lights.clear();
            EndGpuLightmapRendering();
        }
        // Objects go before templates, since each object holds a plain pointer to its template.
        m_objects.clear();
        m_templates.clear();
        m_lights.clear();
        if (m_coreStarted)
        {
            // The global gets its old scene back before this one is deleted, so it never points at
            // a dead object.
            gCurrentSceneFeel = m_savedScene;
            m_scene.reset();
            CloseEngineCore();
        }
        gEngineGlobals.RenderingFeel = m_savedRendering;
        if (m_mounted)
            gEngineMode = m_savedMode;
        if (m_mounted)
        {
            // The folders are unmounted before the temporary one is deleted from the disk.
            gFileSystem.UnmountDirectory("globals");
            gFileSystem.UnmountDirectory("gpulightmapbench");
        }
        // The form with an error code reports a failed delete without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }

    // The processor's image of the same texels, written beside the card's.
    void LightOnProcessor(CLightmapTexture& floor)
    {
        // Allocates on the first call and keeps the memory for later ones. No old colours remain,
        // as the loops write each texel.
        m_colours.resize(size_t(kSize) * kSize);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
            {
                // The half moves the point to the texel's centre: x = 0 gives 0.039 and x = 255
                // gives 19.96. This is the same mapping as the floor's lightmap coordinates.
                const CVector3 p((float(x) + 0.5f) / kSize * kFloorSize, 0.0f,
                                 (float(y) + 0.5f) / kSize * kFloorSize);
                CVector3 colour(kAmbient[0], kAmbient[1], kAmbient[2]);
                for (auto& light : m_lights)
                {
                    const float* at = light->GetLightSource().position;
                    const CVector3 lightAt(at[0], at[1], at[2]);
                    const float incidence =
                        light->GetIncidentIntensity(p, CVector3(0, 1, 0), Vector(at[0], at[1], at[2], 1), false);
                    // A light that adds nothing is dropped before the costly part, the test
                    // against up to 24 triangles.
                    if (incidence <= 0.0f)
                        continue;
                    bool shadowed = false;
                    for (const RoofTriangle& t : m_roofTriangles)
                        if (BlocksSegment(t, p, lightAt))
                        {
                            shadowed = true;
                            // One blocking triangle is enough for a hard shadow.
                            break;
                        }
                    if (shadowed)
                        continue;
                    const float* c = light->GetLightSource().color;
                    // The lights' shares are added up without a limit, so a channel may pass 1
                    // before the image is saved.
                    colour = colour + CVector3(c[0], c[1], c[2]) * incidence;
                }
                m_colours[size_t(y) * kSize + size_t(x)] = Vector(colour.x, colour.y, colour.z, 1.0f);
            }
        // Saving belongs to the measured time, as it does for the card's image.
        floor.SaveImage(m_colours.data(), kSize, kSize);
    }

    bool ok() const { return m_ok; }

private:
    // Makes one roof twice from the same corners: a mesh with a shadow caster for the card, and
    // two plain triangles for the processor. Changing one without the other would make the two
    // sides compute different shadows.
    void AddRoof(float x0, float z0, float x1, float z1, float y)
    {
        auto meshTemplate = std::make_unique<CMeshTemplate>(0, "roof", "templates\\roof.tmpdata");
        CMeshGeometry& g = *meshTemplate->GetMeshData();
        g.AllocateVertices(4, false);
        CMeshGeometryVertex* v = g.GetVertices();
        // Clears the fields that are not set below, such as the normal's x and z.
        std::memset(static_cast<void*>(v), 0, 4 * sizeof(CMeshGeometryVertex));
        const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
        for (int32_t k = 0; k < 4; ++k)
        {
            v[k].x = corners[k][0];
            v[k].y = y;
            v[k].z = corners[k][1];
            v[k].ny = 1.0f;
        }
        // The index array is handed over to the geometry, so it is allocated on the heap and
        // filled from the local table.
        auto triangles = std::make_unique<uint16_t[]>(6);
        const uint16_t corner[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(triangles.get(), corner, sizeof(corner));
        g.SetTriangles(2, std::move(triangles), nullptr);
        auto* material = new CMeshMaterial("roof");
        material->endTriangle = 2;
        material->lightmapShadow = 1;
        g.SetMaterials(material);
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = meshTemplate.get();
        // With the identity matrix the mesh's vertices are already world positions, matching the
        // triangles kept for the processor.
        object->locationMatrix = object->renderMatrix = Matrix::IDENTITY;
        object->CachedBoundingBox = CBoundingBox(CVector3(x0, y, z0), CVector3(x1, y, z1));
        GetGpuLightmapRun().casters.push_back(new CGpuMeshShadowCaster(object.get()));
        auto point = [&](int32_t k) { return CVector3(corners[k][0], y, corners[k][1]); };
        // The quad is split along the same diagonal as the mesh's indices, 0-1-2 and 0-2-3.
        m_roofTriangles.push_back({point(0), point(1), point(2)});
        m_roofTriangles.push_back({point(0), point(2), point(3)});
        // Moving the owners into the vectors leaves the objects at their addresses, so the
        // pointers held by the object and given to the caster stay valid, also when the vectors
        // grow.
        m_templates.push_back(std::move(meshTemplate));
        m_objects.push_back(std::move(object));
    }

    fs::path m_root;
    bool m_mounted = false;
    int32_t m_savedMode = 0;
    bool m_coreStarted = false;
    bool m_runStarted = false;
    bool m_ok = false;
    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CSceneMainFeel> m_scene;
    // As a member it outlives the destructor's body, so the context still exists when the engine
    // core is closed there.
    platform::RenderContext m_context;
    std::vector<std::unique_ptr<CPointLightObject>> m_lights;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
    std::vector<RoofTriangle> m_roofTriangles;
    std::vector<Vector> m_colours;
};

} // namespace gpulightmapbench

using namespace gpulightmapbench;

static void BM_GpuLightmap(benchmark::State& state)
{
    GpuLightmapScene scene;
    if (!scene.ok())
    {
        state.SkipWithError("no OpenGL device or lightmap shaders");
        return;
    }
    // The floors create buffers and so come after the scene that starts the device. Being declared
    // later, they are also destroyed first, before the engine core closes.
    BenchFloor gpuFloor("gpulightmapbench\\gpu.tga");
    BenchFloor cpuFloor("gpulightmapbench\\cpu.tga");
    double gpuSeconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const auto gpuStart = benchsupport::BenchClock::now();
        if (!gpuFloor.ComputeOnGpu())
        {
            state.SkipWithError("the lightmap was not written");
            return;
        }
        gpuSeconds += benchsupport::SecondsSince(gpuStart);
        // The processor's turn is inside the iteration too, so the benchmark's own time is the sum
        // of both; the card's time alone is in s_per_lightmap.
        const auto cpuStart = benchsupport::BenchClock::now();
        scene.LightOnProcessor(cpuFloor);
        cpuSeconds += benchsupport::SecondsSince(cpuStart);
    }
    const double n = double(state.iterations());
    state.counters["s_per_lightmap"] = gpuSeconds / n;
    state.counters["baseline_s"] = cpuSeconds / n;
    // Above 1 the card is faster: 0.5 s on the processor against 0.25 s gives 2.
    state.counters["vs_baseline"] = gpuSeconds > 0.0 ? cpuSeconds / gpuSeconds : 0.0;
}
// Wall-clock time is used because llvmpipe draws on threads of its own, which the main thread's
// processor time would miss.
BENCHMARK(BM_GpuLightmap)->Unit(benchmark::kMillisecond)->UseRealTime();
