// Mesh render data and mesh object drawing against the recording backend with recording
// off (a discarding sink). BM_BuildRenderData builds a 30,000-vertex, 100-material
// hardware-skinned template (target: under 20 ms per build) beside BM_UploadMeshBuffers,
// which uploads buffers of the same size; BM_MeshObjectQueue renders 1,000 static mesh
// objects with draw kind 11 (target: under 2 µs per object) beside BM_QueueMeshPieces,
// which queues the same pieces directly.
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshMaterial.h"
#include "render/RenderQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace meshrenderbench
{
// Must stay within 65,536, since the triangle corners are stored as uint16_t.
constexpr int32_t kVertices = 30000;
constexpr int32_t kMaterials = 100;
constexpr int32_t kBonesPerMaterial = 8;
constexpr int32_t kObjects = 1000;

// A stand-alone shader that reports itself valid and loaded with no program behind it. The bone
// count decides its role: above 0 it is a skinning shader, at 0 a plain one that can name a
// skinning shader to take its place.
class SkinShader : public CHardwareShader
{
public:
    SkinShader(const char* name, int32_t bones, const char* replacement)
        : CHardwareShader(name), m_bones(bones), m_replacement(replacement)
    {
        BuildPropertyList();
    }
    bool IsValid() const override { return true; }
    bool IsLoaded() const override { return true; }
    bool IsSkinningShader() const override { return m_bones > 0; }
    int32_t GetMaxBones() const override { return m_bones; }
    // The pointer belongs to m_replacement and lasts as long as the shader.
    const char* GetSkinningReplacement() const override { return m_replacement.c_str(); }

private:
    int32_t m_bones;
    std::string m_replacement;
};

// The engine core on a discarding device, in game mode with objects' shaders on.
struct RenderBench
{
    // Replaces the engine's global mode and rendering settings first, then starts the core and
    // registers the shaders. Both old values are kept, since the benchmarks share one process and
    // the destructor has to put them back.
    RenderBench()
    {
        savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_GAME;
        savedRendering = gEngineGlobals.RenderingFeel;
        // The global now points into this object, so it must be reset before the object goes; the
        // destructor does that.
        gEngineGlobals.RenderingFeel = &rendering;
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        // Taken before the move gives the device to the core. From then on this pointer does not
        // own the device and must not be used after the core is closed.
        recorder = device.get();
        InitEngineCoreWithDevice(std::move(device));
        recorder->SetRecording(false);
        gHardwareShaderManager.Register("bench skin", std::make_unique<SkinShader>("bench skin", 60, ""));
        // The replacement is given by name, so it must match the name registered just above
        // exactly. The manager receives the shader's ownership; base is just a pointer for
        // MakeTemplate.
        base = gHardwareShaderManager.Register("bench base",
                                               std::make_unique<SkinShader>("bench base", 0, "bench skin"));
    }
    ~RenderBench()
    {
        // The queue is emptied while the core and its device still exist, and the globals are
        // restored last.
        ClearRenderQueue();
        CloseEngineCore();
        gEngineGlobals.RenderingFeel = savedRendering;
        gEngineMode = savedMode;
    }

    platform::RecordingRenderDevice* recorder = nullptr;
    CRenderingFeel rendering;
    CRenderingFeel* savedRendering = nullptr;
    int32_t savedMode = 0;
    CHardwareShader* base = nullptr;
};

// Quads of own vertices, kMaterials runs; with skinning each run's vertices are moved by
// its own kBonesPerMaterial bones, up to four each.
std::unique_ptr<CMeshTemplate> MakeTemplate(int32_t vertexCount, int32_t materialCount,
                                            CHardwareShader* shader, bool skinned)
{
    auto t = std::make_unique<CMeshTemplate>(1, "bench", nullptr);
    t->Optimizable_hierarchy = 4;
    CMeshGeometry& g = *t->GetMeshData();
    g.AllocateVertices(vertexCount, false);
    // Lays the vertices on a grid 100 wide: v = 250 lands at (50, 2, 0).
    for (int32_t v = 0; v < vertexCount; ++v)
        g.GetVertices()[v] = {float(v % 100), float(v / 100), 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f};
    // Whole division, so vertexCount should be a multiple of materialCount. The callers use 30000
    // / 100 = 300 and 400 / 1 = 400.
    const int32_t perMaterial = vertexCount / materialCount;
    // A window of three sliding over n vertices gives n - 2 triangles: 300 vertices make 298, and
    // 100 materials make 29,800. A run needs at least three vertices.
    const int32_t trianglesPerMaterial = perMaterial - 2;
    const int32_t triangleCount = trianglesPerMaterial * materialCount;
    auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
    CMeshMaterial* first = nullptr;
    for (int32_t m = 0; m < materialCount; ++m)
    {
        for (int32_t i = 0; i < trianglesPerMaterial; ++i)
        {
            uint16_t* corner = triangles.get() + (size_t(m) * trianglesPerMaterial + size_t(i)) * 3;
            // Starts at the material's own first vertex. For m = 1 the corners go from 300, 301,
            // 302 to 597, 598, 599, so no triangle reaches into the next material's vertices.
            const int32_t at = m * perMaterial + i;
            corner[0] = uint16_t(at);
            corner[1] = uint16_t(at + 1);
            corner[2] = uint16_t(at + 2);
        }
        auto* material = new CMeshMaterial(("bench" + std::to_string(m)).c_str());
        material->SetTextureIndex(m);
        // Exclusive and cumulative: 298 for the first material, 596 for the second, and
        // triangleCount for the last.
        material->endTriangle = (m + 1) * trianglesPerMaterial;
        // Eight bones per material stay well under the 60 that the bench skinning shader accepts.
        material->boneCount = skinned ? kBonesPerMaterial : 0;
        if (shader)
            material->GetStandardShaderDefinition()->SetShader(shader, false);
        // The first material heads the chain and the rest are appended to it, so SetMaterials
        // needs the head alone.
        if (first)
            first->Append(material);
        else
            first = material;
    }
    // make_unique zeroes the byte kept for each triangle.
    g.SetTriangles(triangleCount, std::move(triangles), std::make_unique<uint8_t[]>(size_t(triangleCount)));
    g.SetMaterials(first);
    if (skinned)
    {
        const int32_t nodeCount = materialCount * kBonesPerMaterial;
        auto nodes = std::make_unique<CMeshNode[]>(size_t(nodeCount));
        for (int32_t i = 0; i < nodeCount; ++i)
        {
            // The indices are bytes, so with 800 nodes the values repeat from 0 to 255; node 256
            // stores 0 again.
            nodes[i].nodeIndex = uint8_t(i);
            nodes[i].paletteIndex = uint8_t(i);
            // No node has a parent, so the skeleton is flat.
            nodes[i].parentIndex = CMeshNode::kNoParent;
        }
        g.SetNodes(nodeCount, std::move(nodes));
        auto influences = std::make_unique<uint32_t[]>(size_t(vertexCount) * 4);
        auto spans = std::make_unique<uint32_t[]>(size_t(vertexCount));
        for (int32_t v = 0; v < vertexCount; ++v)
        {
            const int32_t m = v / perMaterial;
            for (int32_t k = 0; k < 4; ++k)
            {
                // Picks four different bones out of the material's eight. Vertex 301 belongs to
                // material 1 and gets 13, 14, 15 and 8. The mask matches the byte indices of the
                // nodes, so materials 32 apart use the same bone numbers.
                const int32_t bone = (m * kBonesPerMaterial + (v + k) % kBonesPerMaterial) & 0xFF;
                // The bone sits in the low 8 bits and the weight in the upper 24. Four equal
                // weights of 4194303 add up to 16777212, just below 2^24.
                influences[size_t(v) * 4 + size_t(k)] = (4194303u << 8) | uint32_t(bone);
            }
            // The low 24 bits hold the vertex's first influence and the top 8 its count. The
            // largest start, 29999 * 4 = 119996, leaves the count bits untouched.
            spans[size_t(v)] = uint32_t(v * 4) | (4u << 24);
        }
        g.SetInfluences(vertexCount * 4, std::move(influences), std::move(spans), 256);
        t->animationSlots.Append(new CAnimationSlot(0));
    }
    return t;
}
// Mesh objects of one template with their render data, detached from the template before
// it goes.
struct ObjectSet
{
    // Prepares the objects before timing begins. The template must outlive them or be detached
    // through Clear, as they hold a plain pointer to it.
    explicit ObjectSet(CMeshTemplate* meshTemplate)
    {
        for (int32_t i = 0; i < kObjects; ++i)
        {
            objects.push_back(std::make_unique<CMeshObject>());
            objects.back()->objectTemplate = meshTemplate;
            objects.back()->renderMatrix = Matrix::IDENTITY;
            // Comes after the template and matrix are set, so the render data is made for an
            // object that already has both.
            objects.back()->EnsureRenderData();
        }
    }
    ~ObjectSet() { Clear(); }
    // Can run twice: the benchmarks call it before dropping the template, and the destructor then
    // finds an empty list.
    void Clear()
    {
        for (auto& object : objects)
            object->objectTemplate = nullptr;
        objects.clear();
    }
    std::vector<std::unique_ptr<CMeshObject>> objects;
};
} // namespace meshrenderbench

