// Locating the crawl on a pipe path, against its baseline in the same run:
// - BM_FindPathSegment: FindPathSegment of a crawling player character on a path of 1,000
//   points (a winding pipe), from a position in its middle. Target under 10 us per call
//   (counter ns_per_call) and at most twice a bare linear scan of the same points doing the
//   same horizontal projection and 3D distance (counter scan_ns_per_call, and "ratio").
#include "characters/BaseCharacterObject.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>

namespace pipesbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int kCallsPerPiece = 64;
constexpr int32_t kPathPoints = 1000;

// The index of the segment nearest to p by the same rule, on plain floats.
int32_t ScanSegments(const std::vector<CVector3>& path, const CVector3& p)
{
    int32_t best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    const size_t count = path.size();
    for (size_t i = 0; i + 1 < count; ++i)
    {
        const CVector3& a = path[i];
        const CVector3& b = path[i + 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float dz = b.z - a.z;
        const float length2 = dx * dx + dz * dz;
        float t = 0.0f;
        if (length2 > 0.0f)
        {
            t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / length2;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
        const float qx = a.x + dx * t - p.x;
        const float qy = a.y + dy * t - p.y;
        const float qz = a.z + dz * t - p.z;
        const float d = qx * qx + qy * qy + qz * qz;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    return best;
}

void BM_FindPathSegment(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    manager->CreateRootObject();
    {
        auto character = std::make_unique<CBaseCharacterObject>();
        CPipesController pipes(character.get());
        for (int32_t i = 0; i < kPathPoints; ++i)
        {
            const float s = float(i) * 2.0f;
            pipes.path.push_back(CVector3(s, 10.0f * std::sin(s * 0.01f), 20.0f * std::cos(s * 0.02f)));
        }
        const CVector3 at = pipes.path[kPathPoints / 2] + CVector3(0.5f, 0.0f, 0.0f);
        character->SetPosition(at);
        character->renderMatrix.m[3][0] = at.x;
        character->renderMatrix.m[3][1] = at.y;
        character->renderMatrix.m[3][2] = at.z;
        pipes.crawlDir = 1;

        double ours = 0;
        double scan = 0;
        int64_t agree = 0;
        for (auto _ : state)
        {
            int32_t found = 0;
            auto start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
            {
                pipes.currentSegment = found = pipes.FindPathSegment();
                pipes.atPathEnd = 0;
            }
            const double piece = SecondsSince(start);
            int32_t scanned = 0;
            start = BenchClock::now();
            for (int i = 0; i < kCallsPerPiece; ++i)
            {
                benchmark::DoNotOptimize(pipes.path.data());
                scanned = ScanSegments(pipes.path, at);
                benchmark::DoNotOptimize(scanned);
            }
            scan += SecondsSince(start);
            ours += piece;
            agree += found == scanned ? 1 : 0;
            state.SetIterationTime(piece);
        }
        const double calls = double(state.iterations()) * kCallsPerPiece;
        if (agree != int64_t(state.iterations()))
            state.SkipWithError("the crawl and the scan chose different segments");
        else if (ours > 0 && scan > 0)
        {
            state.counters["ns_per_call"] = ours * 1e9 / calls;
            state.counters["scan_ns_per_call"] = scan * 1e9 / calls;
            state.counters["ratio"] = ours / scan;
        }
    }
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_FindPathSegment)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace pipesbench
