// A bound method called from a script loop: t:TimeDifference(u) through the engine's
// packages and binding conventions, against the same method bound by stock tolua++ glue
// (the "stocktime" reference package) in another state. Target: at most 1.2 times the
// stock glue's time.
#include "script/Packages.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tolua++.h>

#include "stocktime_bind.h"

#include <chrono>
#include <cstdio>

namespace bindingbench
{
constexpr const char* kLoop = "local t = CGameTime:new(5)\n"
                              "local u = CGameTime:new(2)\n"
                              "local sum = 0\n"
                              "for i = 1, 1000000 do sum = sum + t:TimeDifference(u) end\n"
                              "t:delete(); u:delete()\n"
                              "return sum";

int OpenEnginePackages(lua_State* L)
{
    OpenBindingPackages(L);
    return 0;
}

int OpenStockPackage(lua_State* L)
{
    tolua_stocktime_open(L);
    return 0;
}

lua_State* OpenState(lua_CFunction open)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(L, open, nullptr) != 0)
        std::fprintf(stderr, "opening the packages failed: %s\n", lua_tostring(L, -1));
    return L;
}

// Runs the loop once; its duration in seconds.
double RunLoop(lua_State* L, benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    if (luaL_dostring(L, kLoop) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return 0;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BoundMethodCall(benchmark::State& state)
{
    lua_State* ours = OpenState(OpenEnginePackages);
    lua_State* stock = OpenState(OpenStockPackage);
    double oursTotal = 0;
    double stockTotal = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        stockTotal += RunLoop(stock, state);
        state.ResumeTiming();
        oursTotal += RunLoop(ours, state);
    }
    state.counters["calls_per_iteration"] = 1000000;
    state.counters["ratio_to_stock_glue"] = stockTotal > 0 ? oursTotal / stockTotal : 0;
    lua_close(ours);
    lua_close(stock);
}
BENCHMARK(BM_BoundMethodCall)->Unit(benchmark::kMillisecond);

void BM_BoundMethodCallStockGlue(benchmark::State& state)
{
    lua_State* stock = OpenState(OpenStockPackage);
    for (auto _ : state)
        RunLoop(stock, state);
    lua_close(stock);
}
BENCHMARK(BM_BoundMethodCallStockGlue)->Unit(benchmark::kMillisecond);
} // namespace bindingbench
