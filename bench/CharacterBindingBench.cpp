// Character and weapon functions called from a script loop: IsDead(), RotateTowardsVector
// (v, 0.01, false) and CheckModule(m) (the module form, reached after the string form
// fails), a million times each, through the engine's packages and binding conventions,
// against the same functions bound by stock tolua++ glue (the "stockcharacter" reference
// package) in another state. Target: at most 1.2 times the stock glue's time.
#include "ScriptBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/ObjectManager.h"
#include "script/Bindings.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tolua++.h>

#include "stockcharacter_bind.h"

#include <memory>

namespace characterbindingbench
{
using namespace scriptbenchsupport;

constexpr const char* kLoops = "local h, v, w, m = hero, direction, gun, clip\n"
                               "local n = 0\n"
                               "for i = 1, 1000000 do if h:IsDead() then n = n + 1 end end\n"
                               "for i = 1, 1000000 do n = n + h:RotateTowardsVector(v, 0.01, false) end\n"
                               "for i = 1, 1000000 do if w:CheckModule(m) then n = n + 1 end end\n"
                               "return n";

// The objects the loops call, in an object manager of their own.
struct CalledObjects
{
    CalledObjects()
    {
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        hero = std::make_unique<CBaseCharacterObject>();
        gun = std::make_unique<CWeaponObject>();
        clip = std::make_unique<CWeaponModuleObject>();
    }
    ~CalledObjects()
    {
        clip.reset();
        gun.reset();
        hero.reset();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    CalledObjects(const CalledObjects&) = delete;
    CalledObjects& operator=(const CalledObjects&) = delete;

    std::unique_ptr<CBaseCharacterObject> hero;
    std::unique_ptr<CWeaponObject> gun;
    std::unique_ptr<CWeaponModuleObject> clip;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
};

// The objects as globals of a state, each pushed by `push` under its class name.
template <typename Push>
bool SetGlobals(lua_State* L, const CalledObjects& called, Push push, const char* vector)
{
    push(L, called.hero.get(), "CBaseCharacterObject");
    lua_setglobal(L, "hero");
    push(L, called.gun.get(), "CWeaponObject");
    lua_setglobal(L, "gun");
    push(L, called.clip.get(), "CWeaponModuleObject");
    lua_setglobal(L, "clip");
    return luaL_dostring(L, vector) == 0;
}

const CalledObjects* gCalled = nullptr;

int OpenStockState(lua_State* L)
{
    tolua_stockcharacter_open(L);
    if (!SetGlobals(L, *gCalled, tolua_pushusertype, "direction = CVector3:new(0, 0, 1)"))
        return lua_error(L);
    return 0;
}

// Both states with the objects as their globals; false (and the benchmark skipped) when
// either fails.
bool OpenStates(const CalledObjects& called, lua_State*& ours, lua_State*& stock, benchmark::State& state)
{
    gCalled = &called;
    ours = OpenPackagedState(state);
    stock = ours ? OpenStateWith(OpenStockState, state) : nullptr;
    gCalled = nullptr;
    if (ours && !SetGlobals(ours, called, BindingPushUserType, "direction = CVector3:instance(0, 0, 1)"))
        state.SkipWithError(lua_tostring(ours, -1));
    return ours && stock && !state.error_occurred();
}

void BM_BindingCalls(benchmark::State& state)
{
    CalledObjects called;
    lua_State* ours = nullptr;
    lua_State* stock = nullptr;
    double oursTotal = 0;
    double stockTotal = 0;
    if (OpenStates(called, ours, stock, state))
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            stockTotal += RunTimedChunk(stock, kLoops, state);
            state.ResumeTiming();
            oursTotal += RunTimedChunk(ours, kLoops, state);
        }
    }
    state.counters["calls_per_iteration"] = 3000000;
    state.counters["ratio_to_stock_glue"] = stockTotal > 0 ? oursTotal / stockTotal : 0;
    if (ours)
        lua_close(ours);
    if (stock)
        lua_close(stock);
}
BENCHMARK(BM_BindingCalls)->Unit(benchmark::kMillisecond);

void BM_BindingCallsStockGlue(benchmark::State& state)
{
    CalledObjects called;
    lua_State* ours = nullptr;
    lua_State* stock = nullptr;
    if (OpenStates(called, ours, stock, state))
    {
        for (auto _ : state)
            RunTimedChunk(stock, kLoops, state);
    }
    if (ours)
        lua_close(ours);
    if (stock)
        lua_close(stock);
}
BENCHMARK(BM_BindingCallsStockGlue)->Unit(benchmark::kMillisecond);
} // namespace characterbindingbench
