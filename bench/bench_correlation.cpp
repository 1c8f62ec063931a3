#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Tavix_Lib.h"

namespace {

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> series(count);
    for (float& x : series) x = unit(random);
    return series;
}

// Arguments: count, maxLag, circular.  Computed normalisation.
void BM_CrossCorrelate(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto maxLag = static_cast<std::int32_t>(state.range(1));
    const auto circular = static_cast<std::int32_t>(state.range(2));
    const std::vector<float> a = noise(static_cast<std::size_t>(count), 1);
    const std::vector<float> b = noise(static_cast<std::size_t>(count), 2);
    std::vector<float> correlation(2 * static_cast<std::size_t>(maxLag));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CrossCorrelate(a.data(), count, b.data(), count, maxLag, circular, 1.0f,
                                                correlation.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * 2 * maxLag);  // multiply-adds
}
BENCHMARK(BM_CrossCorrelate)
    ->ArgNames({"count", "maxLag", "circular"})
    ->ArgsProduct({{1000, 10000}, {50, 500}, {0, 1}});

void BM_CorrCoefficient(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<float> a = noise(count, 3);
    const std::vector<float> b = noise(count, 4);
    std::vector<std::uint8_t> mask(count, 1);
    for (std::size_t i = 0; i < count; i += 7) mask[i] = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CorrCoefficient_Lib(a.data(), b.data(), mask.data(), 0, static_cast<std::int32_t>(count - 1)));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_CorrCoefficient)->Arg(10000)->Arg(1000000);

}  // namespace
