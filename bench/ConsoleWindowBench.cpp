// The in-game console's printing: 10,000 gcprint calls of 80-character lines from a script,
// through the binding into the console window's line list (200 kept). Target: 2 µs a line.
#include "core/Console.h"
#include "ui/GameConsole.h"

#include "ScriptBenchSupport.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tolua++.h>

#include <chrono>

namespace consolewindowbench
{
CGameConsole* gTarget = nullptr;

void PrintToTarget(const char* text)
{
    gTarget->Print(text);
}
} // namespace consolewindowbench

static void BM_GcprintLines(benchmark::State& state)
{
    using namespace consolewindowbench;
    lua_State* L = scriptbenchsupport::OpenPackagedState(state);
    if (L == nullptr)
        return;
    // Not published as gConsole: that global's setter would make the engine log here.
    CConsole console;
    CGameConsole window;
    gTarget = &window;
    const CConsole::GameConsolePrinter saved = CConsole::GetGameConsolePrinter();
    CConsole::SetGameConsolePrinter(&PrintToTarget);
    tolua_pushusertype(L, &console, "CConsole");
    lua_setglobal(L, "benchConsole");
    const char* chunk = "local line = string.rep('x', 80)\n"
                        "for i = 1, 10000 do benchConsole:gcprint(line) end";
    double seconds = 0.0;
    int64_t lines = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (luaL_dostring(L, chunk) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lines += 10000;
    }
    CConsole::SetGameConsolePrinter(saved);
    lua_close(L);
    if (lines > 0)
        state.counters["us_per_line"] = seconds * 1e6 / double(lines);
    state.counters["target_us"] = 2.0;
    state.counters["lines_kept"] = double(window.GetLines().size());
}
BENCHMARK(BM_GcprintLines)->Unit(benchmark::kMillisecond);
