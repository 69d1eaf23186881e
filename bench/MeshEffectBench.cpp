// Motion blur of 50 objects of 30 nodes each, one renderer frame at a time: every object
// records its sample (render matrix and 30 node matrices), computes its blurred pose and
// queues a blurred copy of each of its two pieces; the queue is then discarded unread.
// Target: under 1 ms per frame. The baseline copies the same node matrices once per object
// and frame, the least work a sampled pose needs.
#include "StillGameClock.h"
#include "core/Matrix.h"
#include "mesh/MeshEffect.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "render/FrameTextureStats.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace mesheffectbench
{
constexpr int32_t kObjects = 50;
constexpr int32_t kNodes = 30;

void BuildNodes(CMeshGeometry& g)
{
    auto nodes = std::make_unique<CMeshNode[]>(kNodes);
    for (int32_t i = 0; i < kNodes; ++i)
    {
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : uint8_t(i - 1);
        nodes[i].localMatrix = Matrix::IDENTITY;
    }
    g.SetNodes(kNodes, std::move(nodes));
}

void BM_MotionBlur(benchmark::State& state)
{
    benchsupport::StillGameClock clock;
    CMeshTemplate meshTemplate(1, "blurred", nullptr);
    BuildNodes(*meshTemplate.GetMeshData());
    CPrimitiveRange range(nullptr, PRIMITIVE_TRIANGLE_LIST);
    range.SetRange(0, 6, 4);

    std::vector<std::unique_ptr<CMeshObject>> objects;
    std::vector<Matrix3x4> palette(kNodes);
    for (int32_t i = 0; i < kObjects; ++i)
    {
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = Matrix::IDENTITY;
        for (int32_t p = 0; p < 2; ++p)
        {
            auto piece = std::make_unique<CMeshRenderPiece>();
            piece->owner = object.get();
            piece->ranges = &range;
            object->solidPieces.push_back(std::move(piece));
        }
        object->SetMotionBlurTime(0.3f, 0.0f, 0.0f, 0.0f);
        objects.push_back(std::move(object));
    }

    double seconds = 10.0;
    double blurred = 0.0;
    double baseline = 0.0;
    int64_t frames = 0;
    std::vector<float> copy(size_t(kNodes) * 12);
    for (auto _ : state)
    {
        seconds += 0.04;
        clock.SetNow(seconds);
        gFrameTextureStats.BeginFrame();
        const auto start = std::chrono::steady_clock::now();
        for (auto& object : objects)
        {
            object->renderMatrix.m[3][0] = float(seconds);
            CMeshEffect* effect = object->GetMeshEffect();
            effect->Update(object->renderMatrix, palette.data());
            effect->Render();
        }
        ClearRenderQueue();
        const auto middle = std::chrono::steady_clock::now();
        for (auto& object : objects)
        {
            std::memcpy(copy.data(), palette.data(), copy.size() * sizeof(float));
            benchmark::DoNotOptimize(copy.data());
            benchmark::DoNotOptimize(object.get());
        }
        const auto end = std::chrono::steady_clock::now();
        blurred += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        ++frames;
    }
    state.counters["frame_us"] = frames > 0 ? 1e6 * blurred / double(frames) : 0.0;
    state.counters["baseline_us"] = frames > 0 ? 1e6 * baseline / double(frames) : 0.0;
    for (auto& object : objects)
    {
        object->DeleteMeshEffect();
        object->solidPieces.clear();
        object->objectTemplate = nullptr;
    }
    objects.clear();
}
BENCHMARK(BM_MotionBlur)->Unit(benchmark::kMicrosecond);
} // namespace mesheffectbench
