#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tavix_Lib.h"
#include "chain_bounds.h"

using namespace tavix;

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

// The bound of one sample: a packed float addition in place over the same
// array, four samples at a time, as fast as loads and stores let it; beside
// it, one float-rounded addition after another.
bench::ChainBounds translate_bounds(std::vector<float>& samples) {
    ModelFpScope fp;
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    float* x = samples.data();
    bench::ChainBounds bounds{};
    float shift = 0.5f;
    bounds.latencyNs = bench::ns_per_step(count, [&] {
        for (std::int64_t i = 0; i < count; ++i) x[i] = to_float(wide(shift) + wide(x[i]));
        benchmark::ClobberMemory();
        shift = -shift;
    });
#if defined(__SSE2__)
    bounds.throughputNs = bench::ns_per_step(count, [&] {
        const __m128 shifts = _mm_set1_ps(shift);
        for (std::int64_t i = 0; i + 4 <= count; i += 4)
            _mm_storeu_ps(x + i, _mm_add_ps(_mm_loadu_ps(x + i), shifts));
        benchmark::ClobberMemory();
        shift = -shift;
    });
#else
    bounds.throughputNs = bounds.latencyNs;
#endif
    return bounds;
}

// Argument: count.  A step is one sample.
void BM_TranslateEye(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    std::vector<float> samples = eye_positions(count);
    samples.resize(static_cast<std::size_t>(count));
    const bench::ChainBounds bounds = translate_bounds(samples);
    float offset = 0.75f;
    const double elapsed = bench::timed_loop(state, [&] {
        benchmark::DoNotOptimize(TranslateEye_Lib(samples.data(), count, &offset));
        offset = -offset;
    });
    state.SetItemsProcessed(state.iterations() * count);
    bench::report(state, elapsed, count, bounds.latencyNs, bounds.throughputNs);
    // What a call costs before its first sample (the floating-point control
    // taken and given back), and the ratio to the bound with it added: at a
    // thousand samples it is most of the time.
    const double callNs = bench::ns_per_step(1000, [&] {
        for (int call = 0; call < 1000; ++call) benchmark::DoNotOptimize(TranslateEye_Lib(samples.data(), 0, &offset));
    });
    state.counters["call_ns"] = callNs;
    state.counters["x_bound_with_call"] = state.counters["ns_per_step"] / (bounds.throughputNs + callNs / count);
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

BENCHMARK(BM_TranslateEye)->ArgName("count")->Arg(1000)->Arg(300000)->Arg(kPairs)->Unit(benchmark::kMicrosecond);
// One call moves 1,000,000 pairs.
BENCHMARK(BM_RotateEye)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateRotateEye)->Unit(benchmark::kMillisecond);
