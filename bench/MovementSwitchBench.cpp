// Movement controller switch benchmark, against its baseline in the same run:
// - BM_SwitchController: a player character switches from walk to run and back, each switch
//   raising its events ("RequestCamera", "ChangeMovementController" and, from walk to run,
//   the player action "run") on script handlers that only count their calls; in
//   microseconds per switch pair (counter us_per_pair). Target: at most 1.5x the same script
//   event calls made alone through the script host (counter "ratio"), so the switch itself
//   adds little beyond the events it must raise.
#include "BenchSupport.h"
#include "bench/ScriptBenchSupport.h"
#include "characters/BaseCharacterObject.h"
#include "files/PropertyDescriptor.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectManager.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

namespace movementswitchbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// Switch pairs timed per iteration, so that one iteration is long enough to time.
constexpr int kPairsPerIteration = 50;
// Script events per pair: three from walk to run, two back.
constexpr int kEventsPerPair = 5;

void BM_SwitchController(benchmark::State& state)
{
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script state");
        return;
    }
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    gLua.RegisterClass("CBenchMover", "CBaseCharacterObject");
    gLua.DoString("calls = 0 "
                  "function CBenchMover:RequestCamera(name) calls = calls + 1 end "
                  "function CBenchMover:ChangeMovementController(name) calls = calls + 1 end "
                  "function CBenchMover:OnPlayerAction(name) calls = calls + 1 end");
    {
        auto player = std::make_unique<CBaseCharacterObject>();
        player->id = 1;
        CTextProperty::AssignText(player->LUA_class, "CBenchMover");
        player->MovementControllers.push_back(std::make_unique<CRunController>(player.get()));
        player->MovementControllers.push_back(std::make_unique<CWalkController>(player.get()));
        CMovementController* run = player->FindMovementController(MM_RUN);
        CMovementController* walk = player->FindMovementController(MM_WALK);
        player->CurrentMovementController = walk;
        CBaseCharacterObject* mover = player.get();

        double ours = 0;
        double bare = 0;
        int64_t switched = 0;
        for (auto _ : state)
        {
            auto start = BenchClock::now();
            for (int i = 0; i < kPairsPerIteration; ++i)
            {
                switched += mover->CurrentMovementController->ChangeMovementController(MM_RUN, false) == run;
                switched += mover->CurrentMovementController->ChangeMovementController(MM_WALK, false) == walk;
            }
            const double pairs = SecondsSince(start);
            start = BenchClock::now();
            for (int i = 0; i < kPairsPerIteration; ++i)
            {
                gLua.PlayWithString(mover, "RequestCamera", run->name);
                gLua.PlayWithString(mover, "ChangeMovementController", run->name);
                gLua.PlayWithString(mover, "OnPlayerAction", "run");
                gLua.PlayWithString(mover, "RequestCamera", walk->name);
                gLua.PlayWithString(mover, "ChangeMovementController", walk->name);
            }
            bare += SecondsSince(start);
            ours += pairs;
            state.SetIterationTime(pairs);
        }
        const double pairCount = static_cast<double>(kPairsPerIteration) * static_cast<double>(state.iterations());
        lua_State* L = gLua.GetState();
        lua_getfield(L, LUA_GLOBALSINDEX, "calls");
        const double handled = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (switched != static_cast<int64_t>(2.0 * pairCount))
            state.SkipWithError("a switch was refused");
        else if (handled != 2.0 * kEventsPerPair * pairCount)
            state.SkipWithError("the handlers did not run for every event");
        else if (ours > 0 && bare > 0)
        {
            state.counters["us_per_pair"] = ours * 1e6 / pairCount;
            state.counters["bare_us_per_pair"] = bare * 1e6 / pairCount;
            state.counters["ratio"] = ours / bare;
        }
        player->CurrentMovementController = nullptr;
        player->MovementControllers.clear();
    }
    gLua.Close();
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_SwitchController)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace movementswitchbench
