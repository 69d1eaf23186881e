// Triangle order and queries: reordering 5,000 triangles of one run for the vertex cache
// (target: under 100 ms, with misses per triangle before and after as counters), and shadow
// rays through a 50,000-triangle mesh (target: with the triangle box tree at least 20x the
// rays per second of the walk over all triangles, measured in the same run).
#include "core/MathRoutines.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A grid strip of triangleCount triangles in a scrambled order under one material.
void BuildScrambledGrid(CMeshGeometry& g, int32_t columns, int32_t rows)
{
    // Indices are 16-bit, so the grid may have at most 65,536 vertices; 50 by 50 cells need 51 *
    // 51 = 2,601.
    const int32_t vertexCount = (columns + 1) * (rows + 1);
    g.AllocateVertices(vertexCount, false);
    std::memset(static_cast<void*>(g.GetVertices()), 0, size_t(vertexCount) * sizeof(CMeshGeometryVertex));
    std::vector<uint16_t> indices;
    for (int32_t r = 0; r < rows; ++r)
    {
        for (int32_t c = 0; c < columns; ++c)
        {
            // Corners a and b are neighbours on row r, with d and e beside them on the next row.
            // With 50 columns, r = 1 and c = 2 give a = 53, b = 54, d = 104, e = 105. The two
            // triangles share the edge b to d and wind the same way.
            const uint16_t a = uint16_t(r * (columns + 1) + c), b = uint16_t(a + 1),
                           d = uint16_t(a + columns + 1), e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, b, d, b, e, d});
        }
    }
    const int32_t count = int32_t(indices.size() / 3);
    // Triangle numbers are shuffled rather than indices, so the three indices of each triangle
    // stay together. The fixed seed repeats the same scramble on each call.
    std::mt19937 random(3);
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    auto triangles = std::make_unique<uint16_t[]>(indices.size());
    for (int32_t t = 0; t < count; ++t)
        std::memcpy(&triangles[size_t(t) * 3], &indices[size_t(order[size_t(t)]) * 3], 6);
    g.SetTriangles(count, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("grid");
    material->endTriangle = count;
    g.SetMaterials(material);
}

// Reordering changes the mesh in place, so each pass builds a fresh scrambled grid. Building and
// miss counting run with the timer paused. Each pass starts from the same grid, so the counters
// can use the last pass's values.
void BM_VertexCacheOrder(benchmark::State& state)
{
    double before = 0;
    double after = 0;
    int32_t count = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CMeshGeometry g;
        BuildScrambledGrid(g, 50, 50); // 5,000 triangles
        count = g.GetTriangleCount();
        before = g.CountVertexCacheMisses();
        state.ResumeTiming();
        g.OptimizeVertexCacheOrder();
        state.PauseTiming();
        after = g.CountVertexCacheMisses();
        state.ResumeTiming();
    }
    state.counters["misses_per_triangle_before"] = before / count;
    state.counters["misses_per_triangle_after"] = after / count;
}
BENCHMARK(BM_VertexCacheOrder)->Unit(benchmark::kMillisecond);

// 50,000 small triangles scattered in a 100-unit cube, all casting shadows.
void BuildSoup(CMeshGeometry& g)
{
    const int32_t triangleCount = 50000;
    // Stays below 65,536 so that vertex numbers fit the 16-bit indices.
    const int32_t vertexCount = 60000;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(0.0f, 100.0f);
    std::uniform_real_distribution<float> jitter(-0.7f, 0.7f);
    g.AllocateVertices(vertexCount, false);
    CBoundingBox box;
    for (int32_t v = 0; v < vertexCount; v += 3)
    {
        const float cx = spread(random), cy = spread(random), cz = spread(random);
        for (int32_t k = 0; k < 3; ++k)
        {
            g.GetVertices()[v + k] = {
                cx + jitter(random), cy + jitter(random), cz + jitter(random), 0, 0, 1, 0, 0};
            // The box grows from the final positions, because the jitter can push a vertex up to
            // 0.7 outside the cube.
            box.Expand(g.GetVertices()[v + k].x, g.GetVertices()[v + k].y, g.GetVertices()[v + k].z);
        }
    }
    auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
    // The 150,000 indices start over after 60,000 vertices. As that is a multiple of 3, the wrap
    // falls between triangles: triangle 20,000 uses the same vertices as triangle 0.
    for (int32_t i = 0; i < triangleCount * 3; ++i)
        triangles[i] = uint16_t(i % vertexCount);
    g.SetTriangles(triangleCount, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("soup");
    material->endTriangle = triangleCount;
    g.SetMaterials(material);
    g.SetQueryBox(box);
}

void BM_ShadowRay(benchmark::State& state)
{
    CMeshGeometry walk;
    CMeshGeometry tree;
    BuildSoup(walk);
    // The same seed gives both meshes identical triangles, so they differ only in the tree. It is
    // built before the timed loop and does not count towards the ray rate.
    BuildSoup(tree);
    tree.BuildTriangleTree(true);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(0.0f, 100.0f);
    // Short segments (a texel to a light a few units away) are the lightmap's common case.
    std::vector<Vector> starts, ends;
    for (int32_t i = 0; i < 256; ++i)
    {
        const Vector s(spread(random), spread(random), spread(random), 1.0f);
        starts.push_back(s);
        // The end lies 0 to 20 units further in x and y and 10 in z, so a segment is 10 to 30
        // units long.
        ends.push_back(Vector(s.x + spread(random) * 0.2f, s.y + spread(random) * 0.2f, s.z + 10.0f, 1.0f));
    }
    using Clock = std::chrono::steady_clock;
    double walkSeconds = 0;
    double treeSeconds = 0;
    int64_t walkRays = 0;
    int64_t treeRays = 0;
    float sink = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (size_t i = 0; i < starts.size(); ++i)
            sink += tree.GetShadowRayTransmission(starts[i], ends[i], nullptr, -1, false);
        const auto t1 = Clock::now();
        // The slow walk gets only the first 8 of the 256 segments. Each side keeps its own ray
        // count and seconds, so the rates stay comparable.
        for (size_t i = 0; i < 8; ++i)
            sink += walk.GetShadowRayTransmission(starts[i], ends[i], nullptr, -1, false);
        const auto t2 = Clock::now();
        treeSeconds += std::chrono::duration<double>(t1 - t0).count();
        walkSeconds += std::chrono::duration<double>(t2 - t1).count();
        treeRays += int64_t(starts.size());
        walkRays += 8;
    }
    // Using the summed results keeps the compiler from dropping the queries.
    benchmark::DoNotOptimize(sink);
    const double treeRate = treeRays / treeSeconds;
    const double walkRate = walkRays / walkSeconds;
    state.counters["tree_rays_per_s"] = treeRate;
    state.counters["walk_rays_per_s"] = walkRate;
    state.counters["tree_over_walk"] = treeRate / walkRate;
}
BENCHMARK(BM_ShadowRay)->Unit(benchmark::kMillisecond);
} // namespace
