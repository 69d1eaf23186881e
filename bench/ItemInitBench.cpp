// Item initializers.
// - BM_OnItemInit: a 20-group initializer of 5 weighted choices each run for one item,
//   with the "OnItemInit" event of every group reaching a script handler; target under
//   50 us per item (counter "us_per_item"), beside the 20 script events alone (counter
//   "vs_events_only").
#include "BenchSupport.h"
#include "ScriptBenchSupport.h"

#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include <chrono>
#include <memory>
#include <string>

namespace iteminitbench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;

} // namespace iteminitbench

using namespace iteminitbench;

void BM_OnItemInit(benchmark::State& state)
{
    constexpr int kGroups = 20;
    BuildPropertySchemas();
    CObjectManager* savedManager = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    manager->CreateRootObject();
    if (!scriptbenchsupport::StartScriptHost())
    {
        state.SkipWithError("no script host");
        return;
    }
    luaL_dostring(gLua.GetState(), "events = 0\nfunction CBaseObject:OnItemInit() events = events + 1 end");
    {
        CItemTemplate itemTemplate(1, "Gem", "(null)");
        itemTemplate.SetDefaults();
        itemTemplate.SetLoaded(true);
        std::string text;
        for (int g = 0; g < kGroups; ++g)
        {
            text += g % 2 ? "#S 1" : "#P 1";
            for (int c = 0; c < 5; ++c)
                text +=
                    " w" + std::to_string(g) + "_" + std::to_string(c) + " 0 " + std::to_string(c + 1) + " 0";
            text += "\\n";
        }
        CTextProperty::AssignText(itemTemplate.Item_initializer, text.c_str());
        std::unique_ptr<CItemObject> item(static_cast<CItemObject*>(itemTemplate.NewObject()));
        CTextProperty::AssignText(item->LUA_class, "CBaseObject");
        double ours = 0;
        double baseline = 0;
        int64_t items = 0;
        for (auto _ : state)
        {
            auto begin = BenchClock::now();
            benchmark::DoNotOptimize(itemTemplate.OnItemInit(item.get()));
            ours += SecondsSince(begin);
            begin = BenchClock::now();
            for (int g = 0; g < kGroups; ++g)
                gLua.Play(item.get(), "OnItemInit");
            baseline += SecondsSince(begin);
            ++items;
        }
        state.counters["us_per_item"] = ours * 1e6 / double(items);
        state.counters["vs_events_only"] = ours / baseline;
        item.reset();
    }
    gLua.Close();
    manager.reset();
    gObjectManager = savedManager;
}
BENCHMARK(BM_OnItemInit)->Unit(benchmark::kMicrosecond);
