// Render-state calls as materials and 2D drawing issue them, and the matrix-stack cycle of
// one draw, against a device that keeps the states but writes nothing down. Targets: under
// 30 ns per render-state call, under 200 ns per matrix cycle.
#include "render/RenderStates.h"

#include "core/Matrix.h"
#include "core/Vector.h"
#include "platform/RecordingRenderDevice.h"
#include "render/RenderApi.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace renderstatesbench
{

void BM_RenderStateSets(benchmark::State& state)
{
    platform::RecordingRenderDevice device(640, 480);
    device.SetRecording(false);
    SetRenderStateDevice(&device);
    SetFog(1, Vector(0.5f, 0.5f, 0.5f, 1.0f), 10.0f, 100.0f, 0.0f);
    int32_t kind = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        SetZWrite(kind & 1);
        SetAlphaFunc(5, 0.5f);
        SetBlendMode(kind);
        kind = kind == 9 ? 0 : kind + 1;
    }
    const double nanoseconds =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    SetRenderStateDevice(nullptr);
    state.SetItemsProcessed(state.iterations() * 3);
    // Wall time of the loop over the calls made, in nanoseconds.
    state.counters["ns_per_call"] =
        state.iterations() > 0 ? nanoseconds / (double(state.iterations()) * 3) : 0.0;
}
BENCHMARK(BM_RenderStateSets);

// Push, multiply, flush (one dirty stack) and pop: what drawing one placed object costs.
void BM_MatrixCycle(benchmark::State& state)
{
    platform::RecordingRenderDevice device(640, 480);
    device.SetRecording(false);
    SetRenderStateDevice(&device);
    rCreateMatrixStacks();
    rFlushTransforms();
    rMatrixMode(R_WORLD);
    const Matrix placement = LoadTranslation(1.0f, 2.0f, 3.0f);
    for (auto _ : state)
    {
        rPushMatrix();
        rMultMatrix(placement);
        rFlushTransforms();
        rPopMatrix();
    }
    rFlushTransforms();
    rReleaseMatrixStacks();
    SetRenderStateDevice(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixCycle);

} // namespace renderstatesbench
