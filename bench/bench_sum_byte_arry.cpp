/*
 * Times SumByteArry over a thousand and a million equal bytes, reporting throughput.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "Tavix_Lib.h"

static void BM_SumByteArry(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x81);
    // The sum is otherwise unused, so without DoNotOptimize the call could be dropped.
    for (auto _ : state) benchmark::DoNotOptimize(SumByteArry(bytes.data(), static_cast<int32_t>(bytes.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumByteArry)->Arg(1000)->Arg(1000000);
