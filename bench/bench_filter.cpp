#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tavix_Lib.h"
#include "chain_bounds.h"

using namespace tavix;

namespace {

// A wandering eye position with noise, sampled at 500 Hz, and a mask with a
// blink of 40 samples every 2,000.
struct Recording {
    std::vector<float> position, timeStamps;
    std::vector<std::uint8_t> mask;
    explicit Recording(std::int32_t count) : position(count), timeStamps(count), mask(count, 1) {
        std::mt19937 random(12345);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::int32_t i = 0; i < count; ++i) {
            position[i] = 5.0f * std::sin(0.003f * static_cast<float>(i)) + noise(random);
            timeStamps[i] = 0.002f * static_cast<float>(i);
            if (i % 2000 < 40) mask[i] = 0;
        }
    }
};

// Arguments: count, kernel length.  A step is one weight of one filtered
// position: acc = weight x sample + acc, rounded, the weight shared by the
// positions that run side by side.
void BM_Filter_Lib(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto kernelLength = static_cast<std::int32_t>(state.range(1));
    const Recording recording(count);
    std::vector<float> kernel(kernelLength);
    for (std::int32_t j = 0; j < kernelLength; ++j) kernel[j] = 1.0f + static_cast<float>(j % 7);
    std::vector<float> destination(count);
    const bench::ChainBounds bounds =
        bench::measure_chains<kX87ChainsAtOnce, float>([](float acc, const float* weight, const float* sample) {
            return to_float(wide(*weight) * wide(*sample) + wide(acc));
        });
    const double elapsed = bench::timed_loop(state, [&] {
        benchmark::DoNotOptimize(Filter_Lib(recording.position.data(), count, kernel.data(), kernelLength,
                                            destination.data(), recording.mask.data()));
    });
    const double steps = static_cast<double>(count - kernelLength) * kernelLength;
    state.SetItemsProcessed(state.iterations() * count);
    bench::report(state, elapsed, steps, bounds.latencyNs, bounds.throughputNs);
}
BENCHMARK(BM_Filter_Lib)
    ->ArgNames({"count", "kernel"})
    ->ArgsProduct({{1000, 100000, 300000}, {5, 15, 51}})
    ->Unit(benchmark::kMicrosecond);

// The bound of one sample: its difference quotient (an x87 division, each
// independent of the others), w additions of a window sum, four to a packed
// SSE addition, and the float division of its mean.
struct VelocityBounds {
    bench::ChainBounds difference, addition, mean;
    double oneChainNs(std::int32_t w) const { return difference.latencyNs + w * addition.latencyNs + mean.latencyNs; }
    double boundNs(std::int32_t w) const {
        return difference.throughputNs + w * addition.throughputNs + mean.throughputNs;
    }
};
VelocityBounds velocity_bounds() {
    VelocityBounds bounds{};
    bounds.difference = bench::measure_chains<kX87ChainsAtOnce, float>([](float s, const float* t, const float* p) {
        return to_float((wide(*p) - wide(s)) / (wide(*t) - 0.5L));
    });
#if defined(__SSE2__)
    bounds.addition = bench::measure_chains<4, __m128>(
        [](__m128 sums, const float*, const float* samples) { return _mm_add_ps(sums, _mm_loadu_ps(samples)); });
    // Four samples a step; the latency stays that of one window sum alone.
    bounds.addition.throughputNs /= 4;
#else
    bounds.addition = bench::measure_chains<kX87ChainsAtOnce, float>(
        [](float sum, const float*, const float* sample) { return to_float(wide(*sample) + wide(sum)); });
#endif
    bounds.mean = bench::measure_chains<kX87ChainsAtOnce, float>(
        [](float s, const float* n, const float* sum) { return (*sum - s) / *n; });
    return bounds;
}

// Arguments: count, window.  A step is one sample.
void BM_CalcVelocity_Lib(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto window = static_cast<std::int32_t>(state.range(1));
    const Recording recording(count);
    std::vector<float> velocity(count, 0.0f);
    const VelocityBounds bounds = velocity_bounds();
    const double elapsed = bench::timed_loop(state, [&] {
        CalcVelocity_Lib(velocity.data(), recording.position.data(), recording.timeStamps.data(), count,
                         recording.mask.data(), window);
    });
    state.SetItemsProcessed(state.iterations() * count);
    bench::report(state, elapsed, count, bounds.oneChainNs(window), bounds.boundNs(window));
}
BENCHMARK(BM_CalcVelocity_Lib)
    ->ArgNames({"count", "window"})
    ->ArgsProduct({{1000, 100000, 300000}, {5, 15, 51}})
    ->Unit(benchmark::kMicrosecond);

// Each call starts from the same block, a cleared accumulator and a zero
// tail (the carry would otherwise grow the values call after call); the
// resets cost O(block + kernel) against the O(block x kernel) convolution.
void BM_CONVOLVE(benchmark::State& state) {
    const auto blockLength = static_cast<std::int32_t>(state.range(0));
    const auto kernelLength = static_cast<std::int32_t>(state.range(1));
    const Recording recording(blockLength);
    std::vector<float> kernel(kernelLength);
    for (std::int32_t j = 0; j < kernelLength; ++j) kernel[j] = 1.0f / static_cast<float>(kernelLength);
    std::vector<float> block(blockLength);
    std::vector<float> accumulator(static_cast<std::size_t>(blockLength) + kernelLength);
    std::vector<float> tail(std::min(blockLength, kernelLength));
    for (auto _ : state) {
        std::memcpy(block.data(), recording.position.data(), block.size() * sizeof(float));
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
        std::fill(tail.begin(), tail.end(), 0.0f);
        benchmark::DoNotOptimize(
            CONVOLVE(block.data(), blockLength, kernel.data(), kernelLength, accumulator.data(), tail.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockLength);
}
BENCHMARK(BM_CONVOLVE)->Args({256, 16})->Args({256, 256})->Args({4096, 16})->Args({4096, 256});

}  // namespace
