#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Tavix_Lib.h"

namespace {

constexpr std::int32_t kPairs = 1000000;

// Horizontal samples, then vertical ones, spread over a typical range of eye
// position in degrees.
std::vector<float> eye_positions(std::int32_t pairs) {
    std::mt19937 random(6);
    std::uniform_real_distribution<float> degrees(-40.0f, 40.0f);
    std::vector<float> positions(2 * static_cast<std::size_t>(pairs));
    for (float& v : positions) v = degrees(random);
    return positions;
}

// Each iteration works in place; the sign of the offsets and angles flips
// from one iteration to the next so the samples stay in range.

void BM_TranslateEye(benchmark::State& state) {
    std::vector<float> samples = eye_positions(kPairs);
    float offset = 0.75f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateEye_Lib(samples.data(), kPairs, &offset));
        benchmark::ClobberMemory();
        offset = -offset;
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_RotateEye(benchmark::State& state) {
    std::vector<float> positions = eye_positions(kPairs);
    float angle = 12.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RotateEye_Lib(positions.data(), kPairs, &angle));
        benchmark::ClobberMemory();
        angle = -angle;
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_TranslateRotateEye(benchmark::State& state) {
    std::vector<float> positions = eye_positions(kPairs);
    const float dx = 3.5f, dy = -2.25f;
    float angle = 12.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranslateRotateEye_Lib(positions.data(), kPairs, &dx, &dy, &angle));
        benchmark::ClobberMemory();
        angle = -angle;
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

}  // namespace

// One call moves 1,000,000 pairs (TranslateEye_Lib: 1,000,000 samples).
BENCHMARK(BM_TranslateEye)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateEye)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateRotateEye)->Unit(benchmark::kMillisecond);
