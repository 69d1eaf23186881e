// Cost of the game clock's per-frame work: reading the game time and stepping the frame.
// Target: under 50 ns per frame.
#include "core/GlobalTimer.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_GameTimeFrame(benchmark::State& state)
{
    CGlobalTimer timer;
    for (auto _ : state)
    {
        const CGameTime now = timer.GetGameTime();
        benchmark::DoNotOptimize(timer.StepFrame(now));
    }
}
BENCHMARK(BM_GameTimeFrame);

} // namespace
