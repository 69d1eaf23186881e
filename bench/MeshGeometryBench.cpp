// Mesh geometry at work: reading a 60,000-vertex skinned ".xbn" cache from tmpfs (target:
// at least 0.5x the throughput of one read of the same file into memory), skinning 60,000
// vertices with four influences each (target: at least 0.2x the rate of transforming the
// same vertices by one 3x4 matrix), and posing 64 nodes from a clip of 64 curves of 100
// keys with the palette written (target: under 30 µs per pose).
#include "core/Matrix.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Must stay within 65,536, because the triangles address vertices with 16-bit indices, and
// divisible by three to use every vertex.
constexpr int32_t kBenchVertices = 60000;
constexpr int32_t kBenchBones = 32;
constexpr int32_t kBenchInfluences = 4;

// tmpfs when the machine has one, else the temporary folder.
std::string MakeMeshBenchFolder()
{
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "meshbench-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so on success the pattern itself is the new
    // folder's path. An empty string reports failure.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A grid of vertices in triangles under one material, skinned by a chain of bones with
// four influences per vertex.
void BuildSkinnedGeometry(CMeshGeometry& g, int32_t nodeCount)
{
    g.AllocateVertices(kBenchVertices, true);
    uint32_t seed = 7;
    auto next = [&seed]()
    {
        // A linear congruential step that wraps modulo 2^32. Keeping the upper 24 bits and
        // dividing by 2^24 is exact in a float, so the result runs from 0 to just below 1
        // (16777215 / 16777216 at most).
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    for (int32_t v = 0; v < kBenchVertices; ++v)
    {
        // Position within a cube of side 10, a normal along +z, then random texture coordinates.
        // Braced values are evaluated left to right, so the same vertices come out with any
        // compiler.
        g.GetVertices()[v] = {next() * 10, next() * 10, next() * 10, 0, 0, 1, next(), next()};
        g.GetLightmapArray()[v * 2] = next();
        g.GetLightmapArray()[v * 2 + 1] = next();
    }
    const int32_t triangleCount = kBenchVertices / 3;
    auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
    // The index runs to 59,999, so the remainder changes nothing at this size and each vertex
    // belongs to exactly one triangle.
    for (int32_t i = 0; i < triangleCount * 3; ++i)
        triangles[i] = uint16_t(i % 65535);
    g.SetTriangles(triangleCount, std::move(triangles), nullptr);
    auto nodes = std::make_unique<CMeshNode[]>(size_t(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        // BM_PoseNodesFromAnimation gives its curves these same names, so the two spellings must
        // stay alike.
        nodes[i].SetName(("bone" + std::to_string(i)).c_str());
        // Indices are stored in a byte, which limits nodeCount; the callers pass 32 and 64.
        nodes[i].nodeIndex = uint8_t(i);
        // The nodes form a single chain: node 0 is the root and each later node hangs from the one
        // before it, so parents precede their children in the array.
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : uint8_t(i - 1);
        nodes[i].childCount = i + 1 < nodeCount ? 1 : 0;
        nodes[i].localMatrix = Matrix::IDENTITY;
        // Each node sits 0.5 above its parent, with the translation in the matrix's fourth row.
        // Accumulated along the chain, node 31 ends up at height 16.
        nodes[i].localMatrix.m[3][1] = 0.5f;
        nodes[i].bindMatrix = Matrix::IDENTITY;
        nodes[i].typeBits = MESH_NODE_SKIN_BONE;
        // Only the first 32 nodes get a palette slot. With 64 nodes the upper half is posed but
        // has no palette entry, so a palette of kBenchBones matrices is enough.
        nodes[i].paletteIndex = i < kBenchBones ? uint8_t(i) : CMeshNode::kNoPalette;
    }
    g.SetNodes(nodeCount, std::move(nodes));
    auto influences = std::make_unique<uint32_t[]>(size_t(kBenchVertices) * kBenchInfluences);
    auto spans = std::make_unique<uint32_t[]>(size_t(kBenchVertices));
    for (int32_t v = 0; v < kBenchVertices; ++v)
    {
        // The low 24 bits hold the vertex's first influence and the high 8 bits the count. Vertex
        // 2 gives 8 | 4 << 24 = 0x04000008. The largest start, 239,996, fits well within 24 bits.
        spans[v] = uint32_t(v * kBenchInfluences) | (uint32_t(kBenchInfluences) << 24);
        for (int32_t i = 0; i < kBenchInfluences; ++i)
        {
            // Steps of 7 give four different bones per vertex when there are 32: vertex 0 uses 0,
            // 7, 14 and 21, vertex 30 uses 30, 5, 12 and 19.
            const uint32_t bone = uint32_t((v + i * 7) % std::min(kBenchBones, nodeCount));
            // The weight takes the upper 24 bits and the bone the low 8. A quarter truncates to
            // 4,194,303, so four weights add up to 16,777,212 of 16,777,215, a hair under one.
            influences[v * kBenchInfluences + i] = (uint32_t(0.25f * 16777215.0f) << 8) | bone;
        }
    }
    g.SetInfluences(kBenchVertices * kBenchInfluences, std::move(influences), std::move(spans),
                    std::min(kBenchBones, nodeCount));
    auto* material = new CMeshMaterial("bench.tga");
    material->endTriangle = triangleCount;
    g.SetMaterials(material);
}

// Times opening, one read and closing together, since ReadXBN also starts from a path. The buffer
// must already have the file's size, as its size is the number of bytes requested.
double ReadWholeFile(const std::string& path, std::vector<char>& buffer)
{
    const auto start = std::chrono::steady_clock::now();
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor >= 0)
    {
        benchmark::DoNotOptimize(read(descriptor, buffer.data(), buffer.size()));
        close(descriptor);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadXbn(benchmark::State& state)
{
    CAnimationManager registry;
    const std::string root = MakeMeshBenchFolder();
    if (root.empty())
    {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const std::string path = root + "/skinned.xbn";
    {
        // The source lives only in this block, so its arrays are gone before the timed loop
        // starts.
        CMeshGeometry source;
        BuildSkinnedGeometry(source, kBenchBones);
        if (!source.WriteXBN(path.c_str()))
        {
            state.SkipWithError("cannot write the cache");
            fs::remove_all(root);
            return;
        }
    }
    const size_t size = fs::file_size(path);
    std::vector<char> buffer(size);
    double xbnSeconds = 0;
    double readSeconds = 0;
    // Declared outside the loop, so from the second iteration on each read also replaces the
    // contents loaded before.
    CMeshGeometry geometry;
    for (auto _ : state)
    {
        // The comparison needs separate totals for the two reads, so each is timed by hand. The
        // framework's own time covers only ReadXBN, as it is paused for the reference.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(geometry.ReadXBN(path.c_str()));
        xbnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The reference read runs in the same iteration, so both see the same machine state.
        state.PauseTiming();
        readSeconds += ReadWholeFile(path, buffer);
        state.ResumeTiming();
    }
    const double bytes = double(size) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["read_MBps"] = bytes / readSeconds / 1e6;
    // Target: at least 0.5.
    state.counters["vs_read"] = readSeconds / xbnSeconds;
    fs::remove_all(root);
}
BENCHMARK(BM_ReadXbn)->Unit(benchmark::kMillisecond);

// Position and normal of every vertex by one matrix: the reference for skinning.
void TransformByOneMatrix(CMeshGeometryVertex* out, const CMeshGeometryVertex* in, int32_t count,
                          const Matrix3x4& m)
{
    for (int32_t v = 0; v < count; ++v)
    {
        const CMeshGeometryVertex& s = in[v];
        CMeshGeometryVertex& d = out[v];
        // Matrix3x4 keeps the translation in its fourth column, unlike Matrix with its fourth row.
        // Positions add it; the normals below leave it out, since a direction does not move.
        d.x = m.m[0][0] * s.x + m.m[0][1] * s.y + m.m[0][2] * s.z + m.m[0][3];
        d.y = m.m[1][0] * s.x + m.m[1][1] * s.y + m.m[1][2] * s.z + m.m[1][3];
        d.z = m.m[2][0] * s.x + m.m[2][1] * s.y + m.m[2][2] * s.z + m.m[2][3];
        d.nx = m.m[0][0] * s.nx + m.m[0][1] * s.ny + m.m[0][2] * s.nz;
        d.ny = m.m[1][0] * s.nx + m.m[1][1] * s.ny + m.m[1][2] * s.nz;
        d.nz = m.m[2][0] * s.nx + m.m[2][1] * s.ny + m.m[2][2] * s.nz;
        d.u = s.u;
        d.v = s.v;
    }
}

void BM_SkinVertices(benchmark::State& state)
{
    CAnimationManager registry;
    CMeshGeometry geometry;
    BuildSkinnedGeometry(geometry, kBenchBones);
    std::vector<Matrix3x4> palette(kBenchBones);
    // Bone b only translates, by (b, 0.5, -1). Vertex 0, blended from bones 0, 7, 14 and 21, thus
    // moves about 10.5 along x.
    for (int32_t b = 0; b < kBenchBones; ++b)
        palette[size_t(b)] =
            Matrix3x4(Vector(1, 0, 0, float(b)), Vector(0, 1, 0, 0.5f), Vector(0, 0, 1, -1.0f));
    std::vector<CMeshGeometryVertex> out(kBenchVertices);
    double skinSeconds = 0;
    double matrixSeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // The output is a separate buffer, so the source vertices stay unskinned and every
        // iteration does the same work.
        geometry.SkinVertices(out.data(), geometry.GetVertices(), palette.data());
        benchmark::ClobberMemory();
        const auto middle = std::chrono::steady_clock::now();
        state.PauseTiming();
        // The reference writes into the same output buffer, and pausing keeps it out of the
        // reported skinning time.
        TransformByOneMatrix(out.data(), geometry.GetVertices(), kBenchVertices, palette[1]);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.ResumeTiming();
        skinSeconds += std::chrono::duration<double>(middle - start).count();
        matrixSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchVertices);
    // Target: at least 0.2.
    state.counters["vs_one_matrix"] = matrixSeconds / skinSeconds;
}
BENCHMARK(BM_SkinVertices)->Unit(benchmark::kMicrosecond);

void BM_PoseNodesFromAnimation(benchmark::State& state)
{
    constexpr int32_t kNodes = 64;
    constexpr int32_t kKeys = 100;
    CAnimationManager registry;
    CMeshGeometry geometry;
    BuildSkinnedGeometry(geometry, kNodes);
    CAnimationClip clip;
    clip.length = 10.0f;
    clip.curves.resize(kNodes);
    for (int32_t c = 0; c < kNodes; ++c)
    {
        clip.curves[size_t(c)].SetName(("bone" + std::to_string(c)).c_str());
        // The 100 keys of a curve are split evenly: 50 for rotation and 50 for position.
        clip.curves[size_t(c)].rotationKeyCount = kKeys / 2;
        clip.curves[size_t(c)].positionKeyCount = kKeys / 2;
        for (int32_t block = 0; block < 2; ++block)
        {
            // Keys are appended curve by curve, two blocks of 50 each, so curve c begins at key
            // 100c. The counts set above must match what is pushed here. Both blocks hold the same
            // values.
            for (int32_t k = 0; k < kKeys / 2; ++k)
            {
                // Dividing by 49 and not 50 puts the first key at 0 and the last exactly at 10,
                // the clip's length.
                const float t = float(k) * 10.0f / float(kKeys / 2 - 1);
                clip.keys.push_back({t, float(k * 3 + c), float(k), float(c) * 0.5f});
            }
        }
    }
    std::vector<Matrix3x4> palette(kBenchBones);
    uint32_t seed = 11;
    for (auto _ : state)
    {
        seed = seed * 1664525u + 1013904223u;
        // Scattered times between 0 and 10 make successive poses land between unrelated keys, so
        // the figure is not that of steady forward playback. The fixed seed repeats the same
        // sequence.
        const float time = float(seed >> 8) / 16777216.0f * 10.0f;
        geometry.PoseNodesFromAnimation(palette.data(), &clip, time);
        benchmark::ClobberMemory();
    }
    // Target: under 30 µs per pose.
}
BENCHMARK(BM_PoseNodesFromAnimation)->Unit(benchmark::kMicrosecond);
} // namespace
