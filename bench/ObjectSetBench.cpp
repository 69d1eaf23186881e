// Object sets.
// - BM_SetOps: adds and removes of objects in 1,000 sets over 10,000 objects; target under
//   2 us an operation (counter "us_per_op"), beside the same adds and removes on plain
//   sorted vectors of pointers without membership records (counter "vs_sorted_vectors").
// - BM_SharingIteration: the walk over every object sharing a set with one object that is
//   in 20 sets of 500 members, started through CObjectSetIterator and run to its end;
//   target under 200 us (counter "us_per_walk"), beside sorting and deduplicating the same
//   members in one vector (counter "vs_sort_unique").
#include "BenchSupport.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetIterator.h"
#include "scene/ObjectSetManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace objectsetbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// A scene with no objects of its own; the objects here are not linked into it.
struct SetScene
{
    SetScene() : saved(gObjectManager) { manager = std::make_unique<CObjectManager>(); }
    ~SetScene()
    {
        objects.clear();
        manager.reset();
        gObjectManager = saved;
    }
    CObjectManager* saved;
    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<CBaseObject>> objects;
};
} // namespace objectsetbench

using namespace objectsetbench;

void BM_SetOps(benchmark::State& state)
{
    constexpr int kSets = 1000;
    constexpr int kObjects = 10000;
    constexpr int kOps = 20000;
    SetScene scene;
    CObjectSetManager& sets = *scene.manager->objectSetManager;
    std::vector<CObjectSet*> all;
    for (int i = 0; i < kSets; ++i)
    {
        CObjectSet* set = sets.CreateSet(("set" + std::to_string(i)).c_str());
        all.push_back(set);
    }
    for (int i = 0; i < kObjects; ++i)
        scene.objects.emplace_back(new CBaseObject());
    // Every set keeps one member for good, so removals never delete a set.
    for (int i = 0; i < kSets; ++i)
        sets.AddObjectToSet(all[i], scene.objects[i].get(), true);
    std::mt19937 random(7);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < kOps / 2; ++i)
        pairs.emplace_back(static_cast<int>(random() % kSets),
                           kSets + static_cast<int>(random() % (kObjects - kSets)));

    double ours = 0;
    double plain = 0;
    int64_t operations = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (const auto& [set, object] : pairs)
            sets.AddObjectToSet(all[set], scene.objects[object].get(), true);
        for (const auto& [set, object] : pairs)
            sets.RemoveObjectFromSet(all[set], scene.objects[object].get(), true);
        ours += SecondsSince(start);

        std::vector<std::vector<CBaseObject*>> members(kSets);
        std::vector<std::vector<int>> setsOf(kObjects);
        start = BenchClock::now();
        for (const auto& [set, object] : pairs)
        {
            CBaseObject* pointer = scene.objects[object].get();
            auto& list = members[set];
            auto at = std::lower_bound(list.begin(), list.end(), pointer);
            if (at == list.end() || *at != pointer)
            {
                list.insert(at, pointer);
                auto& of = setsOf[object];
                of.insert(std::lower_bound(of.begin(), of.end(), set), set);
            }
        }
        for (const auto& [set, object] : pairs)
        {
            CBaseObject* pointer = scene.objects[object].get();
            auto& list = members[set];
            auto at = std::lower_bound(list.begin(), list.end(), pointer);
            if (at != list.end() && *at == pointer)
            {
                list.erase(at);
                auto& of = setsOf[object];
                of.erase(std::lower_bound(of.begin(), of.end(), set));
            }
        }
        plain += SecondsSince(start);
        benchmark::DoNotOptimize(members.data());
        operations += kOps;
    }
    state.counters["us_per_op"] = ours / static_cast<double>(operations) * 1e6;
    state.counters["vs_sorted_vectors"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_SetOps)->Unit(benchmark::kMillisecond);

void BM_SharingIteration(benchmark::State& state)
{
    constexpr int kSets = 20;
    constexpr int kMembers = 500;
    SetScene scene;
    CObjectSetManager& sets = *scene.manager->objectSetManager;
    auto* center = new CBaseObject();
    scene.objects.emplace_back(center);
    std::mt19937 random(11);
    std::vector<CBaseObject*> pool;
    for (int i = 0; i < kSets * kMembers / 2; ++i)
    {
        scene.objects.emplace_back(new CBaseObject());
        pool.push_back(scene.objects.back().get());
    }
    // Half of each set's members are shared with other sets.
    std::vector<CBaseObject*> flat;
    for (int s = 0; s < kSets; ++s)
    {
        CObjectSet* set = sets.CreateSet(("shared" + std::to_string(s)).c_str());
        sets.AddObjectToSet(set, center, true);
        while (set->GetMemberCount() < kMembers)
        {
            CBaseObject* member = pool[random() % pool.size()];
            sets.AddObjectToSet(set, member, true);
        }
        for (int i = 0; i < set->GetMemberCount(); ++i)
            flat.push_back(set->GetMember(i));
    }

    double ours = 0;
    double plain = 0;
    int64_t walks = 0;
    int64_t answered = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        {
            CObjectSetIterator walk(center);
            while (CBaseObject* object = walk.Next())
            {
                benchmark::DoNotOptimize(object);
                ++answered;
            }
        }
        ours += SecondsSince(start);

        start = BenchClock::now();
        std::vector<CBaseObject*> copy = flat;
        std::sort(copy.begin(), copy.end());
        copy.erase(std::unique(copy.begin(), copy.end()), copy.end());
        copy.erase(std::remove(copy.begin(), copy.end(), center), copy.end());
        benchmark::DoNotOptimize(copy.data());
        plain += SecondsSince(start);
        ++walks;
    }
    state.counters["us_per_walk"] = ours / static_cast<double>(walks) * 1e6;
    state.counters["objects_per_walk"] = static_cast<double>(answered) / static_cast<double>(walks);
    state.counters["vs_sort_unique"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_SharingIteration)->Unit(benchmark::kMicrosecond);
