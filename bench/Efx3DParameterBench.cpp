// Visualisation parameters evaluated at random play times, against plain work in the same run:
// - BM_EvaluateParameters: 100 keyed float parameters of 16 keys each, half linear and half
//   cubic, each evaluated at its own random play time per pass; target under 60 ns per
//   parameter (counter "s_per_parameter").
// - BM_EvaluateParametersBaseline: the same keys in plain arrays, the key found by the same
//   walk and the value blended linearly between its neighbours, at the same times.
#include "core/GameTime.h"
#include "effects/Efx3DParameter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace efx3dparameterbench
{
constexpr int32_t kParameters = 100;
constexpr int32_t kKeys = 16;
// Play times drawn per pass, cycled through.
constexpr int32_t kTimes = 4096;

struct PlainKey
{
    float value;
    float time;
};

// The keys of parameter p: one every half second from 0, values from a fixed sequence.
float KeyValue(int32_t p, int32_t k)
{
    return float((p * 37 + k * 11) % 23) - 11.0f;
}

std::vector<CGameTime> RandomTimes()
{
    std::srand(67);
    std::vector<CGameTime> times;
    times.reserve(kTimes);
    for (int32_t i = 0; i < kTimes; ++i)
        times.push_back(CGameTime(double(std::rand() % 8000) / 1000.0));
    return times;
}

void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kParameters);
    state.counters["s_per_parameter"] = benchmark::Counter(
        double(state.iterations()) * kParameters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace efx3dparameterbench

static void BM_EvaluateParameters(benchmark::State& state)
{
    using namespace efx3dparameterbench;
    std::vector<std::unique_ptr<CEfx3DFloatParameter>> parameters;
    for (int32_t p = 0; p < kParameters; ++p)
    {
        auto parameter = std::make_unique<CEfx3DFloatParameter>();
        parameter->Controller = EFX3D_CONTROLLER_KEYED;
        parameter->Interpolation = p % 2 == 0 ? EFX3D_INTERPOLATION_LINEAR : EFX3D_INTERPOLATION_CUBIC;
        for (int32_t k = 0; k < kKeys; ++k)
            parameter->AddKey(0, 0.5f * float(k), KeyValue(p, k));
        parameters.push_back(std::move(parameter));
    }
    const std::vector<CGameTime> times = RandomTimes();
    size_t next = 0;
    for (auto _ : state)
    {
        for (const std::unique_ptr<CEfx3DFloatParameter>& parameter : parameters)
        {
            parameter->Evaluate(times[next]);
            next = (next + 1) % times.size();
            benchmark::DoNotOptimize(parameter->Current);
        }
    }
    SetCounters(state);
}
BENCHMARK(BM_EvaluateParameters)->Unit(benchmark::kMicrosecond);

static void BM_EvaluateParametersBaseline(benchmark::State& state)
{
    using namespace efx3dparameterbench;
    std::vector<std::vector<PlainKey>> keys(kParameters);
    for (int32_t p = 0; p < kParameters; ++p)
        for (int32_t k = 0; k < kKeys; ++k)
            keys[size_t(p)].push_back({KeyValue(p, k), 0.5f * float(k)});
    std::vector<float> values(kParameters);
    const std::vector<CGameTime> times = RandomTimes();
    size_t next = 0;
    for (auto _ : state)
    {
        for (int32_t p = 0; p < kParameters; ++p)
        {
            const float t = float(double(times[next].GetTicks()) / gCounterFrequency);
            next = (next + 1) % times.size();
            const std::vector<PlainKey>& array = keys[size_t(p)];
            float value = array.back().value;
            for (size_t i = 0; i < array.size(); ++i)
            {
                if (array[i].time < t)
                    continue;
                if (i == 0 || array[i].time == t)
                {
                    value = array[i].value;
                    break;
                }
                const PlainKey& a = array[i - 1];
                const float s = (t - a.time) / (array[i].time - a.time);
                value = a.value + s * (array[i].value - a.value);
                break;
            }
            values[size_t(p)] = value;
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_EvaluateParametersBaseline)->Unit(benchmark::kMicrosecond);
