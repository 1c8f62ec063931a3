// The two sine-cycle fits on one cycle of a noisy recording with gaps.
// Besides the time of a call, each benchmark reports the passes it ran, the
// grid points they visited, the cost per valid sample per grid point, and
// whether the call timed out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "sinefit/sine_fit.h"

using namespace tavix;
using namespace tavix::sinefit;

namespace {

// One cycle over samples 0..count: offset + amplitude x sin(0.7 + 2 pi i /
// count) with noise of 2 % of the amplitude, and a blink of 3 % of the cycle.
struct Cycle {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    std::int32_t validCount = 0;
    Cycle(std::int32_t count, float amplitude, float offset) : samples(count + 1), mask(count + 1, 1) {
        std::mt19937 random(20261222);
        std::normal_distribution<double> noise(0.0, 0.02 * amplitude);
        for (std::int32_t i = 0; i <= count; ++i) {
            samples[i] = static_cast<float>(offset + amplitude * std::sin(0.7 + i * 2.0 * M_PI / count) + noise(random));
            if (i > count / 3 && i <= count / 3 + count * 3 / 100) mask[i] = 0;
            validCount += mask[i];
        }
    }
};

std::int64_t scan_length(const Range& range) {
    std::int64_t n = 0;
    float_stepped_scan(range.low, range.high, range.step, [&](float) { ++n; });
    return n;
}

struct Tally {
    std::int64_t passes = 0, gridPoints = 0;
};
Tally* tally = nullptr;

bool counting_evaluate(const Stretch& stretch, const Grid& grid, Best& best) {
    ++tally->passes;
    const std::int64_t amplitudes = scan_length(grid.amplitude), phases = scan_length(grid.phase);
    tally->gridPoints += amplitudes * phases * (grid.fitOffset ? scan_length(grid.offset) : 1);
    return evaluate_grid(stretch, grid, best);
}

// Arguments: samples per cycle, amplitude, offset, and 1 for the
// three-parameter search or 0 for the two-parameter one.
template <bool TwoCos>
void BM_Fit(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto trueAmplitude = static_cast<float>(state.range(1));
    const auto trueOffset = static_cast<float>(state.range(2));
    const bool fitOffset = state.range(3) != 0;
    const Cycle cycle(count, trueAmplitude, trueOffset);
    const float timeLimit = 300.0f;
    Tally total;
    float acceptance = 0.0f;
    for (auto _ : state) {
        float amplitude = 0.9f * trueAmplitude, phase = 0.5f, offset = fitOffset ? 0.0f : -1000.0f;
        acceptance = 0.5f;
        const FitCall call{cycle.samples.data(), 0, count, &amplitude, &phase, &offset, cycle.mask.data(),
                           &acceptance, &timeLimit};
        tally = &total;
        ModelFpScope fp;
        if (TwoCos)
            fit_sine_2cos_cycle(call, counting_evaluate);
        else
            fit_sine_cycle(call, counting_evaluate);
        benchmark::DoNotOptimize(amplitude);
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["passes"] = static_cast<double>(total.passes) / calls;
    state.counters["grid_points"] = static_cast<double>(total.gridPoints) / calls;
    state.counters["ns_per_sample_point"] = benchmark::Counter(
        static_cast<double>(total.gridPoints) * cycle.validCount * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["timed_out"] = acceptance == -1.0f;
}

// Three-parameter searches grow with the amplitude (the offset step follows
// the amplitude step), so the big ones run once.
void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"samples", "amplitude", "offset", "fit_offset"});
    for (const std::int64_t samples : {250, 1000, 2000}) b->Args({samples, 10, 2, 1});
    b->Args({1000, 1, 0, 1});
    b->Args({1000, 10, 2, 0});
    b->Args({4000, 10, 0, 0});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Fit, false)->Name("FitToSineCycle")->Apply(cases);
BENCHMARK_TEMPLATE(BM_Fit, true)->Name("FitToSine2CosCycle")->Apply(cases);

}  // namespace
