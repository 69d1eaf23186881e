// Cost of sampling animation curves. Target: CAnimationCurve::Sample on 200-key blocks at
// random times under 100 ns per sample. Baseline in the same run: the same keys sampled by
// a linear key search and the double-precision Euler conversion of Quaternion.
#include "core/Quaternion.h"
#include "mesh/animation/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr int32_t kCurveBenchKeys = 200;
constexpr int32_t kCurveBenchTimes = 4096;

struct CurveBenchData
{
    CurveBenchData()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-180.0f, 180.0f);
        keys.resize(2 * kCurveBenchKeys);
        for (int32_t i = 0; i < 2 * kCurveBenchKeys; ++i)
            keys[i] = {static_cast<float>(i % kCurveBenchKeys) / 30.0f, value(random), value(random),
                       value(random)};
        curve.rotationKeyCount = kCurveBenchKeys;
        curve.positionKeyCount = kCurveBenchKeys;
        length = keys[kCurveBenchKeys - 1].time + 0.5f;
        std::uniform_real_distribution<float> time(-0.5f, length + 0.5f);
        for (float& t : times)
            t = time(random);
    }

    CAnimationCurve curve;
    std::vector<CAnimationKey> keys;
    float times[kCurveBenchTimes];
    float length = 0.0f;
};

// The straightforward form: the first key after the time by a linear walk.
void SampleLinear(const CAnimationKey* block, int32_t n, float t, float value[3])
{
    int32_t hi = 1;
    while (hi < n - 1 && block[hi].time < t)
        ++hi;
    const CAnimationKey& a = block[hi - 1];
    const CAnimationKey& b = block[hi];
    float f = (t - a.time) / (b.time - a.time);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    value[0] = (1 - f) * a.x + f * b.x;
    value[1] = (1 - f) * a.y + f * b.y;
    value[2] = (1 - f) * a.z + f * b.z;
}

// Arg 0: CAnimationCurve::Sample with wrap; 1: the baseline.
void BM_CurveSample(benchmark::State& state)
{
    const CurveBenchData data;
    const bool baseline = state.range(0) != 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const float t = data.times[i & (kCurveBenchTimes - 1)];
        if (baseline)
        {
            float angles[3];
            float position[3];
            SampleLinear(data.keys.data(), kCurveBenchKeys, t, angles);
            SampleLinear(data.keys.data() + kCurveBenchKeys, kCurveBenchKeys, t, position);
            Quaternion q;
            q.LoadEulerAngles(angles[0], angles[1], angles[2]);
            benchmark::DoNotOptimize(q);
            benchmark::DoNotOptimize(position);
        }
        else
        {
            CAnimTransform out;
            data.curve.Sample(out, t, data.keys.data(), true, data.length);
            benchmark::DoNotOptimize(out);
        }
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(baseline ? "linear search, double Euler" : "Sample");
}
BENCHMARK(BM_CurveSample)->Arg(0)->Arg(1);

} // namespace