static void BM_BuildRenderData(benchmark::State& state)
{
    meshrenderbench::RenderBench bench;
    auto t = meshrenderbench::MakeTemplate(meshrenderbench::kVertices, meshrenderbench::kMaterials,
                                           bench.base, true);
    // An untimed first build, needed to learn whether the template took the hardware skinning
    // path. If it did not, the run is skipped rather than reporting the time of another path.
    t->BuildRenderData();
    if (!t->hardwareSkinning)
        state.SkipWithError("the bench template is not hardware-skinned");
    for (auto _ : state)
    {
        t->BuildRenderData();
        benchmark::DoNotOptimize(t->vertexBuffer.get());
    }
    // Drops the template and its buffers while the core is still up; bench closes it at the end of
    // the function.
    t.reset();
}
BENCHMARK(BM_BuildRenderData)->Unit(benchmark::kMillisecond);

static void BM_UploadMeshBuffers(benchmark::State& state)
{
    meshrenderbench::RenderBench bench;
    auto t = meshrenderbench::MakeTemplate(meshrenderbench::kVertices, meshrenderbench::kMaterials, nullptr,
                                           false);
    const CMeshGeometry& g = *t->GetMeshData();
    // 30,000 * 20 = 600,000 zero bytes, allocated once so that filling them is not timed.
    std::vector<uint8_t> skinning(size_t(meshrenderbench::kVertices) * 20, 0);
    for (auto _ : state)
    {
        // The buffers are created and destroyed inside the loop, so both costs count along with
        // the upload.
        CVertexBuffer vertices(true, 0);
        vertices.SetPackedVertices(g.GetVertexCount(), g.GetVertices(), nullptr, skinning.data(), true);
        vertices.CopyToDevice(true);
        CIndexBuffer indices(true, 0);
        // Three indices per triangle: 29,800 * 3 = 89,400.
        indices.SetData(g.GetTriangleCount() * 3, g.GetTriangles(), true);
        indices.CopyToDevice(false);
        benchmark::DoNotOptimize(vertices.GetDeviceBuffer());
    }
    t.reset();
}
BENCHMARK(BM_UploadMeshBuffers)->Unit(benchmark::kMillisecond);

