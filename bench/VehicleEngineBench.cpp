// The vehicle engine's step with the automatic gearbox. Target: CVehicleEngine::Step followed
// by CVehicleDrive::AutomaticShift takes under 50 ns a step (counter ns_per_step). Baseline in
// the same run: the same inputs read and clamped into a running sum alone (counter
// vs_read_ns), which shows what the loop and its inputs cost by themselves.
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "mesh/VehicleTemplate.h"
#include "movement/VehicleDrive.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vehicleenginebench
{
using BenchClock = std::chrono::steady_clock;
constexpr int32_t kSteps = 4096;

struct StepInput
{
    int32_t wantedRpm;
    float throttle;
    float speed;
};

// A drive of four gears driven through accelerations, coasting and braking into reverse, so
// the gearbox shifts up, down, through neutral and into reverse during the steps.
std::vector<StepInput> MakeInputs()
{
    std::vector<StepInput> inputs(kSteps);
    for (int32_t i = 0; i < kSteps; ++i)
    {
        const int32_t phase = (i / 256) % 4;
        const float t = static_cast<float>(i % 256) / 256.0f;
        StepInput& input = inputs[i];
        input.throttle = phase == 0 ? 1.0f : phase == 1 ? 0.0f : phase == 2 ? -1.0f : 0.5f;
        input.wantedRpm = phase == 1 ? 900 : static_cast<int32_t>(1000.0f + 5500.0f * t);
        input.speed = phase == 2 ? -2.0f * t : 30.0f * t;
    }
    return inputs;
}

// The Globals group the step reads its length from, present for the run.
class BenchGlobals
{
public:
    BenchGlobals() : m_saved(gEngineGlobals.GlobalFeel)
    {
        m_globals.Time_Step = 0.01f;
        gEngineGlobals.GlobalFeel = &m_globals;
    }
    ~BenchGlobals() { gEngineGlobals.GlobalFeel = m_saved; }

private:
    CGlobalFeel m_globals;
    CGlobalFeel* m_saved;
};
} // namespace vehicleenginebench

static void BM_EngineStep(benchmark::State& state)
{
    using namespace vehicleenginebench;
    BenchGlobals globals;
    CVehicleTemplate vehicleTemplate(1, "Bench", "(null)");
    vehicleTemplate.SetDefaults();
    vehicleTemplate.Gears_number = 4;
    vehicleTemplate.Gear_1 = 3.0f;
    vehicleTemplate.Gear_2 = 2.0f;
    vehicleTemplate.Gear_3 = 1.5f;
    vehicleTemplate.Gear_4 = 1.0f;
    CVehicleDrive drive(vehicleTemplate);
    const std::vector<StepInput> inputs = MakeInputs();
    double stepSeconds = 0.0;
    double readSeconds = 0.0;
    int64_t gearSum = 0;
    for (auto _ : state)
    {
        const BenchClock::time_point begin = BenchClock::now();
        for (const StepInput& input : inputs)
        {
            drive.engine.Step(input.wantedRpm);
            drive.AutomaticShift(drive.engine, input.throttle, input.speed);
            gearSum += drive.currentGear;
        }
        const BenchClock::time_point middle = BenchClock::now();
        int64_t readSum = 0;
        for (const StepInput& input : inputs)
        {
            readSum +=
                std::clamp(input.wantedRpm, 1000, 6000) + static_cast<int64_t>(input.throttle > input.speed);
            benchmark::DoNotOptimize(readSum);
        }
        const BenchClock::time_point end = BenchClock::now();
        stepSeconds += std::chrono::duration<double>(middle - begin).count();
        readSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - begin).count());
    }
    benchmark::DoNotOptimize(gearSum);
    const double steps = static_cast<double>(state.iterations()) * kSteps;
    state.counters["ns_per_step"] = stepSeconds * 1e9 / steps;
    state.counters["vs_read_ns"] = readSeconds * 1e9 / steps;
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_EngineStep)->UseManualTime()->Unit(benchmark::kMicrosecond);
