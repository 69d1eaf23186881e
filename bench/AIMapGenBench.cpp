// AI map generation: the overlap search between generation shapes and the cutting of a shape
// layer into tiles. Targets: BM_FindShapeOverlaps finds the overlaps among 10,000 shapes at
// least 20 times faster than testing every pair of the same shapes in the same run (counter
// speedup_vs_all_pairs); BM_BuildTiles cuts box-top quads into tiles, nine samples a cell at
// most, at 100,000 tiles a second or more (counter tiles_per_second; the same cells answered
// by asking only the quad known to lie under each centre, counter vs_direct).
#include "platform/CrtRandom.h"
#include "tools/AIMapGenOverlaps.h"
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace aimapgenbench
{
using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point begin)
{
    return std::chrono::duration<double>(BenchClock::now() - begin).count();
}

float Draw(platform::CrtRandom& random, float span)
{
    return static_cast<float>(random.Next()) / static_cast<float>(platform::kCrtRandMax) * span;
}

// 10,000 walkable surfaces as a scene has them: floors, steps and crates of 1 to 8 units over
// 600 x 600 units, most near the ground, some on four upper storeys, many touching.
void MakeSceneShapes(std::vector<std::unique_ptr<CAIMapGenShape>>& shapes, platform::CrtRandom& random)
{
    shapes.clear();
    for (int32_t i = 0; i < 10000; ++i)
    {
        const float x = Draw(random, 600.0f);
        const float z = Draw(random, 600.0f);
        const float storey = random.Next() % 4 == 0 ? static_cast<float>(1 + random.Next() % 4) * 6.0f : 0.0f;
        const float y = storey + Draw(random, 1.0f);
        const float w = 1.0f + Draw(random, 7.0f);
        const float d = 1.0f + Draw(random, 7.0f);
        shapes.push_back(std::make_unique<CAIMapGenQuadShape>(AIMAP_WALKABLE_FLAT, CVector3(x, y, z),
                                                              CVector3(x, y, z + d), CVector3(x + w, y, z + d),
                                                              CVector3(x + w, y, z), nullptr, random));
    }
}

// Every pair tested on its widened boxes, recorded the same way.
void AllPairsOverlaps(const std::vector<CAIMapGenShape*>& shapes)
{
    for (CAIMapGenShape* shape : shapes)
        shape->Visited = 0;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const CBoundingBox& a = shapes[i]->Bounds;
        for (size_t j = i + 1; j < shapes.size(); ++j)
        {
            const CBoundingBox& b = shapes[j]->Bounds;
            if (a.min.x - 0.2f <= b.max.x + 0.2f && b.min.x - 0.2f <= a.max.x + 0.2f &&
                a.min.y - 0.2f <= b.max.y + 0.2f && b.min.y - 0.2f <= a.max.y + 0.2f &&
                a.min.z - 0.2f <= b.max.z + 0.2f && b.min.z - 0.2f <= a.max.z + 0.2f)
            {
                shapes[i]->AddOverlap(shapes[j]);
                shapes[j]->AddOverlap(shapes[i]);
            }
        }
    }
}
} // namespace aimapgenbench

static void BM_FindShapeOverlaps(benchmark::State& state)
{
    using namespace aimapgenbench;
    platform::CrtRandom random(17);
    std::vector<std::unique_ptr<CAIMapGenShape>> owned;
    MakeSceneShapes(owned, random);
    std::vector<CAIMapGenShape*> shapes;
    for (const auto& shape : owned)
        shapes.push_back(shape.get());
    auto forget = [&]
    {
        for (CAIMapGenShape* shape : shapes)
            shape->Overlaps.clear();
    };
    // One search first, so that both sides find the overlap lists already grown.
    FindAIMapShapeOverlaps(shapes);
    constexpr int32_t kSearchesPerRun = 5;
    double searchSeconds = 0.0;
    double allPairsSeconds = 0.0;
    size_t searchFound = 0;
    size_t allPairsFound = 0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        // The search is short beside the pair test: it runs a few times per pair test.
        for (int32_t k = 0; k < kSearchesPerRun; ++k)
        {
            forget();
            const auto begin = BenchClock::now();
            FindAIMapShapeOverlaps(shapes);
            searchSeconds += SecondsSince(begin) / kSearchesPerRun;
        }
        for (CAIMapGenShape* shape : shapes)
            searchFound += shape->Overlaps.size();

        forget();
        const auto begin = BenchClock::now();
        AllPairsOverlaps(shapes);
        allPairsSeconds += SecondsSince(begin);
        for (CAIMapGenShape* shape : shapes)
            allPairsFound += shape->Overlaps.size();
        ++runs;
    }
    if (searchFound != allPairsFound)
        state.SkipWithError("the search and the pair test disagree");
    state.counters["ms_per_search"] = searchSeconds * 1e3 / static_cast<double>(runs);
    state.counters["ms_all_pairs"] = allPairsSeconds * 1e3 / static_cast<double>(runs);
    state.counters["speedup_vs_all_pairs"] = allPairsSeconds / searchSeconds;
    state.counters["overlaps_per_shape"] =
        static_cast<double>(searchFound) / static_cast<double>(runs) / static_cast<double>(shapes.size());
}
BENCHMARK(BM_FindShapeOverlaps)->Unit(benchmark::kMillisecond);

