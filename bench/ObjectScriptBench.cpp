// Placement methods of scene objects called from script loops of one million calls:
// GetPosition against a bare C function that pushes one user value, reached by the same
// `o:GetPosition()` lookup on a user value with a plain metatable (target: at least 0.7 of
// its rate), LocalToGlobalCoordinates3 with three numbers (target: under 400 ns, with the
// garbage each call leaves), SetPosition with three numbers on a leaf object (target: under
// 1 us) and the vector form of SetPosition, reached after the number form failed (target:
// at most 1.5 times the number form).
#include "bench/ScriptBenchSupport.h"
#include "core/Vector.h"
#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/Packages.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <string>

namespace objectscriptbench
{
constexpr int kCalls = 1000000;
// Calls measured with the collector stopped, for the garbage per call.
constexpr int kGarbageCalls = 10000;

CVector3 gBarePoint(1.0f, 2.0f, 3.0f);

int BarePush(lua_State* L)
{
    BindingPushUserType(L, &gBarePoint, "const CVector3");
    return 1;
}

// A state with every package open, the object as `o` (a leaf under no parent) and, as
// `bare`, a user value whose plain metatable's __index table holds the bare push as
// GetPosition. Null (and the benchmark skipped) when a package fails.
lua_State* OpenState(benchmark::State& state, CBaseObject& object)
{
    lua_State* L = scriptbenchsupport::OpenPackagedState(state);
    if (L == nullptr)
        return nullptr;
    object.SetPosition(1.0f, 2.0f, 3.0f);
    PushScriptObject(L, &object);
    lua_setfield(L, LUA_GLOBALSINDEX, "o");
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &object;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, BarePush);
    lua_setfield(L, -2, "GetPosition");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, "bare");
    return L;
}

std::string Loop(const std::string& body, int calls = kCalls)
{
    return "local o = o\nlocal bare = bare\nlocal v1 = CVector3:instance(1, 2, 3)\n"
           "local v2 = CVector3:instance(4, 5, 6)\nfor i = 1, " +
           std::to_string(calls) + " do " + body + " end";
}

void BM_LuaGetPosition(benchmark::State& state)
{
    CBaseObject object;
    lua_State* L = OpenState(state, object);
    if (L == nullptr)
        return;
    const std::string getLoop = Loop("local p = o:GetPosition()");
    const std::string bareLoop = Loop("local p = bare:GetPosition()");
    double getTotal = 0;
    double bareTotal = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bareTotal += scriptbenchsupport::RunTimedChunk(L, bareLoop, state);
        state.ResumeTiming();
        getTotal += scriptbenchsupport::RunTimedChunk(L, getLoop, state);
    }
    state.counters["ns_per_call"] = getTotal * 1e9 / (kCalls * static_cast<double>(state.iterations()));
    state.counters["rate_ratio_to_bare_push"] = getTotal > 0 ? bareTotal / getTotal : 0;
    lua_close(L);
}
BENCHMARK(BM_LuaGetPosition)->Unit(benchmark::kMillisecond);

void BM_LuaLocalToGlobal3(benchmark::State& state)
{
    CBaseObject object;
    lua_State* L = OpenState(state, object);
    if (L == nullptr)
        return;
    const std::string loop = Loop("local p = o:LocalToGlobalCoordinates3(i, 2, 3)");
    double total = 0;
    for (auto _ : state)
        total += scriptbenchsupport::RunTimedChunk(L, loop, state);
    state.counters["ns_per_call"] = total * 1e9 / (kCalls * static_cast<double>(state.iterations()));

    // The garbage one call leaves: the collector is held while a short loop runs.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    scriptbenchsupport::RunTimedChunk(
        L, Loop("local p = o:LocalToGlobalCoordinates3(i, 2, 3)", kGarbageCalls), state);
    const int after = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    lua_gc(L, LUA_GCRESTART, 0);
    state.counters["garbage_bytes_per_call"] = static_cast<double>(after - before) / kGarbageCalls;
    lua_close(L);
}
BENCHMARK(BM_LuaLocalToGlobal3)->Unit(benchmark::kMillisecond);

void BM_LuaSetPosition(benchmark::State& state)
{
    CBaseObject object;
    lua_State* L = OpenState(state, object);
    if (L == nullptr)
        return;
    const std::string loop = Loop("o:SetPosition(i, 2, 3)");
    double total = 0;
    for (auto _ : state)
        total += scriptbenchsupport::RunTimedChunk(L, loop, state);
    state.counters["ns_per_call"] = total * 1e9 / (kCalls * static_cast<double>(state.iterations()));
    lua_close(L);
}
BENCHMARK(BM_LuaSetPosition)->Unit(benchmark::kMillisecond);

void BM_OverloadFallback(benchmark::State& state)
{
    CBaseObject object;
    lua_State* L = OpenState(state, object);
    if (L == nullptr)
        return;
    // Both loops alternate between two places so the vector form never finds the
    // object already there.
    const std::string vectorLoop = Loop("if i % 2 == 0 then o:SetPosition(v1) else o:SetPosition(v2) end");
    const std::string numberLoop =
        Loop("if i % 2 == 0 then o:SetPosition(1, 2, 3) else o:SetPosition(4, 5, 6) end");
    double vectorTotal = 0;
    double numberTotal = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        numberTotal += scriptbenchsupport::RunTimedChunk(L, numberLoop, state);
        state.ResumeTiming();
        vectorTotal += scriptbenchsupport::RunTimedChunk(L, vectorLoop, state);
    }
    state.counters["ns_per_call"] = vectorTotal * 1e9 / (kCalls * static_cast<double>(state.iterations()));
    state.counters["ratio_to_number_form"] = numberTotal > 0 ? vectorTotal / numberTotal : 0;
    lua_close(L);
}
BENCHMARK(BM_OverloadFallback)->Unit(benchmark::kMillisecond);
} // namespace objectscriptbench
