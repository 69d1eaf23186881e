// The ski path camera on a speed-controlled Bezier segment: one UpdateCamera (key search,
// two arc lengths, two arc-length parameter searches, the view handed to the simple
// camera; target: under 5 µs a call), beside a baseline that places the same two points
// on the same curves by a plain 64-piece polyline walk in the same run.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "ski/SkiCamera.h"
#include "ski/SkiCamera2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int32_t kKeys = 8;
constexpr int32_t kPolylinePieces = 64;

CVector3 gSinkSum(0.0f, 0.0f, 0.0f);

void SumSink(const CVector3& position, const CVector3& target, float, float, float)
{
    gSinkSum = gSinkSum + position + target;
}

// A path of kKeys Bezier keys one second apart, each segment speed controlled with a
// table that starts slowly and ends fast.
void FillPath(CCutscene& cutscene)
{
    const float speeds[4] = {2.0f, 6.0f, 10.0f, 14.0f};
    for (int32_t i = 0; i < kKeys; ++i)
    {
        auto key = std::make_unique<CCutsceneActionCameraCtrl>(&cutscene);
        const float x = float(i) * 50.0f;
        key->StartTime = float(i);
        key->Frame.eye = CVector3(x, 20.0f + float(i % 3) * 5.0f, 0.0f);
        key->Frame.target = CVector3(x + 10.0f, 0.0f, 100.0f);
        key->Frame.fieldOfView = 1.0f;
        key->Interpolation = 3;
        key->Speed_control = 1;
        key->PositionHandleBefore = key->Frame.eye + CVector3(-15.0f, 10.0f, 5.0f);
        key->PositionHandleAfter = key->Frame.eye + CVector3(15.0f, -10.0f, -5.0f);
        key->TargetHandleBefore = key->Frame.target + CVector3(-10.0f, 0.0f, 8.0f);
        key->TargetHandleAfter = key->Frame.target + CVector3(10.0f, 0.0f, -8.0f);
        for (int32_t k = 0; k < 4; ++k)
            key->PositionSpeedCurve[k].Value = key->TargetSpeedCurve[k].Value = speeds[k];
        key->UpdateSpeedIntegrals();
        cutscene.AddAction(std::move(key));
    }
}

CVector3 PlainBezier(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t)
{
    const float s = 1.0f - t;
    return p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) + p3 * (t * t * t);
}

// The point at the given fraction of the curve's length, by walking a 64-piece polyline.
CVector3 PlainPointAtFraction(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                              float fraction)
{
    CVector3 points[kPolylinePieces + 1];
    float lengths[kPolylinePieces + 1];
    points[0] = p0;
    lengths[0] = 0.0f;
    for (int32_t i = 1; i <= kPolylinePieces; ++i)
    {
        points[i] = PlainBezier(p0, p1, p2, p3, float(i) / float(kPolylinePieces));
        lengths[i] = lengths[i - 1] + points[i].distance(points[i - 1]);
    }
    const float wanted = lengths[kPolylinePieces] * fraction;
    int32_t i = 1;
    while (i < kPolylinePieces && lengths[i] < wanted)
        ++i;
    const float piece = lengths[i] - lengths[i - 1];
    const float f = piece > 0.0f ? (wanted - lengths[i - 1]) / piece : 0.0f;
    return points[i - 1] * (1.0f - f) + points[i] * f;
}

// The same times UpdateCamera is asked for, spread over the path.
float TimeOf(int64_t call)
{
    return 0.05f + float(call % 689) * 0.01f;
}

void BM_SkiCamera2BezierBaseline(benchmark::State& state)
{
    CCutscene cutscene(true);
    FillPath(cutscene);
    const float speeds[5] = {0.0f, 0.5f, 2.0f, 4.5f, 8.0f};
    CVector3 sum(0.0f, 0.0f, 0.0f);
    int64_t call = 0;
    for (auto _ : state)
    {
        const float local = TimeOf(call++);
        const int32_t next = int32_t(std::ceil(local));
        const auto& a =
            static_cast<const CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[size_t(next - 1)]);
        const auto& b = static_cast<const CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[size_t(next)]);
        const float s = local - float(next - 1);
        const float r = 1.0f - s;
        const float fraction =
            (speeds[0] * r * r * r * r + 4.0f * speeds[1] * r * r * r * s + 6.0f * speeds[2] * r * r * s * s +
             4.0f * speeds[3] * r * s * s * s + speeds[4] * s * s * s * s) /
            speeds[4];
        sum = sum + PlainPointAtFraction(a.Frame.eye, a.PositionHandleAfter, b.PositionHandleBefore,
                                         b.Frame.eye, fraction);
        sum = sum + PlainPointAtFraction(a.Frame.target, a.TargetHandleAfter, b.TargetHandleBefore,
                                         b.Frame.target, fraction);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkiCamera2BezierBaseline)->Unit(benchmark::kMicrosecond);

void BM_SkiCamera2Bezier(benchmark::State& state)
{
    const SkiCamera::SimpleCameraSink savedSink = SkiCamera::GetSimpleCameraSink();
    SkiCamera::SetSimpleCameraSink(&SumSink);
    SkiCamera2 camera;
    {
        CCutscene cutscene(true);
        FillPath(cutscene);
        camera.SetCamera(camera.AddPathFromCutscene(cutscene), 100.0f);
    }
    const CVector3 jumper(10.0f, 5.0f, 3.0f);

    // The baseline's work once per call, timed in the same run for the ratio.
    CCutscene baselinePath(true);
    FillPath(baselinePath);
    constexpr int32_t kBaselineCalls = 2000;
    CVector3 baselineSum(0.0f, 0.0f, 0.0f);
    const Clock::time_point baselineStart = Clock::now();
    for (int32_t call = 0; call < kBaselineCalls; ++call)
    {
        const float local = TimeOf(call);
        const int32_t next = int32_t(std::ceil(local));
        const auto& a =
            static_cast<const CCutsceneActionCameraCtrl&>(*baselinePath.GetActions()[size_t(next - 1)]);
        const auto& b =
            static_cast<const CCutsceneActionCameraCtrl&>(*baselinePath.GetActions()[size_t(next)]);
        const float fraction = SkiCamera2::SpeedFraction(b.PositionSpeedIntegral, local - float(next - 1));
        baselineSum = baselineSum + PlainPointAtFraction(a.Frame.eye, a.PositionHandleAfter,
                                                         b.PositionHandleBefore, b.Frame.eye, fraction);
        baselineSum = baselineSum + PlainPointAtFraction(a.Frame.target, a.TargetHandleAfter,
                                                         b.TargetHandleBefore, b.Frame.target, fraction);
    }
    const double baselineSeconds = std::chrono::duration<double>(Clock::now() - baselineStart).count();
    benchmark::DoNotOptimize(baselineSum);

    int64_t call = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state)
        camera.UpdateCamera(100.0f + TimeOf(call++), jumper);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(gSinkSum);
    SkiCamera::SetSimpleCameraSink(savedSink);

    const double perCall = seconds / double(state.iterations());
    const double baselinePerCall = baselineSeconds / double(kBaselineCalls);
    state.counters["baseline_us"] = baselinePerCall * 1e6;
    state.counters["vs_baseline"] = perCall / baselinePerCall;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkiCamera2Bezier)->Unit(benchmark::kMicrosecond);
} // namespace
