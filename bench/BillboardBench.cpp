// Billboard systems.
// BM_BillboardDraw: 10,000 plain billboards per iteration through CBillboardSystem::Draw into
// the effects pool, with a sink that discards what it is shown (target: at least 0.4x the
// rate of BM_BillboardDrawBaseline, which writes the same four vertices per billboard with
// AddVertices). BM_RayTransmission: rays against a 256 x 256 32-bit billboard, half of them
// hitting it (target: under 300 ns per ray).
// BM_ContainerDraw: a container of 10,000 alpha-blended billboards in four packs drawn once
// per frame while the camera circles it 15 degrees per frame, sorting included (target:
// under 5 ms per frame). BM_ContainerRayQuery: rays through a container of 1,000
// billboards, about a tenth of them blocked (target: under 20 µs per ray).
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardSystem.h"
#include "files/PropertyDescriptor.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"

#include "EffectsPoolScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace billboardbench
{
constexpr int32_t kBillboards = 10000;
// The pool takes at most this many objects before its frame is reset.
constexpr int32_t kObjectsPerFrame = 2000;

// Leaves with alpha alternating by column.
std::string LeafTexel(int x, int)
{
    return std::string{char(90), char(160), char(60), char(x % 2 ? 255 : 0)};
}

// The effects pool scene with a 256 x 256 picture of leaves and a billboard showing it.
class BillboardScene : public effectspoolscene::EffectsPoolScene
{
public:
    BillboardScene() : EffectsPoolScene("billboardbench", "leaves.tga", 256, LeafTexel, kObjectsPerFrame)
    {
        system.Face_camera = CBillboardSystem::FACE_NONE;
        system.Size = 1.0f;
        CTextProperty::AssignText(system.Texture_file, "leaves.tga");
        system.LoadResources();
    }
    ~BillboardScene() { system.ReleaseResources(); }

    CBillboardSystem system;
};

void BM_BillboardDraw(benchmark::State& state)
{
    BillboardScene scene;
    Matrix at = Matrix::IDENTITY;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kBillboards; ++i)
        {
            if (i % kObjectsPerFrame == 0)
                BillboardScene::NewFrame();
            at.m[3][0] = float(i % 100);
            at.m[3][2] = 50.0f + float(i / 100);
            scene.system.Draw(at, 1.0f);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBillboards);
}
BENCHMARK(BM_BillboardDraw)->Unit(benchmark::kMicrosecond);

// The same four vertices per billboard, written straight into a pool object of its own.
void BM_BillboardDrawBaseline(benchmark::State& state)
{
    BillboardScene scene;
    const float vertices[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kBillboards; ++i)
        {
            if (i % kObjectsPerFrame == 0)
                BillboardScene::NewFrame();
            if (!gMeshDataPool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 4, 0))
                continue;
            if (gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
            {
                gMeshDataPool.AddVertices(vertices, 20, 4);
                gMeshDataPool.EndRange(0);
            }
            gMeshDataPool.EndObject(false);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBillboards);
}
BENCHMARK(BM_BillboardDrawBaseline)->Unit(benchmark::kMicrosecond);

void BM_RayTransmission(benchmark::State& state)
{
    BillboardScene scene;
    const Vector direction(0.0f, 0.0f, 1.0f, 0.0f);
    int32_t i = 0;
    float sum = 0.0f;
    for (auto _ : state)
    {
        // Every other ray passes beside the quad.
        const float x = (i % 2) ? 5.0f : -0.9f + 0.0007f * float(i % 2048);
        const Vector start(x, 0.3f, -5.0f, 1.0f);
        sum += scene.system.GetRayTransmission(Matrix::IDENTITY, start, direction);
        ++i;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RayTransmission);

class CirclingEye : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return position; }
    CVector3 position{0.0f, 0.0f, 0.0f};
};

// A container of `count` billboards of the scene's texture on a grid of `columns`, `spacing`
// apart in x and y, facing z; billboard i joins pack i % packs (the packs differ in their
// alpha-test level only).
void FillContainer(CBillboardContainerObject& container, int32_t count, int32_t columns, float spacing,
                   int32_t packs)
{
    container.SetPosition(0.0f, 0.0f, 0.0f);
    container.UpdateLocation(1, 1);
    for (int32_t i = 0; i < count; ++i)
    {
        BillboardStub& stub = container.AddStub();
        stub.matrix.m[3][0] = spacing * float(i % columns);
        stub.matrix.m[3][1] = spacing * float(i / columns);
        stub.matrix.m[3][2] = float(i % 7);
        CBillboardSystem& s = stub.system;
        s.Face_camera = CBillboardSystem::FACE_NONE;
        s.Size = 1.0f;
        s.Blend_function = CBillboardSystem::kBlendAlpha;
        s.Alpha_test_level = 0.01f * float(1 + i % packs);
        CTextProperty::AssignText(s.Texture_file, "leaves.tga");
        s.LoadResources();
    }
    container.BuildPacks();
    container.ComputeBounds();
}

void BM_ContainerDraw(benchmark::State& state)
{
    constexpr int32_t kCount = 10000;
    BillboardScene scene;
    // Every vertex of the frame in the pool at once.
    gMeshDataPool.Configure(4 * kCount + 64, 64);
    CBillboardContainerObject container;
    FillContainer(container, kCount, 100, 2.0f, 4);
    if (container.packSizes.size() != 4)
        state.SkipWithError("the billboards did not make four packs");
    CirclingEye eye;
    CViewCamera* savedCamera = gViewCamera;
    const Matrix savedView = GetViewMatrix();
    SetViewCamera(&eye, &Matrix::IDENTITY);
    const CVector3 centre = container.containerBox.GetCenter();
    int32_t frame = 0;
    for (auto _ : state)
    {
        const float angle = float(frame++) * 15.0f * kPi / 180.0f;
        eye.position = centre + CVector3(300.0f * std::sin(angle), 40.0f, -300.0f * std::cos(angle));
        BillboardScene::NewFrame();
        container.Render(RENDER_PASS_GAME, 0);
    }
    SetViewCamera(savedCamera, &savedView);
    state.counters["ms_per_frame"] = benchmark::Counter(
        double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}
BENCHMARK(BM_ContainerDraw)->Unit(benchmark::kMillisecond);

void BM_ContainerRayQuery(benchmark::State& state)
{
    BillboardScene scene;
    CBillboardContainerObject container;
    // Quads 2 wide every 4 units cover a quarter of the grid; half of each quad's texel
    // columns are opaque: about a tenth of the rays end blocked.
    FillContainer(container, 1000, 40, 4.0f, 1);
    uint32_t random = 12345;
    auto next = [&random]()
    {
        random = random * 1664525u + 1013904223u;
        return float(random >> 8) / float(1u << 24);
    };
    std::vector<Vector> starts;
    for (int32_t i = 0; i < 4096; ++i)
        starts.emplace_back(next() * 160.0f - 1.0f, next() * 100.0f - 1.0f, -20.0f, 1.0f);
    const Vector direction(0.0f, 0.0f, 1.0f, 0.0f);
    int64_t rays = 0;
    int64_t blocked = 0;
    for (auto _ : state)
    {
        const float passed = container.GetRayTransmission(starts[size_t(rays % 4096)], direction);
        blocked += passed < 0.5f ? 1 : 0;
        ++rays;
    }
    state.counters["blocked_share"] = rays > 0 ? double(blocked) / double(rays) : 0.0;
    state.counters["us_per_ray"] =
        benchmark::Counter(double(rays) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContainerRayQuery)->Unit(benchmark::kMicrosecond);
} // namespace billboardbench
