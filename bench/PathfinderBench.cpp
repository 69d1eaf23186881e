// Pathfinder speed: search expansions per millisecond, how far a 5 ms slice overruns its
// deadline, a long path across two linked layers, and the reset after a full-limit search.
// Targets are fixed figures: at least 3,000 expansions/ms, under 0.3 ms past the deadline,
// under 20 ms for the long path, under 2,000 µs for the reset. The slices are measured
// beside baseline slices of plain work, which show how much the machine itself overruns.
#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "world/Pathfinder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using BenchClock = std::chrono::steady_clock;

CAIMapLayer* BenchLayer(CPathfinder& pathfinder, float originX, bool costly)
{
    CAIMapLayer* layer = pathfinder.AddLayer(256, 256, originX, 0.0f);
    gAIMapMinHeight = 0.0f;
    gAIMapMaxHeight = 100.0f;
    std::srand(7);
    for (int32_t r = 0; r < 256; ++r)
        for (int32_t c = 0; c < 256; ++c)
        {
            CAIMapTile* tile = layer->AddTile(c, r);
            if (costly && (std::rand() & 0x7FFF) < 3277)
                tile->Word |= AIMAP_TILE_EDGE;
        }
    layer->Bounds.Set(CVector3(originX, 0.0f, 0.0f), CVector3(originX + 1280.0f, 0.0f, 1282.5f));
    return layer;
}

void FinishOctree(CPathfinder& pathfinder)
{
    pathfinder.OctreeLayers.clear();
    for (int32_t i = 0; i < pathfinder.GetLayerCount(); ++i)
    {
        pathfinder.OctreeLayers.push_back(pathfinder.GetLayer(i));
        pathfinder.Bounds.Expand(pathfinder.GetLayer(i)->Bounds);
    }
    pathfinder.OctreeNodes.assign(1, CAIMapOctreeNode());
    pathfinder.OctreeNodes[0].Count = pathfinder.GetLayerCount();
}

int32_t RunSearch(CPathSearch& search)
{
    const int64_t far = INT64_MAX / 2;
    int32_t result = 3;
    while (result == 3)
        result = search.Step(far);
    return result;
}

void BM_PathSearchExpansions(benchmark::State& state)
{
    CPathfinder pathfinder;
    CAIMapLayer* layer = BenchLayer(pathfinder, 0.0f, true);
    FinishOctree(pathfinder);
    CPathSearch& search = pathfinder.GetSearch();
    int64_t expansions = 0;
    double milliseconds = 0.0;
    for (auto _ : state)
    {
        const auto begin = BenchClock::now();
        search.Start(layer->GetTilePosition(3, 3), layer->GetTilePosition(250, 240), 0, 0);
        benchmark::DoNotOptimize(RunSearch(search));
        const auto end = BenchClock::now();
        expansions += search.GetStats().removed;
        milliseconds += std::chrono::duration<double, std::milli>(end - begin).count();
        state.PauseTiming();
        search.Reset();
        state.ResumeTiming();
    }
    state.counters["expansions_per_ms"] = milliseconds > 0.0 ? static_cast<double>(expansions) / milliseconds : 0.0;
    state.counters["target_expansions_per_ms"] = 3000.0;
}
BENCHMARK(BM_PathSearchExpansions)->Unit(benchmark::kMillisecond);

