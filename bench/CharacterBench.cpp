// Character benchmarks, each against its baseline in the same run:
// - BM_CharacterGameUpdate: the object manager's frame update of 200 NPC characters whose
//   "GameUpdate" handler is empty, in microseconds per character per frame (counter
//   us_per_character); target at most 1.3x the bare handler call through the script host
//   (gLua.Play of "GameUpdate") for the same characters (counter "ratio"). The handler
//   only counts its calls, so that a handler that never ran cannot pass.
#include "BenchSupport.h"
#include "bench/ScriptBenchSupport.h"
#include "characters/BaseCharacterObject.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <vector>

namespace characterbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int kCharacters = 200;

void BM_CharacterGameUpdate(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    gLua.RegisterClass("CBenchGuard", "CBaseCharacterObject");
    gLua.DoString("calls = 0 function CBenchGuard:GameUpdate() calls = calls + 1 end");
    {
        std::vector<std::unique_ptr<CBaseCharacterObject>> guards;
        for (int i = 0; i < kCharacters; ++i)
        {
            auto guard = std::make_unique<CBaseCharacterObject>();
            guard->id = i + 1;
            CTextProperty::AssignText(guard->LUA_class, "CBenchGuard");
            AddToCharactersList(*manager, guard.get());
            manager->AddToUpdateList(guard.get());
            guards.push_back(std::move(guard));
        }
        double ours = 0;
        double bare = 0;
        for (auto _ : state)
        {
            auto start = BenchClock::now();
            manager->GameUpdate(gFrameClock.CurrentFrameTime);
            const double frame = SecondsSince(start);
            start = BenchClock::now();
            for (const auto& guard : guards)
                gLua.Play(guard.get(), "GameUpdate");
            bare += SecondsSince(start);
            ours += frame;
            state.SetIterationTime(frame);
        }
        const double calls = static_cast<double>(kCharacters) * static_cast<double>(state.iterations());
        lua_State* L = gLua.GetState();
        lua_getfield(L, LUA_GLOBALSINDEX, "calls");
        const double handled = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (handled != 2.0 * calls)
            state.SkipWithError("the handler did not run for every character");
        else if (ours > 0 && bare > 0)
        {
            state.counters["us_per_character"] = ours * 1e6 / calls;
            state.counters["bare_us_per_character"] = bare * 1e6 / calls;
            state.counters["ratio"] = ours / bare;
        }
    }
    gLua.Close();
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_CharacterGameUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace characterbench
