// The two sine-cycle fits on one cycle of a noisy recording with a blink,
// with the library's evaluation of a pass (timed by the benchmark) and, side
// by side, the plain evaluation (timed once).  Each row reports:
//   passes, grid_points         of the library's call;
//   plain_s, ratio              the plain call's time and plain / library;
//   same                        1 when both calls give the same outputs;
//   passes_0.1s, plain_0.1s     passes completed with a 0.1 s limit;
//   done_0.1s                   1 when the library's call with a 0.1 s limit
//                               still ends by its shrink test, with the same
//                               outputs as without a limit.
// A fit whose search repeats an unchanged stage runs to its limit (2 s
// here) on both sides; its ratio compares the time per pass.  At the end the
// geometric mean of the ratios is printed.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "sinefit/sine_fit.h"
#include "support/plain_evaluation.h"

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

struct Outcome {
    float amplitude, phase, offset, acceptance;
    std::int64_t passes = 0, gridPoints = 0;
    double seconds = 0;
    bool same_outputs(const Outcome& o) const {
        return std::bit_cast<std::uint32_t>(amplitude) == std::bit_cast<std::uint32_t>(o.amplitude) &&
               std::bit_cast<std::uint32_t>(phase) == std::bit_cast<std::uint32_t>(o.phase) &&
               std::bit_cast<std::uint32_t>(offset) == std::bit_cast<std::uint32_t>(o.offset) &&
               std::bit_cast<std::uint32_t>(acceptance) == std::bit_cast<std::uint32_t>(o.acceptance);
    }
};

Outcome* counting = nullptr;
GridEvaluator counted = nullptr;

bool counting_evaluate(const Stretch& stretch, const Grid& grid, Best& best) {
    ++counting->passes;
    const std::int64_t amplitudes = scan_length(grid.amplitude), phases = scan_length(grid.phase);
    counting->gridPoints += amplitudes * phases * (grid.fitOffset ? scan_length(grid.offset) : 1);
    return counted(stretch, grid, best);
}

Outcome fit(bool twoCos, const Cycle& cycle, float trueAmplitude, bool fitOffset, GridEvaluator evaluate,
            float timeLimit) {
    Outcome outcome{};
    float amplitude = 0.9f * trueAmplitude, phase = 0.5f, offset = fitOffset ? 0.0f : -1000.0f, acceptance = 0.5f;
    const auto count = static_cast<std::int32_t>(cycle.samples.size()) - 1;
    const FitCall call{cycle.samples.data(), 0, count, &amplitude, &phase, &offset, cycle.mask.data(),
                       &acceptance, &timeLimit};
    counting = &outcome;
    counted = evaluate;
    const auto start = std::chrono::steady_clock::now();
    {
        ModelFpScope fp;
        if (twoCos)
            fit_sine_2cos_cycle(call, counting_evaluate);
        else
            fit_sine_cycle(call, counting_evaluate);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.amplitude = amplitude;
    outcome.phase = phase;
    outcome.offset = offset;
    outcome.acceptance = acceptance;
    return outcome;
}

std::vector<double> ratios;

// Arguments: samples per cycle, amplitude, offset, 1 for the three-parameter
// search or 0 for the two-parameter one, and the time limit in seconds.
template <bool TwoCos>
void BM_Fit(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const auto amplitude = static_cast<float>(state.range(1));
    const bool fitOffset = state.range(3) != 0;
    const auto limit = static_cast<float>(state.range(4));
    const Cycle cycle(count, amplitude, static_cast<float>(state.range(2)));
    Outcome fast{};
    for (auto _ : state) fast = fit(TwoCos, cycle, amplitude, fitOffset, evaluate_grid, limit);

    const Outcome plain = fit(TwoCos, cycle, amplitude, fitOffset, testing::evaluate_grid_plain, limit);
    const Outcome fastLimited = fit(TwoCos, cycle, amplitude, fitOffset, evaluate_grid, 0.1f);
    const Outcome plainLimited = fit(TwoCos, cycle, amplitude, fitOffset, testing::evaluate_grid_plain, 0.1f);
    const double ratio = (plain.seconds / plain.passes) / (fast.seconds / fast.passes);
    ratios.push_back(ratio);
    state.counters["passes"] = static_cast<double>(fast.passes);
    state.counters["grid_points"] = static_cast<double>(fast.gridPoints);
    state.counters["plain_s"] = plain.seconds;
    state.counters["ratio"] = ratio;
    state.counters["same"] = fast.same_outputs(plain) && fast.passes == plain.passes;
    state.counters["passes_0.1s"] = static_cast<double>(fastLimited.passes);
    state.counters["plain_0.1s"] = static_cast<double>(plainLimited.passes);
    state.counters["done_0.1s"] = fastLimited.acceptance != -1.0f && fastLimited.same_outputs(fast);
}

// On this recording FitToSineCycle repeats an unchanged stage until its
// limit in two cases: 250 samples in the three-parameter search, and 1,000
// with an offset in the two-parameter search; they run with a limit of 2 s.
template <bool TwoCos>
void cases(benchmark::internal::Benchmark* b) {
    const std::int64_t repeating = TwoCos ? 120 : 2;
    b->ArgNames({"samples", "amplitude", "offset", "fit_offset", "limit"});
    b->Args({250, 10, 2, 1, repeating});
    for (const std::int64_t samples : {1000, 2000, 4000}) b->Args({samples, 10, 2, 1, 120});
    b->Args({1000, 1, 0, 1, 120});
    b->Args({1000, 10, 2, 0, repeating});
    b->Args({4000, 10, 0, 0, 120});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Fit, false)->Name("FitToSineCycle")->Apply(cases<false>);
BENCHMARK_TEMPLATE(BM_Fit, true)->Name("FitToSine2CosCycle")->Apply(cases<true>);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ratios.empty()) {
        double logSum = 0;
        for (const double r : ratios) logSum += std::log(r);
        std::printf("geometric mean of plain / library over %zu cases: %.1f\n", ratios.size(),
                    std::exp(logSum / static_cast<double>(ratios.size())));
    }
    return 0;
}
