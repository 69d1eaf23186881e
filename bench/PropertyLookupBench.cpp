// Finding a variable by name the way the variables reader does: a chain of seven parent
// lists of 40 names each (280 names), looked up with a mix of hits at every depth and
// misses (target: under 200 ns per lookup, counter ns_per_lookup). Beside it, in the same
// run, the same names looked up in one flat std::unordered_map (counter baseline_ns), and
// found by walking every list of the chain root first, name by name, as a list without
// its index would (counter walk_ns).
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace propertylookupbench
{
constexpr int kLists = 7;
constexpr int kNamesPerList = 40;
constexpr int kLookups = 512;

using BenchClock = std::chrono::steady_clock;

double SecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Names shaped like the schemas' own: a class word, a member word and a number.
std::string NameOf(int list, int index)
{
    static const char* const kWords[] = {"Speed", "Angle", "Bone_name",   "Gravity",
                                         "Color", "Size",  "Texture_file"};
    char name[64];
    std::snprintf(name, sizeof(name), "Class%d_%s_%d", list, kWords[index % 7], index);
    return name;
}

struct LookupChain
{
    LookupChain()
    {
        for (int l = 0; l < kLists; ++l)
        {
            auto list = std::make_unique<CPropertyList>();
            if (!lists.empty())
                list->SetParent(lists.back().get());
            for (int d = 0; d < kNamesPerList; ++d)
            {
                const std::string name = NameOf(l, d);
                CPropertyDescriptor* descriptor = list->Append(new CIntProperty(name.c_str()));
                descriptor->Place(d * 4);
                flat.emplace(name, descriptor);
            }
            lists.push_back(std::move(list));
        }
        // Every other key a hit, spread over every depth; the misses look like names of
        // the chain (same words, numbers past the end, or a class that is not there).
        for (int i = 0; i < kLookups; ++i)
        {
            if (i % 2 == 0)
                keys.push_back(NameOf((i / 2) % kLists, (i * 13) % kNamesPerList));
            else if (i % 4 == 1)
                keys.push_back(NameOf((i / 4) % kLists, kNamesPerList + i));
            else
                keys.push_back(NameOf(kLists + 1, i % kNamesPerList));
        }
    }

    const CPropertyList& Deepest() const { return *lists.back(); }

    // The first descriptor of that name, root list first, comparing hashes then names.
    const CPropertyDescriptor* Walk(const std::string& key) const
    {
        const uint32_t hash = CPropertyDescriptor::HashName(key.c_str(), key.size());
        for (const auto& list : lists)
            for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
                if (d->GetNameHash() == hash && key == d->GetName())
                    return d;
        return nullptr;
    }

    std::vector<std::unique_ptr<CPropertyList>> lists;
    std::unordered_map<std::string, const CPropertyDescriptor*> flat;
    std::vector<std::string> keys;
};

void BM_FindKeyInChain(benchmark::State& state)
{
    const LookupChain chain;
    unsigned char object[256] = {};
    double ours = 0;
    double baseline = 0;
    double walk = 0;
    int64_t rounds = 0;
    int64_t hits = 0;
    int64_t baselineHits = 0;
    int64_t walkHits = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (const std::string& key : chain.keys)
        {
            void* base = object;
            const CPropertyDescriptor* found = chain.Deepest().FindProperty(key.c_str(), base);
            hits += found != nullptr;
            benchmark::DoNotOptimize(found);
        }
        const double round = SecondsSince(start);
        start = BenchClock::now();
        for (const std::string& key : chain.keys)
        {
            const auto found = chain.flat.find(key);
            baselineHits += found != chain.flat.end();
            benchmark::DoNotOptimize(found);
        }
        baseline += SecondsSince(start);
        start = BenchClock::now();
        for (const std::string& key : chain.keys)
        {
            const CPropertyDescriptor* found = chain.Walk(key);
            walkHits += found != nullptr;
            benchmark::DoNotOptimize(found);
        }
        walk += SecondsSince(start);
        ours += round;
        ++rounds;
        state.SetIterationTime(round);
    }
    if (hits != baselineHits || hits != walkHits || hits != rounds * kLookups / 2)
        state.SkipWithError("the chain and the map disagree on which names exist");
    else if (ours > 0 && baseline > 0)
    {
        const double lookups = static_cast<double>(rounds) * kLookups;
        state.counters["ns_per_lookup"] = ours * 1e9 / lookups;
        state.counters["baseline_ns"] = baseline * 1e9 / lookups;
        state.counters["walk_ns"] = walk * 1e9 / lookups;
        state.counters["ratio"] = ours / baseline;
    }
}
BENCHMARK(BM_FindKeyInChain)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace propertylookupbench
