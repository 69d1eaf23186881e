// The triangle box tree over 200,000 small triangles in a 40-unit lattice:
// - BM_BuildTriangleTree: building the flat tree (target: under 200 ms);
// - BM_TreeQuerySegment: short random segments, the leaves of QuerySegment and a ray test of
//   their triangles, against testing every triangle of the same mesh in the same run
//   (target: at least 100x the segments per second; counter tree_over_all).
#include "bench/BenchSupport.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/TriangleBoxTree.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace triangletreebench
{
// Two benchmarks share one mesh builder whose seed is fixed, so both work on identical geometry.
// The first times construction alone and keeps the mesh outside the loop. The second builds one
// tree up front, then in each round runs a large batch of segments through the tree and a small
// one through the whole mesh. Both batches pass through the same counting lambda and differ only
// in which triangles they offer it. Each side has its own clock and segment count, from which the
// rates and their ratio follow.
constexpr int32_t kTriangles = 200000;
// The index cast to uint16_t limits this: a side of 41 would give 68,921 vertices, and indices
// above 65,535 would wrap.
constexpr int32_t kSide = 40; // 64,000 lattice vertices: 16-bit corners reach them all

// Four triangles in each lattice cell between jittered lattice points, cells in order.
void BuildLatticeMesh(CMeshGeometry& g)
{
    std::mt19937 random(17);
    // Lattice points are 1 apart, so neighbours keep at least 0.4 between them along their axis
    // and never swap order.
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    const int32_t vertexCount = kSide * kSide * kSide;
    g.AllocateVertices(vertexCount, false);
    CMeshGeometryVertex* v = g.GetVertices();
    // Only the positions are written below; the other vertex fields stay zero.
    std::memset(static_cast<void*>(v), 0, size_t(vertexCount) * sizeof(CMeshGeometryVertex));
    auto index = [](int32_t x, int32_t y, int32_t z) { return (z * kSide + y) * kSide + x; };
    for (int32_t z = 0; z < kSide; ++z)
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                CMeshGeometryVertex& vertex = v[index(x, y, z)];
                vertex.x = float(x) + jitter(random);
                vertex.y = float(y) + jitter(random);
                vertex.z = float(z) + jitter(random);
            }
    auto corners = std::make_unique<uint16_t[]>(size_t(kTriangles) * 3);
    int32_t t = 0;
    // The 39 x 39 x 39 cells could hold 237,276 triangles, so the t checks end all three loops
    // after 50,000 cells, partway through layer z = 32. The lattice above that has vertices but no
    // triangles.
    for (int32_t z = 0; z + 1 < kSide && t < kTriangles; ++z)
        for (int32_t y = 0; y + 1 < kSide && t < kTriangles; ++y)
            for (int32_t x = 0; x + 1 < kSide && t < kTriangles; ++x)
            {
                // For the cell at the origin the first triangle has corners 0, 1 and 40, the
                // second 41, 1640 and 1601.
                const int32_t cell[4][3] = {
                    {index(x, y, z), index(x + 1, y, z), index(x, y + 1, z)},
                    {index(x + 1, y + 1, z), index(x, y + 1, z + 1), index(x + 1, y, z + 1)},
                    {index(x, y, z + 1), index(x + 1, y + 1, z + 1), index(x, y + 1, z)},
                    {index(x + 1, y, z), index(x, y, z + 1), index(x + 1, y + 1, z + 1)}};
                for (int32_t k = 0; k < 4 && t < kTriangles; ++k, ++t)
                    for (int32_t c = 0; c < 3; ++c)
                        corners[size_t(t) * 3 + size_t(c)] = uint16_t(cell[k][c]);
            }
    g.SetTriangles(kTriangles, std::move(corners), nullptr);
    auto* material = new CMeshMaterial("lattice");
    // One past the last triangle, so this single material covers the whole mesh.
    material->endTriangle = kTriangles;
    material->obstacle = 1;
    g.SetMaterials(material);
}

