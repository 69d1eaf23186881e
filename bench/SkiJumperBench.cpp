// The jumper simulation at work: one time step with contact on a 200-segment hill profile
// (target: under 1 µs a step), and building the profile of a hill mesh of 20,000 colliding
// triangles (target: at most 3x the time of std::sort of the same 40,000 points by z in the
// same run).
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "ski/SkiJumperData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int32_t kSegments = 200;
constexpr int32_t kHillTriangles = 20000;

// The height of the bench hill at z: a gentle in-run, a steep lip, a long landing slope.
float HillHeight(float z)
{
    if (z < 400.0f)
        return 1000.0f - z * 0.4f;
    if (z < 410.0f)
        return 840.0f - (z - 400.0f) * 2.0f;
    return 820.0f - (z - 410.0f) * 0.6f;
}

// A hill template of one colliding group: a strip of triangles whose first two corners walk
// the profile at 0.05 steps in z (so neighbouring points merge), in a shuffled order.
std::unique_ptr<CMeshTemplate> MakeHillTemplate(int32_t triangleCount)
{
    auto t = std::make_unique<CMeshTemplate>(1, "bench_hill", nullptr);
    CMeshGeometry& g = *t->GetMeshData();
    const int32_t vertexCount = triangleCount + 2;
    g.AllocateVertices(vertexCount, false);
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const float z = float(v) * 0.05f;
        g.GetVertices()[v] = {float(v % 2) * 10.0f, HillHeight(z), z, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    }
    std::vector<int32_t> order(static_cast<size_t>(triangleCount));
    std::iota(order.begin(), order.end(), 0);
    uint32_t seed = 12345;
    for (size_t i = order.size() - 1; i > 0; --i)
    {
        seed = seed * 1664525u + 1013904223u;
        std::swap(order[i], order[seed % (i + 1)]);
    }
    auto triangles = std::make_unique<uint16_t[]>(size_t(triangleCount) * 3);
    for (int32_t i = 0; i < triangleCount; ++i)
    {
        const int32_t first = order[size_t(i)];
        for (int32_t k = 0; k < 3; ++k)
            triangles[size_t(i) * 3 + size_t(k)] = static_cast<uint16_t>(first + k);
    }
    g.SetTriangles(triangleCount, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("hill.tga");
    material->endTriangle = triangleCount;
    g.SetMaterials(material);
    return t;
}

// An object of the template, detached from it before the template goes.
struct BenchObject
{
    explicit BenchObject(CMeshTemplate* meshTemplate) : object(std::make_unique<CMeshObject>())
    {
        object->objectTemplate = meshTemplate;
        object->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    }
    ~BenchObject() { object->objectTemplate = nullptr; }
    std::unique_ptr<CMeshObject> object;
};
} // namespace

static void BM_SimulationStep(benchmark::State& state)
{
    // 201 points 5 apart: a flat in-run, then a 30-degree slope.
    CDynArray<CVector3> points;
    for (int32_t i = 0; i <= kSegments; ++i)
    {
        const float z = float(i) * 5.0f;
        points.Append(CVector3(0.0f, z < 500.0f ? 0.0f : -(z - 500.0f) * 0.577f, z));
    }
    CSkiJumperData jumper;
    jumper.BuildProfile(points);
    jumper.SetFriction();
    jumper.SetJumperData(60.0f, 1.0f);
    BenchObject jumperObject(nullptr);
    jumper.SetJumperPointer(jumperObject.object.get());

    // Every step starts resting on the in-run at speed, so gravity pushes it into the hill.
    const CVector3 start(0.0f, 1.0f, 250.0f);
    const CVector3 speed(0.0f, 0.0f, 200.0f);
    int64_t contacts = 0;
    for (auto _ : state)
    {
        jumperObject.object->locationMatrix.m[3][0] = start.x;
        jumperObject.object->locationMatrix.m[3][1] = start.y;
        jumperObject.object->locationMatrix.m[3][2] = start.z;
        jumper.SetVelocity(speed);
        contacts += jumper.SimulationStep(0.02f) != CSkiJumperData::kNoRotation;
    }
    if (contacts != state.iterations())
        state.SkipWithError("a step missed the hill");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulationStep)->Unit(benchmark::kNanosecond);

static void BM_PreprocessSkiJumpData(benchmark::State& state)
{
    const std::unique_ptr<CMeshTemplate> hillTemplate = MakeHillTemplate(kHillTriangles);
    BenchObject hill(hillTemplate.get());

    // The baseline's points: the same 40,000 corners in the same order.
    std::vector<CVector3> corners;
    {
        const CMeshGeometry& g = *hillTemplate->GetMeshData();
        for (int32_t t = 0; t < kHillTriangles; ++t)
            for (int32_t k = 0; k < 2; ++k)
            {
                const CMeshGeometryVertex& v = g.GetVertices()[g.GetTriangles()[t * 3 + k]];
                corners.push_back(CVector3(v.x, v.y, v.z));
            }
    }

    CSkiJumperData jumper;
    double buildSeconds = 0;
    double sortSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        jumper.PreprocessSkiJumpData(hill.object.get());
        const auto middle = Clock::now();
        state.PauseTiming();
        std::vector<CVector3> copy = corners;
        const auto sortStart = Clock::now();
        std::sort(copy.begin(), copy.end(), [](const CVector3& a, const CVector3& b) { return a.z < b.z; });
        const auto end = Clock::now();
        benchmark::DoNotOptimize(copy.data());
        state.ResumeTiming();
        buildSeconds += std::chrono::duration<double>(middle - start).count();
        sortSeconds += std::chrono::duration<double>(end - sortStart).count();
    }
    if (jumper.GetProfilePoints().GetCount() < 900)
        state.SkipWithError("the hill gave too few profile points");
    state.counters["points"] = jumper.GetProfilePoints().GetCount();
    state.counters["sort_us"] = sortSeconds / static_cast<double>(state.iterations()) * 1e6;
    // Target: at most 3.
    state.counters["vs_sort"] = buildSeconds / sortSeconds;
}
BENCHMARK(BM_PreprocessSkiJumpData)->Unit(benchmark::kMicrosecond);
