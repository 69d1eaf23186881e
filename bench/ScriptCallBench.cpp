// Costs of the script host, each against the bare Lua work in the same run:
// - BM_PlayWithNumber/0: a call by name of a method on the object's own script class;
//   target at most 1.5x the bare work: the object's user value looked up by its address in
//   a table, lua_getfield of the method and lua_pcall of it (counter "ratio").
// - BM_PlayWithNumber/1: the method three RegisterClass bases up; target under 1 us per
//   call (counter "ns_per_call").
// - BM_DoStringOneLine: DoString("x = x + 1"); target under 5 us per call.
// - BM_CallGC: CallGC on a 50 MB heap of small tables; target at most 1.1x a bare
//   lua_gc(LUA_GCCOLLECT) on an identical heap in another state with the same libraries and
//   binding packages open (counter "ratio").
#include "BenchSupport.h"
#include "bench/ScriptBenchSupport.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <string>

namespace
{

using benchsupport::BenchClock;
using benchsupport::SecondsSince;

void BM_PlayWithNumber(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    lua_State* L = gLua.GetState();
    const bool deep = state.range(0) != 0;
    CBaseObject object;
    object.id = 1;
    if (deep)
    {
        gLua.RegisterClass("CBench0", "CBaseObject");
        gLua.RegisterClass("CBench1", "CBench0");
        gLua.RegisterClass("CBench2", "CBench1");
        gLua.RegisterClass("CBench3", "CBench2");
        gLua.DoString("counter = 0 function CBench0:OnNumber(v) counter = counter + v end");
        CTextProperty::AssignText(object.LUA_class, "CBench3");
    }
    else
    {
        gLua.RegisterClass("CBenchThing", "CBaseObject");
        gLua.DoString("counter = 0 function CBenchThing:OnNumber(v) counter = counter + v end");
        CTextProperty::AssignText(object.LUA_class, "CBenchThing");
    }
    // The bare side finds the object's user value by its address, as a plain table keeps it.
    lua_newtable(L);
    const int objects = lua_gettop(L);
    lua_pushlightuserdata(L, &object);
    BindingPushUserType(L, &object, object.GetScriptClassName());
    lua_rawset(L, objects);

    constexpr int kCalls = 1000;
    double ours = 0;
    double bare = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (int i = 0; i < kCalls; ++i)
            gLua.PlayWithNumber(&object, "OnNumber", 1.0f);
        const double oursBatch = SecondsSince(start);
        start = BenchClock::now();
        for (int i = 0; i < kCalls; ++i)
        {
            lua_pushlightuserdata(L, &object);
            lua_rawget(L, objects);
            lua_getfield(L, -1, "OnNumber");
            lua_insert(L, -2);
            lua_pushnumber(L, 1.0);
            lua_pcall(L, 2, 0, 0);
        }
        bare += SecondsSince(start);
        ours += oursBatch;
        state.SetIterationTime(oursBatch);
    }
    lua_settop(L, 0);
    if (gLua.GetGlobalNumber("counter") != 2.0f * kCalls * static_cast<float>(state.iterations()))
        state.SkipWithError("the method did not run every time");
    gLua.Close();
    const double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
    if (ours > 0 && bare > 0)
    {
        state.counters["ns_per_call"] = ours * 1e9 / calls;
        state.counters["bare_ns_per_call"] = bare * 1e9 / calls;
        state.counters["ratio"] = ours / bare;
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_PlayWithNumber)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DoStringOneLine(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    gLua.DoString("x = 0");
    for (auto _ : state)
        gLua.DoString("x = x + 1");
    if (gLua.GetGlobalNumber("x") != static_cast<float>(state.iterations()))
        state.SkipWithError("the chunk did not run every time");
    gLua.Close();
}
BENCHMARK(BM_DoStringOneLine);

// Fills both states with small tables until about 50 MB are in use in each, a few MB at a
// time in turn, so that neither heap is the one laid out in whatever holes the run before
// left in the allocator: both are spread alike, and the collections walk alike.
void BuildHeaps(lua_State* ours, lua_State* bare)
{
    const char* grow = "heap = heap or {} heapCount = heapCount or 0 "
                       "function growHeap(mb) "
                       "  while collectgarbage('count') < mb * 1024 do "
                       "    for k = 1, 10000 do heapCount = heapCount + 1 heap[heapCount] = {heapCount} end "
                       "  end "
                       "end";
    luaL_dostring(ours, grow);
    luaL_dostring(bare, grow);
    for (int mb = 5; mb <= 50; mb += 5)
    {
        for (lua_State* L : {ours, bare})
        {
            lua_getglobal(L, "growHeap");
            lua_pushinteger(L, mb);
            lua_pcall(L, 1, 0, 0);
        }
    }
}

void BM_CallGC(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    // The bare state holds the same standard libraries and binding packages.
    lua_State* bareState = scriptbenchsupport::OpenPackagedState(state);
    if (bareState == nullptr)
    {
        gLua.Close();
        return;
    }
    BuildHeaps(gLua.GetState(), bareState);

    double ours = 0;
    double bare = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        benchmark::DoNotOptimize(gLua.CallGC());
        const double oursOnce = SecondsSince(start);
        start = BenchClock::now();
        lua_gc(bareState, LUA_GCCOLLECT, 0);
        bare += SecondsSince(start);
        ours += oursOnce;
        state.SetIterationTime(oursOnce);
    }
    state.counters["heap_MB"] = lua_gc(bareState, LUA_GCCOUNT, 0) / 1024.0;
    if (ours > 0 && bare > 0)
        state.counters["ratio"] = ours / bare;
    lua_close(bareState);
    gLua.Close();
}
BENCHMARK(BM_CallGC)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