void BM_BuildTriangleTree(benchmark::State& state)
{
    CMeshGeometry mesh;
    BuildLatticeMesh(mesh);
    int32_t nodes = 0;
    for (auto _ : state)
    {
        // Constructed inside the loop, so each iteration starts from an empty tree and its
        // destruction is timed too.
        CTriangleBoxTree tree;
        tree.Build(mesh);
        nodes = tree.GetNodeCount();
        benchmark::DoNotOptimize(tree.GetNodes());
    }
    state.counters["nodes"] = nodes;
    state.counters["triangles"] = kTriangles;
}
BENCHMARK(BM_BuildTriangleTree)->Unit(benchmark::kMillisecond);

void BM_TreeQuerySegment(benchmark::State& state)
{
    CMeshGeometry mesh;
    BuildLatticeMesh(mesh);
    CTriangleBoxTree tree;
    tree.Build(mesh);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(0.0f, float(kSide - 1));
    // Up to 3 units along each axis gives segments of at most about 5.2 units; some end outside
    // the lattice.
    std::uniform_real_distribution<float> reach(-3.0f, 3.0f);
    std::vector<CVector3> starts;
    std::vector<CVector3> ends;
    for (int32_t i = 0; i < 512; ++i)
    {
        starts.emplace_back(spread(random), spread(random), spread(random));
        ends.push_back(starts.back() + CVector3(reach(random), reach(random), reach(random)));
    }
    CTriangleBoxTreeHits hits;
    // Reserved before timing so that the queries need not grow the list, given at most one entry
    // per node.
    hits.reserve(size_t(tree.GetNodeCount()));
    // The hits of one segment: each triangle of each reported leaf tested by the ray test.
    auto crossings = [&](size_t i, const auto& triangles)
    {
        const Vector origin(starts[i], 1.0f);
        // Left unnormalized, so t = 1 is the segment's end and hits beyond it are rejected below.
        // The && reads t only after a reported hit.
        const Vector direction(ends[i] - starts[i], 0.0f);
        int32_t found = 0;
        triangles(
            [&](int32_t triangle)
            {
                float t, u, v;
                found +=
                    mesh.IntersectTriangle(origin, direction, triangle, t, u, v) && t >= 0.0f && t <= 1.0f;
            });
        return found;
    };
    double treeSeconds = 0;
    double allSeconds = 0;
    int64_t treeSegments = 0;
    int64_t allSegments = 0;
    int64_t treeFound = 0;
    int64_t allFound = 0;
    for (auto _ : state)
    {
        auto t0 = benchsupport::BenchClock::now();
        for (size_t i = 0; i < starts.size(); ++i)
        {
            hits.clear();
            tree.QuerySegment(hits, starts[i], ends[i]);
            treeFound += crossings(i,
                                   [&](const auto& visit)
                                   {
                                       for (const CTriangleBoxTreeNode* leaf : hits)
                                           for (uint32_t k = 0; k < leaf->triangleCount; ++k)
                                               visit(int32_t(tree.GetTriangles()[leaf->firstTriangle + k]));
                                   });
        }
        treeSeconds += benchsupport::SecondsSince(t0);
        treeSegments += int64_t(starts.size());
        // Every triangle, for two segments a round.
        t0 = benchsupport::BenchClock::now();
        // Two segments already cost 400,000 ray tests. The index continues from allSegments: 0 and
        // 1 in the first round, 2 and 3 in the next, back to 0 after 256 rounds.
        for (size_t i = 0; i < 2; ++i)
        {
            allFound += crossings(size_t(allSegments + int64_t(i)) % starts.size(),
                                  [&](const auto& visit)
                                  {
                                      for (int32_t k = 0; k < kTriangles; ++k)
                                          visit(k);
                                  });
        }
        allSeconds += benchsupport::SecondsSince(t0);
        allSegments += 2;
    }
    // Keeps the ray tests from being optimized away. The two sums cover different numbers of
    // segments, so they are not comparable.
    benchmark::DoNotOptimize(treeFound + allFound);
    // Dividing by each side's own time makes the uneven batches, 512 against 2 a round,
    // comparable. The benchmark's reported time per iteration covers both.
    const double treeRate = double(treeSegments) / treeSeconds;
    const double allRate = double(allSegments) / allSeconds;
    state.counters["tree_segments_per_s"] = treeRate;
    state.counters["all_segments_per_s"] = allRate;
    state.counters["tree_over_all"] = treeRate / allRate;
}
BENCHMARK(BM_TreeQuerySegment)->Unit(benchmark::kMillisecond);
} // namespace triangletreebench
