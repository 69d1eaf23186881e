// Character and weapon functions called from a script loop: IsDead(), RotateTowardsVector
// (v, 0.01, false) and CheckModule(m) (the module form, reached after the string form
// fails), a million times each, through the engine's packages and binding conventions,
// against the same functions bound by stock tolua++ glue (the "stockcharacter" reference
// package) in another state. Target: at most 1.2 times the stock glue's time.
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "scene/ObjectManager.h"
#include "scene/WeaponModuleObject.h"
#include "script/Bindings.h"
#include "script/Packages.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tolua++.h>

#include "stockcharacter_bind.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace characterbindingbench
{
constexpr const char* kLoop = "local h, v, w, m = hero, direction, gun, clip\n"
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

CalledObjects* gCalled = nullptr;

int OpenEngineState(lua_State* L)
{
    OpenBindingPackages(L);
    BindingPushUserType(L, gCalled->hero.get(), "CBaseCharacterObject");
    lua_setglobal(L, "hero");
    BindingPushUserType(L, gCalled->gun.get(), "CWeaponObject");
    lua_setglobal(L, "gun");
    BindingPushUserType(L, gCalled->clip.get(), "CWeaponModuleObject");
    lua_setglobal(L, "clip");
    return luaL_dostring(L, "direction = CVector3:instance(0, 0, 1)") == 0 ? 0 : lua_error(L);
}

int OpenStockState(lua_State* L)
{
    tolua_stockcharacter_open(L);
    tolua_pushusertype(L, gCalled->hero.get(), "CBaseCharacterObject");
    lua_setglobal(L, "hero");
    tolua_pushusertype(L, gCalled->gun.get(), "CWeaponObject");
    lua_setglobal(L, "gun");
    tolua_pushusertype(L, gCalled->clip.get(), "CWeaponModuleObject");
    lua_setglobal(L, "clip");
    return luaL_dostring(L, "direction = CVector3:new(0, 0, 1)") == 0 ? 0 : lua_error(L);
}

lua_State* OpenState(lua_CFunction open)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(L, open, nullptr) != 0)
        std::fprintf(stderr, "opening the state failed: %s\n", lua_tostring(L, -1));
    return L;
}

// Runs the loops once; their duration in seconds.
double RunLoops(lua_State* L, benchmark::State& state)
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

void BM_BindingCalls(benchmark::State& state)
{
    CalledObjects called;
    gCalled = &called;
    lua_State* ours = OpenState(OpenEngineState);
    lua_State* stock = OpenState(OpenStockState);
    double oursTotal = 0;
    double stockTotal = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        stockTotal += RunLoops(stock, state);
        state.ResumeTiming();
        oursTotal += RunLoops(ours, state);
    }
    state.counters["calls_per_iteration"] = 3000000;
    state.counters["ratio_to_stock_glue"] = stockTotal > 0 ? oursTotal / stockTotal : 0;
    lua_close(ours);
    lua_close(stock);
    gCalled = nullptr;
}
BENCHMARK(BM_BindingCalls)->Unit(benchmark::kMillisecond);

void BM_BindingCallsStockGlue(benchmark::State& state)
{
    CalledObjects called;
    gCalled = &called;
    lua_State* stock = OpenState(OpenStockState);
    for (auto _ : state)
        RunLoops(stock, state);
    lua_close(stock);
    gCalled = nullptr;
}
BENCHMARK(BM_BindingCallsStockGlue)->Unit(benchmark::kMillisecond);
} // namespace characterbindingbench
