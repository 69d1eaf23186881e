// Effect lists, each benchmark against its baseline in the same run:
// - BM_StartEffects: a 10-item list whose items carry common and kind parameters, started on
//   an effect (every item makes, parses and registers an element, which is destroyed again);
//   target under 2 us per item (counter "s_per_item"). BM_StartEffectsBaseline does the
//   plain work of the same text: a copy cut at "#" and into tokens with strtok, every number
//   read with strtof, one object of the element's size made and freed per item.
// - BM_StartEffectsLongItem: one item with 32,000 characters of parameters; target under
//   300 us per start. BM_StartEffectsLongItemBaseline cuts the same text with strtok and reads
//   its numbers with strtof.
// - BM_SelectorMatch: material selectors matched against a 256-entry material list; target at
//   most 1.5x BM_SelectorMatchBaseline, which finds the same names in the same list with
//   strcasecmp and compares the index.
#include "core/GlobalTimer.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "files/MaterialList.h"

#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effectlistbench
{
// The parameters a typical kind reads after the common ones.
class BenchElement : public CEffectElement
{
public:
    bool ParseExtraParameter(CEffectParams& params) override
    {
        if (float life = 0.0f; ReadEffectFloat(params, "life", life))
        {
            SetEndTimeSeconds(StartTime.tonumber() + life);
            return true;
        }
        return ReadEffectFloat(params, "size", size) ||
               ReadEffectColor(params, "color", color, false, true) ||
               ReadEffectQuotedString(params, "tex", texture);
    }

    float size = 20.0f;
    Vector color{1.0f, 1.0f, 1.0f, 1.0f};
    std::string texture;
};

CEffectElement* MakeBenchElement()
{
    return new BenchElement();
}

const CEffectKindInfo kBenchKinds[] = {
    {"flare", kEffectEndless, &MakeBenchElement, nullptr},
    {"sound", 0.05, &MakeBenchElement, nullptr},
};

std::string TenItemList()
{
    std::string list;
    for (int32_t i = 0; i < 10; ++i)
    {
        if (i > 0)
            list += "#";
        list += i % 2 == 0 ? "AT[Default](flare) life=1.5 delay 0.1 posvec 0,0.5,1 useBarrel 1 size 20 "
                             "color 255 128 64 tex=\"flare_A.tga\""
                           : "AT(sound) rotateTowardsCamera true endEvent \"stop\" size=4 color 10 20 30";
    }
    return list;
}

std::string LongItem()
{
    std::string item = "AT(flare)";
    while (item.size() < 9 + 32000)
        item += " size 20.5 color 1 2 3";
    item.resize(9 + 32000);
    return item;
}

// Installs the bench kinds and an effect; takes them away again.
class Scene
{
public:
    Scene()
    {
        SetTestEffectKinds(kBenchKinds, int32_t(std::size(kBenchKinds)));
        effect = std::make_unique<CCombatEffect>();
    }
    ~Scene()
    {
        Clear();
        effect.reset();
        SetTestEffectKinds(nullptr, 0);
    }
    void Clear()
    {
        while (!effect->Elements.empty())
            effect->Elements.back()->Destroy(effect.get());
    }
    std::unique_ptr<CCombatEffect> effect;
};

// The plain floor: cut at "#", tokens by strtok, numbers by strtof, one object per item.
size_t PlainParse(const std::string& text, size_t objectSize)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    std::vector<char*> items;
    char* save = nullptr;
    for (char* item = strtok_r(copy.data(), "#", &save); item != nullptr;
         item = strtok_r(nullptr, "#", &save))
        items.push_back(item);
    size_t tokens = 0;
    for (char* item : items)
    {
        void* object = std::malloc(objectSize);
        benchmark::DoNotOptimize(object);
        char* inner = nullptr;
        for (char* token = strtok_r(item, " \t,=\n", &inner); token != nullptr;
             token = strtok_r(nullptr, " \t,=\n", &inner))
        {
            char* end = nullptr;
            const float value = std::strtof(token, &end);
            benchmark::DoNotOptimize(value);
            ++tokens;
        }
        std::free(object);
    }
    return tokens;
}

