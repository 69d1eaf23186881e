// Cost of one loading-progress step inside the redraw throttle: the value is recomputed
// and the clock read, nothing is drawn. Target: under 100 ns per call.
#include "core/LoadingProgress.h"

#include "game/Game.h"

#include <benchmark/benchmark.h>

namespace
{

// Counts the draws, so the run can show that the throttle held.
class BenchGame : public CGame
{
public:
    void RenderLoadingScreen() override { ++draws; }
    int64_t draws = 0;
};

void BM_ProgressUpdate(benchmark::State& state)
{
    BenchGame game;
    CLoadingProgress progress(&game);
    progress.StartScheme(LoadingScheme::LOAD_SAVEGAME);
    progress.StartBlock(LoadingBlock::GAME_REINIT, 1000000);
    int32_t element = 0;
    for (auto _ : state)
    {
        // Wrap around so the value stays inside the block without a warning.
        element = element < 1000000 ? element + 1 : 0;
        progress.NextBlockElement(element);
        benchmark::DoNotOptimize(progress.GetProgress());
    }
    state.counters["draws"] = double(game.draws);
    progress.EndScheme();
}
BENCHMARK(BM_ProgressUpdate);

} // namespace
