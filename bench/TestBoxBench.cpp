// The inside test of a nested trigger volume: a point asked of an integrated child box, so
// the question goes to the top box, which tests itself and then its eight integrated
// children, the point lying in the last one (the whole walk). The baseline does the same
// nine transforms and strict comparisons on plain arrays.
// Target: BM_TestBoxIsInsideNested under 300 ns per call.
#include "core/Matrix.h"
#include "world/TestBoxObject.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace testboxbench
{
constexpr int kChildren = 8;

struct NestedBoxes
{
    NestedBoxes()
    {
        top = std::make_unique<CTestBoxObject>();
        top->SetRotation(0.0f, 30.0f, 0.0f);
        top->SetPosition(100.0f, 5.0f, 100.0f);
        for (int i = 0; i < kChildren; ++i)
        {
            auto* child = new CTestBoxObject();
            top->AddChild(child);
            child->SetPosition(30.0f * static_cast<float>(i + 1), 0.0f, 0.0f);
            child->UpdateProperties();
            children[static_cast<size_t>(i)] = child;
        }
        top->UpdateProperties();
        // In the last child only.
        const Vector& centre = children[kChildren - 1]->renderMatrix[3];
        point = CVector3(centre.x, centre.y + 1.0f, centre.z);
    }

    std::unique_ptr<CTestBoxObject> top;
    std::array<CTestBoxObject*, kChildren> children{};
    CVector3 point;
};
} // namespace testboxbench

using namespace testboxbench;

static void BM_TestBoxIsInsideNested(benchmark::State& state)
{
    NestedBoxes boxes;
    CTestBoxObject* asked = boxes.children[0];
    if (!asked->IsInside(boxes.point, true))
        state.SkipWithError("the point should be inside");
    for (auto _ : state)
        benchmark::DoNotOptimize(asked->IsInside(boxes.point, true));
}
BENCHMARK(BM_TestBoxIsInsideNested);

static void BM_TestBoxIsInsideNestedBaseline(benchmark::State& state)
{
    NestedBoxes boxes;
    // The same nine inverse matrices and half sizes, walked in the same order.
    std::array<Matrix, kChildren + 1> inverse;
    std::array<CVector3, kChildren + 1> half;
    inverse[0] = boxes.top->inverseRenderMatrix;
    half[0] = CVector3(boxes.top->Size[0], boxes.top->Size[1], boxes.top->Size[2]) * 0.5f;
    for (int i = 0; i < kChildren; ++i)
    {
        inverse[static_cast<size_t>(i) + 1] = boxes.children[static_cast<size_t>(i)]->inverseRenderMatrix;
        const float* size = boxes.children[static_cast<size_t>(i)]->Size;
        half[static_cast<size_t>(i) + 1] = CVector3(size[0], size[1], size[2]) * 0.5f;
    }
    const auto inside = [&](const CVector3& point)
    {
        for (size_t i = 0; i < inverse.size(); ++i)
        {
            const CVector3 p = inverse[i].Mult(point);
            const CVector3& h = half[i];
            if (p.x > -h.x && p.x < h.x && p.y > -h.y && p.y < h.y && p.z > -h.z && p.z < h.z)
                return true;
        }
        return false;
    };
    if (!inside(boxes.point))
        state.SkipWithError("the point should be inside");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&boxes.point);
        benchmark::DoNotOptimize(inside(boxes.point));
    }
}
BENCHMARK(BM_TestBoxIsInsideNestedBaseline);
