#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Tavix_Lib.h"

namespace {

constexpr std::int32_t kSamples = 100000;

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

void BM_Filter_Lib(benchmark::State& state) {
    const auto kernelLength = static_cast<std::int32_t>(state.range(0));
    const Recording recording(kSamples);
    std::vector<float> kernel(kernelLength);
    for (std::int32_t j = 0; j < kernelLength; ++j) kernel[j] = 1.0f + static_cast<float>(j % 7);
    std::vector<float> destination(kSamples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Filter_Lib(recording.position.data(), kSamples, kernel.data(), kernelLength,
                                            destination.data(), recording.mask.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Filter_Lib)->Arg(5)->Arg(51);

void BM_CalcVelocity_Lib(benchmark::State& state) {
    const auto window = static_cast<std::int32_t>(state.range(0));
    const Recording recording(kSamples);
    std::vector<float> velocity(kSamples, 0.0f);
    for (auto _ : state) {
        CalcVelocity_Lib(velocity.data(), recording.position.data(), recording.timeStamps.data(), kSamples,
                         recording.mask.data(), window);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CalcVelocity_Lib)->Arg(5)->Arg(51);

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