// 256 material names and the selectors the benchmark matches: every name in a scrambled order,
// each against a material index drawn the same way, a tenth of them negated.
struct Selectors
{
    Selectors()
    {
        for (int32_t i = 0; i < 256; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Material_%03d", i);
            names.push_back(name);
        }
        for (int32_t i = 0; i < 1024; ++i)
        {
            const int32_t index = (i * 97 + 13) % 256;
            text.push_back((i % 10 == 0 ? "-" : "") + names[size_t(index)]);
            materials.push_back(i % 3 == 0 ? index : (i * 31) % 256);
        }
    }
    std::vector<std::string> names;
    std::vector<std::string> text;
    std::vector<int32_t> materials;
};

const Selectors& TheSelectors()
{
    static const Selectors selectors;
    return selectors;
}
} // namespace effectlistbench

static void BM_StartEffects(benchmark::State& state)
{
    effectlistbench::Scene scene;
    const std::string list = effectlistbench::TenItemList();
    const CGameTime start(10.0);
    for (auto _ : state)
    {
        StartEffects(scene.effect.get(), EFFECT_EVENT_AT, list.c_str(), -1, nullptr, &start, nullptr);
        if (scene.effect->Elements.size() != 10)
        {
            state.SkipWithError("the list did not start ten elements");
            break;
        }
        scene.Clear();
    }
    state.SetItemsProcessed(state.iterations() * 10);
    state.counters["s_per_item"] = benchmark::Counter(
        double(state.iterations()) * 10.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartEffects)->Unit(benchmark::kMicrosecond);

static void BM_StartEffectsBaseline(benchmark::State& state)
{
    const std::string list = effectlistbench::TenItemList();
    for (auto _ : state)
        benchmark::DoNotOptimize(effectlistbench::PlainParse(list, sizeof(effectlistbench::BenchElement)));
    state.SetItemsProcessed(state.iterations() * 10);
    state.counters["s_per_item"] = benchmark::Counter(
        double(state.iterations()) * 10.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartEffectsBaseline)->Unit(benchmark::kMicrosecond);

static void BM_StartEffectsLongItem(benchmark::State& state)
{
    effectlistbench::Scene scene;
    const std::string item = effectlistbench::LongItem();
    const CGameTime start(10.0);
    for (auto _ : state)
    {
        StartEffects(scene.effect.get(), EFFECT_EVENT_AT, item.c_str(), -1, nullptr, &start, nullptr);
        if (scene.effect->Elements.size() != 1)
        {
            state.SkipWithError("the item did not start its element");
            break;
        }
        scene.Clear();
    }
}
BENCHMARK(BM_StartEffectsLongItem)->Unit(benchmark::kMicrosecond);

static void BM_StartEffectsLongItemBaseline(benchmark::State& state)
{
    const std::string item = effectlistbench::LongItem();
    for (auto _ : state)
        benchmark::DoNotOptimize(effectlistbench::PlainParse(item, sizeof(effectlistbench::BenchElement)));
}
BENCHMARK(BM_StartEffectsLongItemBaseline)->Unit(benchmark::kMicrosecond);

static void BM_SelectorMatch(benchmark::State& state)
{
    const effectlistbench::Selectors& selectors = effectlistbench::TheSelectors();
    gMaterialList.Load();
    for (const std::string& name : selectors.names)
        gMaterialList.Add(name.c_str());
    size_t matched = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < selectors.text.size(); ++i)
            matched += EffectSelectorMatches(selectors.text[i].c_str(), selectors.materials[i]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matched);
    gMaterialList.Load();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(selectors.text.size()));
}
BENCHMARK(BM_SelectorMatch)->Unit(benchmark::kMicrosecond);

static void BM_SelectorMatchBaseline(benchmark::State& state)
{
    const effectlistbench::Selectors& selectors = effectlistbench::TheSelectors();
    std::vector<const char*> list;
    for (const std::string& name : selectors.names)
        list.push_back(name.c_str());
    size_t matched = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < selectors.text.size(); ++i)
        {
            const char* name = selectors.text[i].c_str();
            const bool inverted = name[0] == '-';
            if (inverted)
                ++name;
            int32_t found = -1;
            for (size_t j = 0; j < list.size() && found < 0; ++j)
            {
                if (strcasecmp(list[j], name) == 0)
                    found = int32_t(j);
            }
            matched += found >= 0 && (found == selectors.materials[i]) != inverted ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(selectors.text.size()));
}
BENCHMARK(BM_SelectorMatchBaseline)->Unit(benchmark::kMicrosecond);
