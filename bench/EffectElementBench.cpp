// Effect elements of mixed kinds, against plain work in the same run:
// - BM_EffectUpdate: 500 live elements (flare, particle spawning from a template, billboard,
//   knock-stars and mesh, 100 of each, parsed from their kinds' parameters and running) updated
//   once per frame at 60 frames a second; target under 100 ns per element (counter
//   "s_per_element").
// - BM_EffectUpdateBaseline: the same number of plain records behind a virtual call, each doing
//   the timing a running element does (the end compared, the frame time and the last update
//   taken) and a particle record's clock set.
#include "core/GameTime.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElementKinds.h"
#include "effects/ParticleSystemTemplate.h"
#include "scene/TemplateManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace effectelementbench
{
constexpr int32_t kElements = 500;
constexpr double kFrameSeconds = 1.0 / 60.0;

const char* const kKinds[][2] = {
    {"flare", "life 100000 size 20 color 255 128 64 destonAT 1"},
    {"particle", "name \"BenchSparks\" life 100000"},
    {"billboard", "name \"NoBillboard\" life 100000 rotation 0 90 0"},
    {"knock-stars", "life 100000 numOfStars 14 rotation 200"},
    {"mesh", "name \"NoMesh\" life 100000"},
};

// A template manager with one particle template, and an effect carrying the elements.
class ElementScene
{
public:
    ElementScene()
    {
        m_saved = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        auto sparks = std::make_unique<CParticleSystemTemplate>(-1, "BenchSparks", nullptr);
        sparks->SetDefaults();
        sparks->Spawning_rate = 20.0f;
        sparks->Life_time = 2.0f;
        sparks->RebuildDerivedState();
        sparks->SetLoaded(true);
        m_templates->AddTemplate(std::move(sparks), -1);
        for (int32_t i = 0; i < kElements; ++i)
        {
            const auto& kind = kKinds[i % 5];
            const CEffectKindInfo* info = FindEffectKind(kind[0]);
            CEffectElement* element = info->make();
            element->Start(EFFECT_EVENT_FIRE, 0.0, info->duration);
            CEffectParams params(kind[1]);
            element->ParseParameters(&effect, params);
            element->Update(&effect, CGameTime(0.0));
        }
    }
    ~ElementScene()
    {
        while (!effect.Elements.empty())
            effect.Elements.back()->Destroy(&effect);
        gTemplateManager = m_saved;
    }
    ElementScene(const ElementScene&) = delete;
    ElementScene& operator=(const ElementScene&) = delete;

    bool AllRunning() const
    {
        if (int32_t(effect.Elements.size()) != kElements)
            return false;
        for (const CEffectElement* element : effect.Elements)
            if (element->State != CEffectElement::kRunning)
                return false;
        return true;
    }

    CCombatEffect effect;

private:
    CTemplateManager* m_saved = nullptr;
    std::unique_ptr<CTemplateManager> m_templates;
};

// The plain records: the timing of a running element, one call each.
class PlainRecord
{
public:
    virtual ~PlainRecord() = default;
    virtual void Update(const CGameTime& time)
    {
        if (time >= end)
        {
            state = 3;
            return;
        }
        frameTime = float(time.TimeDifference(last));
        last = time;
    }

    int32_t state = 2;
    CGameTime end = CGameTime(100000.0);
    CGameTime last;
    float frameTime = 0.0f;
};

class PlainParticleRecord : public PlainRecord
{
public:
    void Update(const CGameTime& time) override
    {
        PlainRecord::Update(time);
        clock = time;
    }
    CGameTime clock;
};

void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
    state.counters["s_per_element"] = benchmark::Counter(
        double(state.iterations()) * kElements, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace effectelementbench

static void BM_EffectUpdate(benchmark::State& state)
{
    using namespace effectelementbench;
    ElementScene scene;
    if (!scene.AllRunning())
    {
        state.SkipWithError("the elements did not all run");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state)
    {
        seconds += kFrameSeconds;
        const CGameTime now(seconds);
        for (CEffectElement* element : scene.effect.Elements)
            element->Update(&scene.effect, now);
    }
    if (!scene.AllRunning())
        state.SkipWithError("an element ended during the run");
    SetCounters(state);
}
BENCHMARK(BM_EffectUpdate)->Unit(benchmark::kMicrosecond);

static void BM_EffectUpdateBaseline(benchmark::State& state)
{
    using namespace effectelementbench;
    std::vector<std::unique_ptr<PlainRecord>> records;
    for (int32_t i = 0; i < kElements; ++i)
        records.push_back(i % 5 == 1 ? std::make_unique<PlainParticleRecord>()
                                     : std::make_unique<PlainRecord>());
    double seconds = 0.0;
    for (auto _ : state)
    {
        seconds += kFrameSeconds;
        const CGameTime now(seconds);
        for (const std::unique_ptr<PlainRecord>& record : records)
            record->Update(now);
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_EffectUpdateBaseline)->Unit(benchmark::kMicrosecond);
