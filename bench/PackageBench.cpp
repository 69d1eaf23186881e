// The script host's package cost: the host started in game mode, opening the standard
// libraries and every binding package into a fresh state (target: under 10 ms), and one
// settings variable read by name through gDebug from a script loop (target: under 2 µs
// per call).
#include "app/Debug.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/EngineFeel.h"
#include "files/FeelManager.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

namespace packagebench
{
constexpr int kFeelCalls = 100000;

void BM_OpenAllPackages(benchmark::State& state)
{
    for (auto _ : state)
    {
        gLua.Start(ENGINE_LOCAL_AGENT);
        if (gLua.GetState() == nullptr)
        {
            state.SkipWithError("the script host did not open a state");
            break;
        }
        state.PauseTiming();
        gLua.Close();
        state.ResumeTiming();
    }
    gLua.SetRunning(false);
}
BENCHMARK(BM_OpenAllPackages)->Unit(benchmark::kMillisecond);

void BM_GetFloatFeelAttribute(benchmark::State& state)
{
    // Engine registered after other groups, so the lookup by name passes them first.
    BuildPropertySchemas();
    const CEngineGlobals savedGlobals = gEngineGlobals;
    CFeelManager manager;
    gEngineGlobals.FeelManager = &manager;
    new CGameFeel();
    new CGameDebugFeel();
    new CRenderingFeel();
    gEngineGlobals.EngineFeel = new CEngineFeel();

    gLua.Start(ENGINE_LOCAL_AGENT);
    lua_State* L = gLua.GetState();
    const std::string loop =
        "local d = gDebug\nlocal n = 0\nfor i = 1, " + std::to_string(kFeelCalls) +
        " do n = n + d:GetFloatFeelAttribute(\"Engine\", \"Textures_memory_buffer_in_MB\") "
        "end\nreturn n";
    if (L == nullptr)
        state.SkipWithError("the script host did not open a state");
    for (auto _ : state)
    {
        if (L == nullptr)
            break;
        if (luaL_dostring(L, loop.c_str()) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        if (lua_tonumber(L, -1) != 128.0 * kFeelCalls)
        {
            state.SkipWithError("the variable read back a wrong value");
            break;
        }
        lua_settop(L, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFeelCalls);
    state.counters["time_per_call"] =
        benchmark::Counter(double(int64_t(state.iterations()) * kFeelCalls),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gLua.Close();
    gLua.SetRunning(false);
    manager.DeleteAll();
    gEngineGlobals = savedGlobals;
}
BENCHMARK(BM_GetFloatFeelAttribute)->Unit(benchmark::kMillisecond);
} // namespace packagebench
