// Visualisations, each benchmark against its baseline in the same run:
// - BM_LoadVisualization/5 and /50: a .vis file of 5 or 50 elements (cylinders, spheres,
//   rectangles, rings and tori with keyed positions) loaded by name from a mounted folder and
//   measured by the 21-pass extents pass, the library emptied again; target under 2 ms for 50
//   elements. BM_LoadVisualizationBaseline reads the same file with fopen and fread and walks
//   its chunk headers.
// - BM_CylinderGeometry: a 399 x 50 cylinder drawn into the effects pool with a sink that
//   discards what it is shown; target at most 2x BM_CylinderGeometryBaseline, which writes the
//   same vertices and indices, made once beforehand, with AddVertices and AddIndices.
#include "core/Matrix.h"
#include "effects/Efx3DElement.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace efx3dvisualizationbench
{
constexpr const char* kMount = "globals";

// A "globals" folder of the bench's own holding "visefx\bench<n>.vis"; unmounted and removed
// at the end.
class VisFolder
{
public:
    explicit VisFolder(int32_t elements)
    {
        m_root = std::filesystem::temp_directory_path() / ("visbench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root / "visefx");
        name = "bench" + std::to_string(elements);
        path = (m_root / "visefx" / (name + ".vis")).string();
        CEfx3DElementList list;
        const int32_t kinds[] = {EFX3D_CYLINDER, EFX3D_SPHERE, EFX3D_RECTANGLE, EFX3D_FLAT_TORUS,
                                 EFX3D_TORUS};
        for (int32_t i = 0; i < elements; ++i)
        {
            std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kinds[i % 5]);
            element->Position.Controller = EFX3D_CONTROLLER_KEYED;
            for (int32_t component = 0; component < 3; ++component)
            {
                element->Position.AddKey(component, 0.0f, 0.0f);
                element->Position.AddKey(component, 5.0f, float(i));
                element->Position.AddKey(component, 10.0f, -float(i));
            }
            list.push_back(std::move(element));
        }
        std::vector<uint8_t> bytes;
        ChunkSaver file;
        file.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        CEfx3DVisualizationLibrary::SerializeVisualization(file, list);
        file.Close();
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out != nullptr)
        {
            ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            ok = std::fclose(out) == 0 && ok;
        }
        ok = ok && gFileSystem.MountDirectory(kMount, m_root.string().c_str());
    }
    ~VisFolder()
    {
        CEfx3DVisualizationLibrary::UnloadAll();
        gFileSystem.UnmountDirectory(kMount);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    VisFolder(const VisFolder&) = delete;
    VisFolder& operator=(const VisFolder&) = delete;

    std::string name;
    std::string path;
    bool ok = false;

private:
    std::filesystem::path m_root;
};

void BM_LoadVisualization(benchmark::State& state)
{
    VisFolder folder(int32_t(state.range(0)));
    if (!folder.ok)
    {
        state.SkipWithError("the visualisation file could not be written");
        return;
    }
    for (auto _ : state)
    {
        if (!gEfx3DVisualizationLibrary.LoadVisualization(folder.name.c_str()))
        {
            state.SkipWithError("the visualisation did not load");
            break;
        }
        benchmark::DoNotOptimize(gEfx3DVisualizationLibrary.FindVisualization(folder.name.c_str()));
        CEfx3DVisualizationLibrary::UnloadAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadVisualization)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

// Counts the chunks of a tree whose headers fit the bytes.
int32_t CountChunks(const std::vector<uint8_t>& bytes, size_t from, size_t end)
{
    int32_t count = 0;
    while (from + 8 <= end)
    {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + from + 4, 4);
        if (size > end - from - 8)
            break;
        ++count;
        // Payloads of more than four bytes hold chunks.
        if (size > 16)
            count += CountChunks(bytes, from + 8, from + 8 + size);
        from += 8 + size;
    }
    return count;
}

void BM_LoadVisualizationBaseline(benchmark::State& state)
{
    VisFolder folder(int32_t(state.range(0)));
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        FILE* in = std::fopen(folder.path.c_str(), "rb");
        if (in == nullptr)
        {
            state.SkipWithError("the visualisation file could not be read");
            break;
        }
        std::fseek(in, 0, SEEK_END);
        bytes.resize(size_t(std::ftell(in)));
        std::fseek(in, 0, SEEK_SET);
        const size_t read = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        benchmark::DoNotOptimize(CountChunks(bytes, 0, read));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadVisualizationBaseline)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

class DiscardingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override { benchmark::DoNotOptimize(object.vertexCount); }
};

constexpr int32_t kColumns = 399;
constexpr int32_t kRings = 50;
constexpr int32_t kVertices = (kColumns + 1) * (kRings + 1);
constexpr int32_t kIndices = 6 * kColumns * kRings;

// The effects pool sized for the cylinder, with a discarding sink; released at the end.
class CylinderPool
{
public:
    CylinderPool()
    {
        gMeshDataPool.Configure(kIndices + 1024, 16);
        gMeshDataPool.SetSink(&m_sink);
    }
    ~CylinderPool()
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
    }
    CylinderPool(const CylinderPool&) = delete;
    CylinderPool& operator=(const CylinderPool&) = delete;

private:
    DiscardingSink m_sink;
};

void BM_CylinderGeometry(benchmark::State& state)
{
    CylinderPool pool;
    CEfx3DCylinder cylinder;
    cylinder.Longitude.Current = kColumns;
    cylinder.Latitude.Current = kRings;
    cylinder.TopColor.SwitchedOn = 1;
    cylinder.TopRadius.SwitchedOn = 1;
    for (auto _ : state)
    {
        ClearRenderQueue();
        gMeshDataPool.ResetFrame();
        cylinder.DrawElement(Matrix::IDENTITY, true, 1.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_CylinderGeometry)->Unit(benchmark::kMicrosecond);

void BM_CylinderGeometryBaseline(benchmark::State& state)
{
    CylinderPool pool;
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    std::vector<Vertex> vertices(kVertices, Vertex{1.0f, 2.0f, 3.0f, 0xFFFFFFFFu, 0.5f, 0.5f});
    std::vector<uint16_t> indices(kIndices);
    for (int32_t i = 0; i < kIndices; ++i)
        indices[size_t(i)] = uint16_t(i % kVertices);
    for (auto _ : state)
    {
        ClearRenderQueue();
        gMeshDataPool.ResetFrame();
        if (gMeshDataPool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_COLOR, kVertices,
                                      kIndices) &&
            gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        {
            gMeshDataPool.AddVertices(vertices.data(), sizeof(Vertex), kVertices);
            gMeshDataPool.AddIndices(indices.data(), kIndices, 0);
            gMeshDataPool.EndIndexedRange();
        }
        gMeshDataPool.EndObject(false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_CylinderGeometryBaseline)->Unit(benchmark::kMicrosecond);
} // namespace efx3dvisualizationbench
