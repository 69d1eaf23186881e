// Cost of the static-model optimiser over a free-space map of 20,000 unit box bodies in a
// loose grid: rows of four touching cubes, one unit apart from the next row and column, so
// every pass has work (neighbours, layers of four, pairs, merges) and 5,000 compounds come
// out.
// - BM_OptimizeBoxes: the whole CFsmOptimizer::Optimize, log lines included; target under
//   500 ms a run (counter ms_per_optimize). Baseline in the same run: the plain neighbour
//   search that the sort-and-sweep replaces, every pair of the same 20,000 widened boxes
//   tested on x and z (counter vs_all_pairs = optimise time / all-pairs time). The map is
//   filled afresh, untimed, before each run.
#include "BenchSupport.h"
#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "tools/FsmOptimizer.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace fsmoptimizerbench
{

using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int32_t kBoxes = 20000;
constexpr int32_t kRowLength = 4;
constexpr int32_t kRowsPerLine = 40;

// The centre of the i-th cube: rows of four along x, a gap of one unit after each row and
// between the lines of rows along z.
CVector3 CubeCentre(int32_t i)
{
    const int32_t inRow = i % kRowLength;
    const int32_t row = (i / kRowLength) % kRowsPerLine;
    const int32_t line = i / (kRowLength * kRowsPerLine);
    return CVector3(static_cast<float>(row * (kRowLength + 1) + inRow), 0.5f, static_cast<float>(line * 2));
}

void FillMap(CFreeSpaceMap& map)
{
    map.Clear();
    auto shape = std::make_unique<CBoundsShape>();
    shape->id = 1;
    shape->SetBounds(CBoundingBox(CVector3(-0.5f, -0.5f, -0.5f), CVector3(0.5f, 0.5f, 0.5f)));
    CCollisionShape* cube = map.AddShape(std::move(shape));
    for (int32_t i = 0; i < kBoxes; ++i)
    {
        auto body = std::make_unique<CBoxCollisionBody>();
        body->SetShape(cube);
        const CVector3 centre = CubeCentre(i);
        body->SetTransform(LoadTranslation(centre.x, centre.y, centre.z));
        map.AddBody(std::move(body));
    }
}

// Every pair of the boxes widened by 0.1 whose x and z extents overlap.
int64_t CountNeighboursAllPairs(const std::vector<CBoundingBox>& boxes)
{
    int64_t pairs = 0;
    const size_t count = boxes.size();
    for (size_t i = 0; i < count; ++i)
    {
        const CBoundingBox& a = boxes[i];
        for (size_t j = i + 1; j < count; ++j)
        {
            const CBoundingBox& b = boxes[j];
            if (a.min.x - 0.1f <= b.max.x + 0.1f && b.min.x - 0.1f <= a.max.x + 0.1f &&
                a.min.z - 0.1f <= b.max.z + 0.1f && b.min.z - 0.1f <= a.max.z + 0.1f)
                ++pairs;
        }
    }
    return pairs;
}

void BM_OptimizeBoxes(benchmark::State& state)
{
    CFreeSpaceMap map;
    double optimiseSeconds = 0.0;
    double allPairsSeconds = 0.0;
    int64_t runs = 0;
    int64_t sink = 0;
    for (auto _ : state)
    {
        FillMap(map);
        std::vector<CBoundingBox> boxes;
        boxes.reserve(kBoxes);
        for (int32_t i = 0; i < map.GetBodyCount(); ++i)
            boxes.push_back(map.GetBody(i)->worldBox);

        auto begin = BenchClock::now();
        CFsmOptimizer optimizer;
        optimizer.Optimize(map);
        const double optimised = SecondsSince(begin);
        optimiseSeconds += optimised;
        sink += map.GetBodyCount();

        begin = BenchClock::now();
        sink += CountNeighboursAllPairs(boxes);
        allPairsSeconds += SecondsSince(begin);
        ++runs;
        // The reported time is the optimisation's alone.
        state.SetIterationTime(optimised);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ms_per_optimize"] = optimiseSeconds * 1e3 / static_cast<double>(runs);
    state.counters["vs_all_pairs"] = optimiseSeconds / allPairsSeconds;
    state.counters["bodies_after"] = static_cast<double>(map.GetBodyCount());
}
BENCHMARK(BM_OptimizeBoxes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace fsmoptimizerbench
