// Sectors and portals.
// - BM_CompileSectors: 200 sector boxes on a 10 x 20 grid of touching rooms chained with
//   LinkSectors (every new box against every sector before it); target under 20 ms
//   (counter "ms_per_compile"), beside the same pairwise loop doing only the overlap test
//   (counter "vs_overlap_only").
// - BM_CollectVisible: a 5 x 10 level of rooms, each with 8 objects, the camera in a
//   central room; target under 1 ms per frame (counter "us_per_frame", sector visits as
//   "visits"), beside adding every room's objects to the visible list directly (counter
//   "vs_flat_collect").
// - BM_SectorAddObject: one object moved back and forth across a chain of 50 sectors and
//   refiled over the chain; target under 3 us (counter "us_per_move"), beside the 50 box
//   tests alone (counter "vs_box_tests").
#include "BenchSupport.h"
#include "render/FrameTextureStats.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/Sector.h"
#include "world/TestBoxObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace sectorbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

class RoomBox : public CTestBoxObject
{
public:
    void GetGlobalBoundingBox(CBoundingBox& box) override { box = bounds; }
    CBoundingBox bounds;
};

class Thing : public CBaseObject
{
public:
    void GetGlobalBB(CBoundingBox& box) override { box = bounds; }
    void GetMyBoundingBox(CBoundingBox& box) override { box = bounds; }
    bool IsVisibleInFrustum(const CFrustum*, int32_t, int32_t) override { return true; }
    CBoundingBox bounds;
};

class Eye : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return at; }
    CVector3 at;
};

// A manager with a grid of rooms (size 10 x 10 x 10, touching) and their sectors.
struct RoomLevel
{
    RoomLevel(int columns, int rows, int objectsPerRoom, bool lists)
        : savedManager(gObjectManager), savedCamera(gViewCamera)
    {
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        gViewCamera = &eye;
        for (int x = 0; x < columns; ++x)
        {
            for (int z = 0; z < rows; ++z)
            {
                auto* box = new RoomBox();
                box->bounds = CBoundingBox(CVector3(x * 10.0f, 0, z * 10.0f),
                                           CVector3(x * 10.0f + 10, 10, z * 10.0f + 10));
                manager->GetScene()->AddChild(box);
                boxes.push_back(box);
                for (int i = 0; i < objectsPerRoom; ++i)
                {
                    auto* thing = new Thing();
                    const float at = 1.0f + i;
                    thing->bounds = CBoundingBox(CVector3(x * 10.0f + at, 1, z * 10.0f + at),
                                                 CVector3(x * 10.0f + at + 0.5f, 2, z * 10.0f + at + 0.5f));
                    manager->GetScene()->AddChild(thing);
                    thing->renderMatrix = Matrix::IDENTITY;
                    things.push_back(thing);
                }
            }
        }
        if (lists)
            Compile(true);
    }
    ~RoomLevel()
    {
        head.reset();
        manager.reset();
        gObjectManager = savedManager;
        gViewCamera = savedCamera;
    }
    void Compile(bool lists)
    {
        head.reset();
        for (RoomBox* box : boxes)
        {
            auto sector = std::make_unique<CSector>(box, lists);
            if (!head)
                head = std::move(sector);
            else
                CSector::LinkSectors(head.get(), std::move(sector));
        }
    }

    CObjectManager* savedManager;
    CViewCamera* savedCamera;
    Eye eye;
    std::unique_ptr<CObjectManager> manager;
    std::vector<RoomBox*> boxes;
    std::vector<Thing*> things;
    std::unique_ptr<CSector> head;
};

bool Overlap(const CBoundingBox& a, const CBoundingBox& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}
} // namespace sectorbench

using namespace sectorbench;

void BM_CompileSectors(benchmark::State& state)
{
    RoomLevel level(10, 20, 0, false);
    double ours = 0;
    double baseline = 0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        level.Compile(false);
        ours += SecondsSince(start);
        start = BenchClock::now();
        int overlaps = 0;
        for (size_t i = 0; i < level.boxes.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                overlaps += Overlap(level.boxes[i]->bounds, level.boxes[j]->bounds) ? 1 : 0;
        benchmark::DoNotOptimize(overlaps);
        baseline += SecondsSince(start);
        ++runs;
    }
    state.counters["ms_per_compile"] = ours * 1e3 / double(runs);
    state.counters["vs_overlap_only"] = ours / baseline;
}
BENCHMARK(BM_CompileSectors)->Unit(benchmark::kMillisecond);

void BM_CollectVisible(benchmark::State& state)
{
    RoomLevel level(5, 10, 8, true);
    level.eye.at = CVector3(25, 5, 55);
    CSector* start = CSector::FindSectorAt(level.head.get(), level.eye.at);
    if (!start)
    {
        state.SkipWithError("no sector under the camera");
        return;
    }
    CDynArray<CTerrainTile*> tiles;
    double ours = 0;
    double baseline = 0;
    int64_t frames = 0;
    int64_t visits = 0;
    for (auto _ : state)
    {
        gFrameTextureStats.BeginFrame();
        auto begin = BenchClock::now();
        level.manager->ClearVisibleList();
        tiles.RemoveAll();
        CSector::CollectVisible(start, 11, 0, tiles);
        ours += SecondsSince(begin);
        visits += CSector::GetLastVisitCount();
        begin = BenchClock::now();
        level.manager->ClearVisibleList();
        for (CSector* s = level.head.get(); s; s = s->GetNext())
            for (CBaseObject* object : s->GetObjects())
                if (!object->IsOnVisibleList)
                    level.manager->AddToVisibleList(object);
        baseline += SecondsSince(begin);
        ++frames;
    }
    level.manager->ClearVisibleList();
    state.counters["us_per_frame"] = ours * 1e6 / double(frames);
    state.counters["visits"] = double(visits) / double(frames);
    state.counters["vs_flat_collect"] = ours / baseline;
}
BENCHMARK(BM_CollectVisible)->Unit(benchmark::kMicrosecond);

void BM_SectorAddObject(benchmark::State& state)
{
    RoomLevel level(50, 1, 0, true);
    auto* mover = new Thing();
    level.manager->GetScene()->AddChild(mover);
    const CBoundingBox places[2] = {CBoundingBox(CVector3(101, 1, 1), CVector3(102, 2, 2)),
                                    CBoundingBox(CVector3(301, 1, 1), CVector3(302, 2, 2))};
    std::vector<CBoundingBox> extended;
    for (CSector* s = level.head.get(); s; s = s->GetNext())
        extended.push_back(s->ExtendedBox);
    constexpr int kMoves = 1000;
    double ours = 0;
    double baseline = 0;
    int64_t moves = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        for (int i = 0; i < kMoves; ++i)
        {
            mover->bounds = places[i & 1];
            level.head->AddObject(mover, true);
        }
        ours += SecondsSince(begin);
        begin = BenchClock::now();
        int inside = 0;
        for (int i = 0; i < kMoves; ++i)
        {
            mover->bounds = places[i & 1];
            benchmark::DoNotOptimize(mover->bounds);
            for (const CBoundingBox& box : extended)
                inside += Overlap(box, mover->bounds) ? 1 : 0;
        }
        benchmark::DoNotOptimize(inside);
        baseline += SecondsSince(begin);
        moves += kMoves;
    }
    state.counters["us_per_move"] = ours * 1e6 / double(moves);
    state.counters["vs_box_tests"] = ours / baseline;
}
BENCHMARK(BM_SectorAddObject);
