// A weapon's ammunition, each against its baseline or target in the same run:
// - BM_ReloadAmmo/10 and /100: loading by letter from a holder carrying 10 or 100 modules
//   with the fitting one last; target at most 2x a plain scan of the same children that
//   compares the ammunition letters (counter "vs_plain_scan").
// - BM_ConsumeBullets: one bullet from a module of 10,000 bullets; target under 50 ns a call.
#include "BenchSupport.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "files/PropertyDescriptor.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace weaponammobench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

// Calls per timed piece, so that the clock's own cost stays small beside a short scan.
constexpr int kRepeats = 64;

template <typename T> std::unique_ptr<T> LoadedTemplate(int32_t id, const char* name)
{
    auto made = std::make_unique<T>(id, name, "(null)");
    made->SetDefaults();
    made->SetLoaded(true);
    return made;
}

// A character under a fresh scene root carrying a rifle ("AB") and `modules` modules: all
// of kind "C" but the last in child order, of kind "A". Items join their parent at the
// front, so the fitting module is made first. Everything goes with the scene.
struct ArmedHolder
{
    explicit ArmedHolder(int modules)
        : rifleKind(LoadedTemplate<CWeaponTemplate>(1, "Rifle")),
          otherKind(LoadedTemplate<CWeaponModuleTemplate>(2, "OtherClip")),
          fittingKind(LoadedTemplate<CWeaponModuleTemplate>(3, "Clip"))
    {
        BuildPropertySchemas();
        saved = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        gObjectManager = manager.get();
        manager->CreateRootObject();
        std::snprintf(rifleKind->Ammo_types, sizeof(rifleKind->Ammo_types), "%s", "AB");
        std::snprintf(otherKind->Ammo_type, sizeof(otherKind->Ammo_type), "%s", "C");
        std::snprintf(fittingKind->Ammo_type, sizeof(fittingKind->Ammo_type), "%s", "A");
        holder = new CBaseCharacterObject();
        manager->rootObject->AddChild(holder);
        for (int i = 0; i < modules; ++i)
        {
            CWeaponModuleTemplate* kind = i == 0 ? fittingKind.get() : otherKind.get();
            auto* module = static_cast<CWeaponModuleObject*>(kind->NewObject());
            module->CurrentBullets = 30;
            holder->AddChild(module);
            if (kind == fittingKind.get())
                fitting = module;
        }
        rifle = static_cast<CWeaponObject*>(rifleKind->NewObject());
        holder->AddChild(rifle);
    }
    ~ArmedHolder()
    {
        manager.reset();
        gObjectManager = saved;
    }

    std::unique_ptr<CWeaponTemplate> rifleKind;
    std::unique_ptr<CWeaponModuleTemplate> otherKind;
    std::unique_ptr<CWeaponModuleTemplate> fittingKind;
    std::unique_ptr<CObjectManager> manager;
    CObjectManager* saved = nullptr;
    CBaseCharacterObject* holder = nullptr;
    CWeaponObject* rifle = nullptr;
    CWeaponModuleObject* fitting = nullptr;
};

// The floor: the first child module whose template shares a letter with the weapon's.
CWeaponModuleObject* PlainScan(const CBaseObject* holder, const char* letters)
{
    for (CBaseObject* child = holder->objfirst; child != nullptr; child = child->next)
    {
        auto* module = dynamic_cast<CWeaponModuleObject*>(child);
        const CWeaponModuleTemplate* kind = module != nullptr ? module->GetModuleTemplate() : nullptr;
        if (kind != nullptr && std::strpbrk(kind->Ammo_type, letters) != nullptr)
            return module;
    }
    return nullptr;
}
} // namespace weaponammobench

using namespace weaponammobench;

void BM_ReloadAmmo(benchmark::State& state)
{
    ArmedHolder scene(static_cast<int>(state.range(0)));
    double ours = 0;
    double plain = 0;
    for (auto _ : state)
    {
        auto begin = BenchClock::now();
        for (int i = 0; i < kRepeats; ++i)
            benchmark::DoNotOptimize(scene.rifle->ReloadAmmo("A"));
        ours += SecondsSince(begin);
        begin = BenchClock::now();
        for (int i = 0; i < kRepeats; ++i)
            benchmark::DoNotOptimize(PlainScan(scene.holder, "AB"));
        plain += SecondsSince(begin);
    }
    if (scene.rifle->GetCurrentAmmo() != scene.fitting || PlainScan(scene.holder, "AB") != scene.fitting ||
        scene.holder->objlast != scene.fitting)
    {
        state.SkipWithError("the fitting module was not the one found");
        return;
    }
    const double calls = double(state.iterations()) * kRepeats;
    state.counters["ns_per_reload"] = ours * 1e9 / calls;
    state.counters["plain_ns_per_scan"] = plain * 1e9 / calls;
    state.counters["vs_plain_scan"] = ours / plain;
}
BENCHMARK(BM_ReloadAmmo)->Arg(10)->Arg(100);

void BM_ConsumeBullets(benchmark::State& state)
{
    ArmedHolder scene(1);
    scene.fitting->CurrentBullets = 10000;
    scene.rifle->SetCurrentAmmo(scene.fitting);
    for (auto _ : state)
    {
        int32_t count = 1;
        benchmark::DoNotOptimize(scene.rifle->ConsumeBullets(count, scene.holder));
        // The module is filled again long before it would run out.
        if (scene.fitting->CurrentBullets < 2)
            scene.fitting->CurrentBullets = 10000;
    }
    if (scene.rifle->GetCurrentAmmo() != scene.fitting)
        state.SkipWithError("the module was unloaded");
}
BENCHMARK(BM_ConsumeBullets);