static void BM_MeshObjectQueue(benchmark::State& state)
{
    meshrenderbench::RenderBench bench;
    auto t = meshrenderbench::MakeTemplate(400, 1, nullptr, false);
    // Done before the objects are made, so their EnsureRenderData meets a template with its render
    // data built.
    t->BuildRenderData();
    meshrenderbench::ObjectSet objects(t.get());
    for (auto _ : state)
    {
        for (auto& object : objects.objects)
            object->Render(11, 0);
        benchmark::DoNotOptimize(GetRenderQueueLength());
        // Empties the queue before the next pass, which would otherwise add to a growing one. The
        // clearing is timed here and in BM_QueueMeshPieces alike, so the two stay comparable.
        ClearRenderQueue();
    }
    state.SetItemsProcessed(state.iterations() * meshrenderbench::kObjects);
    objects.Clear();
    t.reset();
}
// The time shown is for a pass over 1,000 objects: 2 µs per object appears as 2,000 µs.
BENCHMARK(BM_MeshObjectQueue)->Unit(benchmark::kMicrosecond);

static void BM_QueueMeshPieces(benchmark::State& state)
{
    meshrenderbench::RenderBench bench;
    auto t = meshrenderbench::MakeTemplate(400, 1, nullptr, false);
    t->BuildRenderData();
    meshrenderbench::ObjectSet objects(t.get());
    for (auto _ : state)
    {
        // Queues the pieces the objects already hold and bypasses Render, so the difference from
        // BM_MeshObjectQueue is the cost of Render's own work.
        for (auto& object : objects.objects)
            for (auto& piece : object->solidPieces)
                QueueMaterial(piece.get());
        benchmark::DoNotOptimize(GetRenderQueueLength());
        ClearRenderQueue();
    }
    state.SetItemsProcessed(state.iterations() * meshrenderbench::kObjects);
    objects.Clear();
    t.reset();
}
BENCHMARK(BM_QueueMeshPieces)->Unit(benchmark::kMicrosecond);
