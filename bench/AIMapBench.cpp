// The AI map's file and its commonest query. Targets: BM_AIMapRoundTrip writes a map of 200
// layers and 20,000 tiles into memory and reads it back in under 20 ms (counter
// ms_per_round_trip; the same bytes copied into one fresh block per layer array, counter
// vs_copy); BM_PositionToTile answers a world point's tile on a 200 x 200 layer in under
// 50 ns (counter ns_per_query; reading the same points alone, counter vs_read).
#include "world/AIMap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace aimapbench
{
using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point begin)
{
    return std::chrono::duration<double>(BenchClock::now() - begin).count();
}

// 200 layers of 10 x 10 tiles in a row along x, each with a wall-block run, extras with wall
// directions, a bridge and a link to the next layer, and an octree of one node over all.
void FillMap(CAIMap& map)
{
    constexpr int32_t kLayers = 200;
    map.Clear();
    map.Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(kLayers * 50.0f, 100.0f, 55.0f));
    gAIMapMinHeight = 0.0f;
    gAIMapMaxHeight = 100.0f;
    map.LayerGroupCount = 1;
    map.WallPathStates.assign(64, 0);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> height(0.0f, 100.0f);
    for (int32_t l = 0; l < kLayers; ++l)
    {
        CAIMapLayer* layer = map.AddLayer(10, 10, static_cast<float>(l) * 50.0f, 0.0f);
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t c = 0; c < 10; ++c)
            {
                CAIMapTile* tile = layer->AddTile(c, r);
                tile->SetHeight(height(random));
                tile->Distance = static_cast<uint8_t>(c + r);
                if ((c + r) % 7 == 0)
                    layer->EnsureExtra(tile).SetWallDirection(static_cast<uint8_t>(1 + (c * 13 + r) % 255));
            }
        layer->SetWallBlocks(layer->GetTile(5, 5), {{0, l % 64}, {3, (l + 1) % 64}});
        layer->FitBounds();
        map.OctreeLayers.push_back(layer);
    }
    for (int32_t l = 0; l + 1 < kLayers; ++l)
    {
        CAIMapLayer* layer = map.GetLayer(l);
        layer->AddBridge(layer->GetTile(9, 5), map.GetLayer(l + 1), 0, 5);
        layer->AddLayerLink(map.GetLayer(l + 1), 0, 9, 5, 0, 5);
    }
    map.OctreeNodes.assign(1, CAIMapOctreeNode());
    map.OctreeNodes[0].Count = kLayers;
}
} // namespace aimapbench

static void BM_AIMapRoundTrip(benchmark::State& state)
{
    using namespace aimapbench;
    CAIMap source;
    FillMap(source);
    CAIMap loaded;
    std::vector<uint8_t> bytes;
    double roundSeconds = 0.0;
    double copySeconds = 0.0;
    int64_t rounds = 0;
    size_t sink = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        bytes.clear();
        source.Write(bytes);
        loaded.Read(bytes.data(), bytes.size());
        roundSeconds += SecondsSince(begin);
        sink += static_cast<size_t>(loaded.GetLayerCount());
        // The baseline: the same bytes copied twice (out and back in), the way in into one
        // fresh block per array a layer holds.
        begin = BenchClock::now();
        std::vector<uint8_t> out(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        std::vector<std::unique_ptr<uint8_t[]>> blocks;
        const size_t piece = out.size() / 1200;
        blocks.reserve(1200);
        for (size_t at = 0; at + piece <= out.size(); at += piece)
        {
            blocks.push_back(std::make_unique<uint8_t[]>(piece));
            std::memcpy(blocks.back().get(), out.data() + at, piece);
        }
        sink += blocks.size();
        copySeconds += SecondsSince(begin);
        ++rounds;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ms_per_round_trip"] = roundSeconds * 1e3 / static_cast<double>(rounds);
    state.counters["vs_copy"] = roundSeconds / copySeconds;
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["tiles"] = 20000;
}
BENCHMARK(BM_AIMapRoundTrip)->Unit(benchmark::kMillisecond);

static void BM_PositionToTile(benchmark::State& state)
{
    using namespace aimapbench;
    CAIMap map;
    CAIMapLayer* layer = map.AddLayer(200, 200, -500.0f, -500.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-500.0f, 500.0f);
    std::vector<CVector3> points(4096);
    for (CVector3& p : points)
        p = CVector3(place(random), 0.0f, place(random));
    double querySeconds = 0.0;
    double readSeconds = 0.0;
    int64_t queries = 0;
    int64_t sink = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        for (const CVector3& p : points)
        {
            int32_t column = 0;
            int32_t row = 0;
            layer->PositionToTile(p, column, row);
            sink += column + row;
        }
        querySeconds += SecondsSince(begin);
        // The baseline reads the same points and sums their coordinates.
        begin = BenchClock::now();
        float sum = 0.0f;
        for (const CVector3& p : points)
            sum += p.x + p.z;
        benchmark::DoNotOptimize(sum);
        readSeconds += SecondsSince(begin);
        queries += static_cast<int64_t>(points.size());
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_query"] = querySeconds * 1e9 / static_cast<double>(queries);
    state.counters["vs_read"] = querySeconds / readSeconds;
}
BENCHMARK(BM_PositionToTile)->Unit(benchmark::kMicrosecond);
