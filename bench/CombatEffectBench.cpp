// Combat effects through the object manager's frame, against plain work in the same run:
// - BM_CombatEffectChurn: 1,000 effects of one attacker made and put on the list, fired by
//   one frame (the lists of code 4, "AT" and "HT" all empty, the line of sight tested and
//   clear, no script running) and deleted by the next. Target under 3 us per effect (counter
//   "us_per_effect"); beside it 1,000 plain records of the same size linked into a list of
//   the same kind, walked twice and freed (counter "plain_us", and "ratio").
#include "BenchSupport.h"

#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace combateffectbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

constexpr int kEffects = 1000;

// A record as large as an effect, on a list of the same links.
struct PlainRecord
{
    PlainRecord* next = nullptr;
    PlainRecord* prev = nullptr;
    int32_t state = 0;
    unsigned char payload[sizeof(CCombatEffect) - 2 * sizeof(void*) - sizeof(int32_t)] = {};
};

int32_t CountEffects(const CSceneEffects& effects)
{
    int32_t count = 0;
    for (CCombatEffect* effect = effects.CombatEffects_first; effect; effect = effect->CombatEffects_next)
        ++count;
    return count;
}

void BM_CombatEffectChurn(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    manager->CreateRootObject();
    auto* attacker = new CBaseObject();
    manager->rootObject->AddChild(attacker);
    attacker->SetPosition(10.0f, 0.0f, 10.0f);

    CGameTime now(10.0);
    double ours = 0.0;
    double plain = 0.0;
    int64_t rounds = 0;
    bool failed = false;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (int i = 0; i < kEffects; ++i)
        {
            auto* effect = new CCombatEffect();
            effect->SetParticipants(attacker, nullptr, nullptr);
            effect->SetSourceAndDirection(CVector3(10.0f, 1.0f, 10.0f), CVector3(0.0f, 0.0f, 50.0f));
            SceneEffects(*manager).AddToCombatEffectsList(effect);
        }
        manager->GameUpdate(now);
        const bool fired = CountEffects(SceneEffects(*manager)) == kEffects &&
                           SceneEffects(*manager).CombatEffects_first->FireState == CCombatEffect::kFired;
        now.Advance(0.02f);
        manager->GameUpdate(now);
        now.Advance(0.02f);
        const double round = SecondsSince(start);
        if (!fired || SceneEffects(*manager).CombatEffects_first != nullptr)
        {
            failed = true;
            break;
        }

        start = BenchClock::now();
        PlainRecord* first = nullptr;
        PlainRecord* last = nullptr;
        for (int i = 0; i < kEffects; ++i)
        {
            auto* record = new PlainRecord();
            record->prev = last;
            (last ? last->next : first) = record;
            last = record;
        }
        for (PlainRecord* record = first; record; record = record->next)
            record->state = 2;
        for (PlainRecord* record = first; record;)
        {
            PlainRecord* next = record->next;
            if (record->state == 2)
                delete record;
            record = next;
        }
        benchmark::DoNotOptimize(first);
        plain += SecondsSince(start);
        ours += round;
        ++rounds;
        state.SetIterationTime(round);
    }
    if (failed)
        state.SkipWithError("the effects were not fired on the first frame and deleted on the second");
    else if (rounds > 0 && plain > 0.0)
    {
        const double effects = static_cast<double>(rounds) * kEffects;
        state.counters["us_per_effect"] = ours * 1e6 / effects;
        state.counters["plain_us"] = plain * 1e6 / effects;
        state.counters["ratio"] = ours / plain;
    }
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_CombatEffectChurn)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace combateffectbench
