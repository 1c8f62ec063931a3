#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Tavix_Lib.h"
#include "chain_bounds.h"

using namespace tavix;

namespace {

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> series(count);
    for (float& x : series) x = unit(random);
    return series;
}

// One step of a lag's sum, with the deviation of a_k shared by the lags that
// run side by side, as in the routine; measured beside each case.
bench::ChainBounds lag_bounds() {
    return bench::measure_chains<kX87ChainsAtOnce, float>([](float s, const float* a, const float* b) {
        return to_float(wide(s) + (wide(*a) - 0.5L) * (wide(*b) - 0.25L));
    });
}

// Arguments: count, maxLag, circular.  Computed normalisation.  A step is
// one multiply-add of a lag's sum.
void BM_CrossCorrelate(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto maxLag = static_cast<std::int32_t>(state.range(1));
    const auto circular = static_cast<std::int32_t>(state.range(2));
    const std::vector<float> a = noise(static_cast<std::size_t>(count), 1);
    const std::vector<float> b = noise(static_cast<std::size_t>(count), 2);
    std::vector<float> correlation(2 * static_cast<std::size_t>(maxLag));
    const bench::ChainBounds bounds = lag_bounds();
    const double elapsed = bench::timed_loop(state, [&] {
        benchmark::DoNotOptimize(CrossCorrelate(a.data(), count, b.data(), count, maxLag, circular, 1.0f,
                                                correlation.data()));
    });
    // Linear lags pair count - |j| samples, circular ones all count.
    double steps = 0;
    for (std::int64_t j = -maxLag; j < maxLag; ++j) steps += circular != 0 ? count : count - (j < 0 ? -j : j);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps));
    bench::report(state, elapsed, steps, bounds.latencyNs, bounds.throughputNs);
}
BENCHMARK(BM_CrossCorrelate)
    ->ArgNames({"count", "maxLag", "circular"})
    ->ArgsProduct({{1000, 10000}, {50, 500}, {0, 1}})
    // A 10-minute recording at 500 Hz.
    ->Args({300000, 500, 0})
    ->Args({300000, 500, 1})
    ->Unit(benchmark::kMillisecond);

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