void BM_SliceOverrun(benchmark::State& state)
{
    CPathfinder pathfinder;
    CAIMapLayer* layer = BenchLayer(pathfinder, 0.0f, true);
    // The goal is closed off, so every search runs to its node limit over many slices.
    layer->GetTile(250, 240)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    FinishOctree(pathfinder);
    CBaseCharacterObject character;
    const CVector3 from = layer->GetTilePosition(3, 3);
    character.renderMatrix.m[3][0] = from.x;
    character.renderMatrix.m[3][1] = from.y;
    character.renderMatrix.m[3][2] = from.z;
    character.PathTarget = layer->GetTilePosition(250, 240);
    character.PathRequestParam1 = PATHFLAG_EXACT;
    double worst = 0.0;
    int32_t over = 0;
    int32_t ends = 0;
    int32_t overAtEnd = 0;
    double baselineWorst = 0.0;
    int32_t baselineOver = 0;
    for (auto _ : state)
    {
        for (int32_t slice = 0; slice < 1000; ++slice)
        {
            if (!character.IsOnPathfinderQueue)
                pathfinder.RequestPath(&character);
            const int64_t began = CPathfinder::Now();
            pathfinder.ProcessRequests(5.0f);
            const int64_t ended = CPathfinder::Now();
            const bool searchEnded = !character.IsOnPathfinderQueue;
            const double past = static_cast<double>(ended - began) / gCounterFrequency * 1000.0 - 5.0;
            if (past > worst)
                worst = past;
            ends += searchEnded ? 1 : 0;
            if (past > 0.3)
            {
                ++over;
                overAtEnd += searchEnded ? 1 : 0;
            }
            // The baseline slice right after: plain work to the same budget, reading the
            // same clock at least every few microseconds, so what it overruns is the
            // machine's doing.
            const int64_t baselineBegan = CPathfinder::Now();
            const int64_t deadline = baselineBegan + static_cast<int64_t>(0.005 * gCounterFrequency);
            uint32_t work = 1;
            while (CPathfinder::Now() <= deadline)
                for (int32_t i = 0; i < 2000; ++i)
                    work = work * 1664525u + 1013904223u;
            benchmark::DoNotOptimize(work);
            const double baselinePast =
                static_cast<double>(CPathfinder::Now() - baselineBegan) / gCounterFrequency * 1000.0 - 5.0;
            baselineWorst = std::max(baselineWorst, baselinePast);
            baselineOver += baselinePast > 0.3 ? 1 : 0;
        }
    }
    pathfinder.CancelPathRequest(&character);
    state.counters["worst_ms_past_deadline"] = worst;
    // Slices past the target: a lone one is the shared machine taking the core away.
    state.counters["slices_over_target"] = over;
    // Of those, the slices in which a search ended (and its marks began to be cleared),
    // out of all such slices.
    state.counters["over_target_at_search_end"] = overAtEnd;
    state.counters["searches_ended"] = ends;
    state.counters["baseline_worst_ms_past_deadline"] = baselineWorst;
    state.counters["baseline_slices_over_target"] = baselineOver;
    state.counters["target_ms"] = 0.3;
}
BENCHMARK(BM_SliceOverrun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongPath(benchmark::State& state)
{
    CPathfinder pathfinder;
    CAIMapLayer* a = BenchLayer(pathfinder, 0.0f, false);
    CAIMapLayer* b = BenchLayer(pathfinder, 2000.0f, false);
    pathfinder.LayerGroupCount = 1;
    a->AddLayerLink(b, 0, 150, 128, 0, 128);
    a->AddBridge(a->GetTile(150, 128), b, 0, 128);
    FinishOctree(pathfinder);
    CPathSearch& search = pathfinder.GetSearch();
    std::vector<PathPoint> path;
    for (auto _ : state)
    {
        search.Start(a->GetTilePosition(0, 128), b->GetTilePosition(150, 128), 0, 0);
        benchmark::DoNotOptimize(RunSearch(search));
        search.BuildPath(path);
        search.Reset();
    }
    state.counters["path_points"] = static_cast<double>(path.size());
    state.counters["target_ms"] = 20.0;
}
BENCHMARK(BM_LongPath)->Unit(benchmark::kMillisecond);

void BM_SearchReset(benchmark::State& state)
{
    CPathfinder pathfinder;
    CAIMapLayer* layer = BenchLayer(pathfinder, 0.0f, true);
    layer->GetTile(250, 240)->ObstacleFlags |= AIMAP_TILE_FOOTPRINT;
    FinishOctree(pathfinder);
    CPathSearch& search = pathfinder.GetSearch();
    int32_t removed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        search.Start(layer->GetTilePosition(128, 128), layer->GetTilePosition(250, 240), PATHFLAG_EXACT, 0);
        RunSearch(search);
        removed = search.GetStats().removed;
        state.ResumeTiming();
        search.Reset();
    }
    state.counters["nodes_removed"] = removed;
    state.counters["target_us"] = 2000.0;
}
BENCHMARK(BM_SearchReset)->Unit(benchmark::kMicrosecond);
} // namespace
