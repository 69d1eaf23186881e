// A vehicle method called from a script loop: vehicle:GetGearSymbol() through the engine's
// packages and binding conventions, a million times, against a stock tolua++ call of a
// method that does nothing but answer (the "stockvehicle" reference package) in another
// state, same run. Target: at most 1.2 times the stock call's time.
#include "ScriptBenchSupport.h"

#include "movement/VehicleKinds.h"
#include "script/Bindings.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tolua++.h>

#include "StockVehicleProbe.h"
#include "stockvehicle_bind.h"

#include <memory>

namespace vehiclescriptbench
{
using namespace scriptbenchsupport;

constexpr const char* kLoop = "local v = vehicle\n"
                              "local n = 0\n"
                              "for i = 1, 1000000 do n = n + v:GetGearSymbol() end\n"
                              "return n";

CStockVehicleProbe gProbe;

int OpenStockState(lua_State* L)
{
    tolua_stockvehicle_open(L);
    tolua_pushusertype(L, &gProbe, "CStockVehicleProbe");
    lua_setglobal(L, "vehicle");
    return 0;
}

// Both states with their vehicle as the global "vehicle"; false (and the benchmark skipped)
// when either fails.
bool OpenStates(CCarObject& car, lua_State*& ours, lua_State*& stock, benchmark::State& state)
{
    ours = OpenPackagedState(state);
    stock = ours ? OpenStateWith(OpenStockState, state) : nullptr;
    if (ours)
    {
        BindingPushUserType(ours, &car, "CCarObject");
        lua_setglobal(ours, "vehicle");
    }
    return ours && stock && !state.error_occurred();
}

void BM_VehicleScriptCall(benchmark::State& state)
{
    auto car = std::make_unique<CCarObject>();
    lua_State* ours = nullptr;
    lua_State* stock = nullptr;
    double oursTotal = 0;
    double stockTotal = 0;
    if (OpenStates(*car, ours, stock, state))
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            stockTotal += RunTimedChunk(stock, kLoop, state);
            state.ResumeTiming();
            oursTotal += RunTimedChunk(ours, kLoop, state);
        }
    }
    state.counters["calls_per_iteration"] = 1000000;
    state.counters["ratio_to_stock_glue"] = stockTotal > 0 ? oursTotal / stockTotal : 0;
    if (ours)
        lua_close(ours);
    if (stock)
        lua_close(stock);
}
BENCHMARK(BM_VehicleScriptCall)->Unit(benchmark::kMillisecond);

void BM_VehicleScriptCallStockGlue(benchmark::State& state)
{
    auto car = std::make_unique<CCarObject>();
    lua_State* ours = nullptr;
    lua_State* stock = nullptr;
    if (OpenStates(*car, ours, stock, state))
    {
        for (auto _ : state)
            RunTimedChunk(stock, kLoop, state);
    }
    if (ours)
        lua_close(ours);
    if (stock)
        lua_close(stock);
}
BENCHMARK(BM_VehicleScriptCallStockGlue)->Unit(benchmark::kMillisecond);
} // namespace vehiclescriptbench
