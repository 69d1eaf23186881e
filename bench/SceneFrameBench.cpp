// Costs of the per-frame scene work:
// - BM_RunDueTimerCalls: 10,000 pending repeating calls, 100 due per update, each re-armed
//   to the end of the list; target under 50 us per update.
// - BM_LuaUpdateList: GameUpdate with 1,000 LuaUpdate members whose "GameUpdateCallback" is
//   empty, against a bare loop over 1,000 Lua tables of one class, each fetched from its
//   registry reference, its "GameUpdateCallback" looked up by name through the class and
//   called with lua_pcall; target: the counter "rate_ratio" (bare time / ours) at least 0.7.
// - BM_VisibleSet: RenderScene building the visible set of 10,000 objects through the world
//   grid, a new frame each time (every frustum test runs); target under 5 ms per frame.
#include "bench/ScriptBenchSupport.h"
#include "core/BoundingBox.h"
#include "files/PropertyDescriptor.h"
#include "render/FrameTextureStats.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TimerCallList.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"
#include "world/SceneWorld.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace sceneframebench
{

using BenchClock = std::chrono::steady_clock;

// A manager with a plain root and `count` objects under it.
// An object whose world box is what the benchmark gives it.
class BoxObject : public CBaseObject
{
public:
    void GetGlobalBB(CBoundingBox& box) override { box = worldBox; }
    CBoundingBox worldBox;
};

struct Scene
{
    explicit Scene(int32_t count)
    {
        manager = std::make_unique<CObjectManager>();
        manager->rootObject = &root;
        root.SetID(0);
        for (int32_t i = 0; i < count; ++i)
        {
            auto object = std::make_unique<CBaseObject>();
            object->SetID(i + 1);
            objects.push_back(std::move(object));
        }
    }
    ~Scene()
    {
        gTimerCallList.Clear();
        objects.clear();
        manager.reset();
    }

    CBaseObject root;
    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<CBaseObject>> objects;
};

} // namespace sceneframebench

void BM_RunDueTimerCalls(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    gLua.DoString("calls = 0 function CBaseObject:OnBenchTimer() calls = calls + 1 end");
    {
        sceneframebench::Scene scene(100);
        constexpr int64_t kPending = 10000;
        constexpr int64_t kDuePerUpdate = 100;
        const float period = static_cast<float>(static_cast<double>(kPending) / 1e9);
        for (int64_t i = 0; i < kPending; ++i)
        {
            gTimerCallList.AddTimerCall(scene.objects[static_cast<size_t>(i % 100)].get(),
                                        CGameTime::FromTicks(i), "OnBenchTimer", TICK_REPEAT, period);
        }
        int64_t now = 0;
        for (auto _ : state)
        {
            now += kDuePerUpdate;
            gTimerCallList.RunDueTimerCalls(CGameTime::FromTicks(now));
        }
        if (gTimerCallList.GetActiveCount() != kPending)
            state.SkipWithError("the pending count drifted");
    }
    gLua.Close();
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RunDueTimerCalls)->Unit(benchmark::kMicrosecond);

void BM_LuaUpdateList(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    lua_State* L = gLua.GetState();
    gLua.DoString("function CBaseObject:GameUpdateCallback() end "
                  "BareClass = {} BareClass.__index = BareClass "
                  "function BareClass:GameUpdateCallback() end");
    constexpr int32_t kMembers = 1000;
    // The bare side's objects: plain tables of one class, each held by a registry reference.
    std::vector<int> bareObjects;
    for (int32_t i = 0; i < kMembers; ++i)
    {
        lua_newtable(L);
        lua_getglobal(L, "BareClass");
        lua_setmetatable(L, -2);
        bareObjects.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
    double ours = 0;
    double bare = 0;
    {
        sceneframebench::Scene scene(kMembers);
        for (auto& object : scene.objects)
            scene.manager->AddToLuaUpdateList(object.get());
        for (auto _ : state)
        {
            auto start = sceneframebench::BenchClock::now();
            scene.manager->GameUpdate(CGameTime::FromTicks(0));
            const double oursBatch =
                std::chrono::duration<double>(sceneframebench::BenchClock::now() - start).count();
            start = sceneframebench::BenchClock::now();
            for (int reference : bareObjects)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
                lua_getfield(L, -1, "GameUpdateCallback");
                lua_insert(L, -2);
                lua_pcall(L, 1, 0, 0);
            }
            bare += std::chrono::duration<double>(sceneframebench::BenchClock::now() - start).count();
            ours += oursBatch;
            state.SetIterationTime(oursBatch);
        }
    }
    for (int reference : bareObjects)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    gLua.Close();
    if (ours > 0 && bare > 0)
        state.counters["rate_ratio"] = bare / ours;
}
BENCHMARK(BM_LuaUpdateList)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VisibleSet(benchmark::State& state)
{
    sceneframebench::Scene scene(0);
    CObjectManager* savedManager = gObjectManager;
    gObjectManager = scene.manager.get();
    // 100 x 100 objects, 3 units apart, in the grid squares the pass walks around a camera
    // at the origin; the squares' bounds are refreshed as the scene loader does.
    for (int32_t i = 0; i < 10000; ++i)
    {
        auto object = std::make_unique<sceneframebench::BoxObject>();
        object->SetID(i + 1);
        const float x = 1.0f + 3.0f * static_cast<float>(i % 100);
        const float z = 1.0f + 3.0f * static_cast<float>(i / 100);
        object->worldBox = CBoundingBox(CVector3(x, 0, z), CVector3(x + 1.0f, 1.0f, z + 1.0f));
        scene.manager->InsertObjectIntoGrid(object.get(), object->worldBox);
        scene.objects.push_back(std::move(object));
    }
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t z = 0; z < 2; ++z)
            SceneTerrain(*scene.manager).UpdateCellBounds(x, z);
    int32_t visible = 0;
    for (auto _ : state)
    {
        // A new frame each time, as the game has: every object's frustum test runs afresh
        // instead of answering from the frame before.
        gFrameTextureStats.BeginFrame();
        scene.manager->RenderScene(12, 0);
        benchmark::DoNotOptimize(scene.manager->Visible_first);
    }
    state.counters["tests_per_frame"] = double(gFrameTextureStats.GetCounter(FRAME_COUNTER_VISIBILITY_TESTS));
    for (CBaseObject* object = scene.manager->Visible_first; object; object = object->Visible_next)
        ++visible;
    scene.manager->ClearVisibleList();
    gObjectManager = savedManager;
    if (visible != 10000)
        state.SkipWithError("not every object was visible");
}
BENCHMARK(BM_VisibleSet)->Unit(benchmark::kMillisecond);
