// The player character's shoot action, each benchmark against its baseline in the same run:
// - BM_ShootCycle: one whole shot: the request, the frame that begins the shot, the frame of
//   its "!ATTACK" event that performs the attack, and the return to the free action, with
//   every handler the sequence raises empty (the character has no attack animation, so the
//   event and the end fall on the frame after the request). The attack's combat effect is
//   taken off the list after each shot, outside the timing, as its own step would. Target
//   under 20 us per sequence (counter "us_per_shot"); beside it the same handlers (the
//   weapon's "OnPerformAttack" without its arguments) called bare through the script host
//   in the same order (counter "bare_us", and "ratio").
// - BM_ActionSerialize: the current shoot action's chunks written to an in-memory chunk
//   file and read back; target under 5 us per round trip (counter "us_per_round_trip");
//   beside it the same chunks, of the same sizes, written and read as raw whole chunks
//   (counter "raw_us", and "ratio").
#include "BenchSupport.h"
#include "ChunkBenchSupport.h"
#include "ScriptBenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace weaponactionbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// The handlers one shot raises on the character, in order ("OnPerformAttack" on the weapon
// comes between the first two).
const char* const kShotHandlers[] = {"OnAttack", "OnAttackPerformed", "OnBeginShooting",
                                     "ResetSpecialHandEffectValue", "OnFinishShooting"};

// A player character with its movement controllers (running), its weapon actions and a
// weapon that may shoot without a target, in a scene of its own, with the script host
// started and the character's handlers empty (each only counts its calls, so that a
// handler that never ran cannot pass).
class ShootingScene
{
public:
    ShootingScene()
    {
        BuildPropertySchemas();
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_manager->CreateRootObject();
        ok = scriptbenchsupport::StartScriptHost();
        if (!ok)
            return;
        gLua.RegisterClass("CBenchShooter", "CBaseCharacterObject");
        std::string handlers = "calls = 0 ";
        for (const char* name : kShotHandlers)
            handlers += std::string("function CBenchShooter:") + name + "() calls = calls + 1 end ";
        gLua.RegisterClass("CBenchGun", "CWeaponObject");
        handlers += "function CBenchGun:OnPerformAttack() calls = calls + 1 end";
        gLua.DoString(handlers.c_str());

        m_gun = std::make_unique<CWeaponTemplate>(1, "benchgun", "(null)");
        m_gun->SetDefaults();
        m_gun->SetLoaded(true);
        m_gun->Allow_shooting_without_target = 1;
        m_gun->Range = 100.0f;

        character = new CBaseCharacterObject();
        CTextProperty::AssignText(character->LUA_class, "CBenchShooter");
        m_manager->rootObject->AddChild(character);
        AddToPlayerCharactersList(*m_manager, character);
        character->CreateMovementControllers();
        character->CreateWeaponActions();
        weapon = static_cast<CWeaponObject*>(m_gun->NewObject());
        CTextProperty::AssignText(weapon->LUA_class, "CBenchGun");
        character->AddChild(weapon);
        character->CurrentWeapon.Attach(weapon);
        shoot = static_cast<CShootAction*>(character->FindWeaponAction(AM_ATTACK));
        ok = shoot != nullptr && character->GetCurrentWeapon() == weapon;
    }
    ~ShootingScene()
    {
        if (gLua.GetState())
            gLua.Close();
        m_manager.reset();
        gObjectManager = m_saved;
    }
    ShootingScene(const ShootingScene&) = delete;
    ShootingScene& operator=(const ShootingScene&) = delete;

    // The combat effects the shots made: in the game each leaves the list on the frame
    // after it was made, by the effects' own step, which is no part of the shot.
    void DropEffects()
    {
        while (CCombatEffect* effect = SceneEffects(*m_manager).CombatEffects_first)
            delete effect;
    }

    double Calls() const
    {
        lua_State* L = gLua.GetState();
        lua_getfield(L, LUA_GLOBALSINDEX, "calls");
        const double calls = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return calls;
    }

    bool ok = false;
    CBaseCharacterObject* character = nullptr;
    CWeaponObject* weapon = nullptr;
    CShootAction* shoot = nullptr;

private:
    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::unique_ptr<CWeaponTemplate> m_gun;
};

void BM_ShootCycle(benchmark::State& state)
{
    ShootingScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("no scene");
        return;
    }
    CBaseCharacterObject* character = scene.character;
    CGameTime now(10.0);
    double ours = 0;
    double bare = 0;
    int64_t cycles = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        gFrameClock.CurrentFrameTime = now;
        character->CurrentWeaponAction->ChangeAction(AM_ATTACK, false);
        scene.shoot->ShotFlags = 1;
        character->ControlPlayerAction(ACTION_NONE);
        now.Advance(0.1f);
        gFrameClock.CurrentFrameTime = now;
        character->ControlPlayerAction(ACTION_NONE);
        now.Advance(0.1f);
        const double cycle = SecondsSince(start);
        if (character->CurrentWeaponAction->ActionId != AM_FREE)
        {
            state.SkipWithError("the shot did not return to the free action");
            break;
        }
        scene.DropEffects();
        start = BenchClock::now();
        gLua.Play(character, kShotHandlers[0]);
        gLua.Play(scene.weapon, "OnPerformAttack");
        gLua.PlayWithNumber(character, kShotHandlers[1], 0.0f);
        gLua.Play(character, kShotHandlers[2]);
        gLua.PlayWithNumber(character, kShotHandlers[3], 2.0f);
        gLua.Play(character, kShotHandlers[4]);
        bare += SecondsSince(start);
        ours += cycle;
        ++cycles;
        state.SetIterationTime(cycle);
    }
    // The character's handlers and the weapon's "OnPerformAttack".
    const double handlers = static_cast<double>(std::size(kShotHandlers)) + 1.0;
    if (cycles > 0 && scene.Calls() != 2.0 * handlers * static_cast<double>(cycles))
        state.SkipWithError("a handler of the shot did not run");
    else if (ours > 0 && bare > 0)
    {
        state.counters["us_per_shot"] = ours * 1e6 / static_cast<double>(cycles);
        state.counters["bare_us"] = bare * 1e6 / static_cast<double>(cycles);
        state.counters["ratio"] = ours / bare;
    }
}
BENCHMARK(BM_ShootCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ActionSerialize(benchmark::State& state)
{
    ShootingScene scene;
    if (!scene.ok)
    {
        state.SkipWithError("no scene");
        return;
    }
    CShootAction* shoot = scene.shoot;
    scene.character->CurrentWeaponAction = shoot;
    shoot->ShotFlags = 5;
    shoot->Loaded = true;
    shoot->LoadEndTime = CGameTime(12.0);
    const chunkbenchsupport::RoundTrips trips =
        chunkbenchsupport::TimeRoundTrips(state, [shoot](int32_t mode) { shoot->Serialize(mode); });
    if (shoot->ShotFlags != 5 || !shoot->Loaded || trips.rawBytes != trips.bytes)
        state.SkipWithError("the round trip changed the action");
    else
        chunkbenchsupport::ReportRoundTrips(state, trips);
}
BENCHMARK(BM_ActionSerialize)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace weaponactionbench
