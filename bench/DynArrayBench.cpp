// One million pointer appends to CDynArray, beside std::vector<void*>::push_back doing
// the same in the same run; both start empty, so growth is part of the cost.
#include "core/DynArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace dynarray_bench
{
constexpr intptr_t kAppends = 1000000;
} // namespace dynarray_bench

static void BM_DynArrayAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        CDynArray<void*> array;
        for (intptr_t i = 0; i < dynarray_bench::kAppends; ++i)
            array.Append(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(array.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dynarray_bench::kAppends);
}
BENCHMARK(BM_DynArrayAppend)->Unit(benchmark::kMillisecond);

static void BM_DynArrayAppendVectorBaseline(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<void*> array;
        for (intptr_t i = 0; i < dynarray_bench::kAppends; ++i)
            array.push_back(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dynarray_bench::kAppends);
}
BENCHMARK(BM_DynArrayAppendVectorBaseline)->Unit(benchmark::kMillisecond);