static void BM_BuildTiles(benchmark::State& state)
{
    using namespace aimapgenbench;
    const float savedMin = gAIMapMinHeight;
    const float savedMax = gAIMapMaxHeight;
    gAIMapMinHeight = -30.0f;
    gAIMapMaxHeight = 40.0f;
    // A yard of 60 x 60 box tops, 5 units each, at slightly different heights, with a gap of
    // one quad in every seventh so that some cells try all nine samples.
    constexpr int32_t kSide = 60;
    platform::CrtRandom random(23);
    CAIMapLayer layer;
    std::vector<const CAIMapGenShape*> under(kSide * kSide, nullptr);
    for (int32_t j = 0; j < kSide; ++j)
        for (int32_t i = 0; i < kSide; ++i)
        {
            if ((i * kSide + j) % 7 == 3)
                continue;
            const float x = static_cast<float>(i) * 5.0f;
            const float z = static_cast<float>(j) * 5.0f;
            const float y = Draw(random, 0.5f);
            auto quad = std::make_unique<CAIMapGenQuadShape>(
                AIMAP_WALKABLE_FLAT, CVector3(x, y, z), CVector3(x, y, z + 5.0f), CVector3(x + 5.0f, y, z + 5.0f),
                CVector3(x + 5.0f, y, z), nullptr, random);
            under[static_cast<size_t>(j * kSide + i)] = quad.get();
            layer.AddShape(std::move(quad));
        }

    double buildSeconds = 0.0;
    double directSeconds = 0.0;
    int64_t tiles = 0;
    int64_t directTiles = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        tiles += layer.BuildTiles();
        buildSeconds += SecondsSince(begin);

        // The baseline: each cell's centre asked of the one quad beneath it, if any.
        begin = BenchClock::now();
        for (int32_t r = 0; r < layer.Rows; ++r)
            for (int32_t c = 0; c < layer.Columns; ++c)
            {
                const float x = static_cast<float>(c) * 5.0f + 2.5f + layer.OriginX;
                const float z = static_cast<float>(r) * 5.0f + 2.5f * static_cast<float>(c & 1) + layer.OriginZ;
                const int32_t i = static_cast<int32_t>(x / 5.0f);
                const int32_t j = static_cast<int32_t>(z / 5.0f);
                if (i < 0 || j < 0 || i >= kSide || j >= kSide || under[static_cast<size_t>(j * kSide + i)] == nullptr)
                    continue;
                float height = layer.Bounds.min.y;
                CBaseObject* source = nullptr;
                under[static_cast<size_t>(j * kSide + i)]->GetHeight(CVector3(x, layer.Bounds.max.y, z), height,
                                                                     source);
                directTiles += height > layer.Bounds.min.y;
            }
        directSeconds += SecondsSince(begin);
    }
    benchmark::DoNotOptimize(directTiles);
    state.counters["tiles_per_second"] = static_cast<double>(tiles) / buildSeconds;
    state.counters["vs_direct"] = buildSeconds / directSeconds;
    state.counters["tiles"] = static_cast<double>(layer.GetTileCount());
    gAIMapMinHeight = savedMin;
    gAIMapMaxHeight = savedMax;
}
BENCHMARK(BM_BuildTiles)->Unit(benchmark::kMillisecond);
