// The two sine-cycle fits, timed with the library's evaluation of a pass and,
// where it can be afforded, side by side with the plain evaluation (timed
// once, in the same run).  Times are the thread's processor time.  The sets
// of cases:
//
//  FitToSineCycle / FitToSine2CosCycle  one cycle of a noisy recording with a
//      blink, estimates formed from the data as tavix forms them:
//        passes, grid_points  of the library's call;
//        plain_s, ratio       the plain call's time and plain / library;
//        same                 1 when both calls give the same outputs.
//      The geometric mean of the ratios of each routine and search is printed
//      at the end.
//  Repeating  FitToSineCycle on cycles with a negative phase, whose search
//      comes back to an earlier restart's state and ends there:
//        seconds              of one call (limit 2 s);
//        same_as_limit        1 when a run stopped by its limit just before
//                             the repeat shows gives the same outputs
//                             (time-out mark included).
//  LargePhase  FitToSine2CosCycle with a phase estimate of 1e3, 1e4 or 1e5 rad
//      on 17 samples of sin(2 pi i / 16), all four passes: seconds, passes,
//      and, with TAVIX_BASELINE_LIBRARY naming another build of the library
//      (bench/build_baseline.sh COMMIT makes one), the same call through
//      this library's export and through the baseline's, in turn:
//        export_s, baseline_s  the time of one call through each;
//        baseline_ratio        baseline_s / export_s;
//        same_as_baseline      1 when both gave the same outputs.
//  PerCycle  both fits on one cycle of 126 or 501 samples with a blink, both
//      searches, with export_s, baseline_s, baseline_ratio and
//      same_as_baseline as above; the geometric mean of the ratios over the
//      eight cases is printed at the end.
//  SpeedUp  what each speed-up of PassOptions buys: one call with that one
//      switched off (label "without ...") against the same call with all on
//      (all_on_s, slowdown = seconds / all_on_s, same), on four calls:
//      FitToSineCycle on 501 samples (three parameters), FitToSine2CosCycle
//      on 501 (two), the phase estimate 1e3, and 1.3e4 on one valid sample.
//  LittlePhaseInformation  the same fit with an estimate of 1.3e5 rad (its
//      second pass scans about 12.5 million phases, near the most a pass
//      can) on samples that say little about the phase: one valid sample,
//      two, 17 equal ones, or 16 equal ones on a whole cycle (the 17th
//      invalid), where every phase's exact sums are equal and only the float
//      rounding tells the phases apart.  The acceptance fraction is 0.5, so
//      that equal samples are surely rejected and their passes settled, or
//      with any_fit +inf, so that every fit is accepted and each pass is
//      evaluated.
//  LongStretch  300,000 samples of a sine with noise, fitted with a limit of
//      1 s (over_limit: seconds / limit), and FitToSine2CosCycle with a limit
//      of 0 on 20,001 samples of pure noise (mean 0, sd 1) with an amplitude
//      estimate of 0.01, as tavix forms it for noise ("range is too small").
//  Huge  FitToSine2CosCycle on 1,668 samples of a sine with one outlier,
//      every second sample invalid, from an amplitude estimate of
//      2,052,701.5 and a phase estimate of 197,575 (acceptance 0.61946398,
//      limit 0.01 s), and on 300,000 samples of noise as `tavix fit2` fits
//      them by default (estimates from the data, limit 1 s): seconds,
//      passes.
//  FarPhase  FitToSine2CosCycle, two parameters, on 7,811 samples of a
//      sine with noise from an amplitude estimate of -3 and a phase estimate
//      of 15,262.75 (a second pass of 22 million grid points, one phase in
//      twenty near the best sum), and on 7,992 samples of a sine with an
//      outlier from 0.0366 and 93,354.83 (136 million grid points), every
//      fit accepted so that their passes are evaluated: seconds, passes, and
//      the same call with the followed sums off: followed_off_s,
//      followed_ratio, same.
//  LongPass  the longest call of each class that long_pass_search found
//      (A to F, kLongPasses), ended after its longest pass: seconds,
//      passes, grid_points.
//  SumLanes  the exact sums of a row side by side (sum_lanes<8>, the stored
//      sines of 501 valid samples, none left early) against a tight loop
//      of the same arithmetic on the same data (eight sums, each sample's
//      product of amplitude and sine formed once): ns_per_lane_step of
//      each, and x_tight, their ratio.
//  PursuitY  each routine on every cycle of the y channel of the demo's
//      pursuit recording (tools/tavix/sample), which a sine explains poorly,
//      through the exports as a host calls them: seconds for all cycles;
//      with TAVIX_BASELINE_LIBRARY, the same calls through the baseline's
//      exports in the same run: baseline_s and baseline_ratio (baseline /
//      this library), each the best of five runs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <time.h>

#include "Tavix_Lib.h"
#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "long_pass_calls.h"
#include "sinefit/pass/exact_sums.h"
#include "sinefit/sine_fit.h"
#include "support/plain_evaluation.h"

using namespace tavix;
using namespace tavix::sinefit;

namespace {

// One cycle over samples 0..count: offset + amplitude x sin(phase + 2 pi i /
// count) with Gaussian noise of `noise` x amplitude (or of `noise` itself
// when the amplitude is 0), and optionally a blink of 3 % of the cycle.
struct Cycle {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    Cycle(std::int32_t count, double amplitude, double phase, double offset, double noise, bool blink)
        : samples(count + 1), mask(count + 1, 1) {
        std::mt19937 random(20261222);
        std::normal_distribution<double> gauss(0.0, amplitude != 0 ? noise * amplitude : noise);
        for (std::int32_t i = 0; i <= count; ++i) {
            samples[i] = static_cast<float>(offset + amplitude * std::sin(phase + i * 2.0 * M_PI / count) +
                                            gauss(random));
            if (blink && i > count / 3 && i <= count / 3 + count * 3 / 100) mask[i] = 0;
        }
    }
};

struct Estimates {
    float amplitude, phase;
};

// As tavix forms them: the one-cycle Fourier component of the valid samples.
Estimates estimates_from_data(const Cycle& cycle) {
    const auto count = static_cast<std::int32_t>(cycle.samples.size()) - 1;
    double sum = 0, s = 0, c = 0;
    int valid = 0;
    for (std::int32_t i = 0; i <= count; ++i)
        if (cycle.mask[i]) sum += cycle.samples[i], ++valid;
    const double mean = sum / valid;
    for (std::int32_t i = 0; i <= count; ++i) {
        if (!cycle.mask[i]) continue;
        s += (cycle.samples[i] - mean) * std::sin(2 * M_PI * i / count);
        c += (cycle.samples[i] - mean) * std::cos(2 * M_PI * i / count);
    }
    return {static_cast<float>(2 * std::hypot(s, c) / valid), static_cast<float>(std::atan2(c, s))};
}

std::int64_t scan_length(const Range& range) { return tavix::scan_length(range.low, range.high, range.step); }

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

struct Call {
    bool twoCos;
    const Cycle* cycle;
    Estimates estimates;
    bool fitOffset;
    float timeLimit;
    GridEvaluator evaluate = evaluate_grid;
    std::int64_t limitPassesAfter = -1;  // >= 0: the limit runs out at the end of that pass
    float acceptance = 0.5f;
    // As the exports do: a search whose outcome is settled leaves its passes
    // unevaluated (the plain calls evaluate every pass).
    SettledPasses settled = SettledPasses::Skip;
};

// The floats a fit of `c` reads and writes, as the call starts them, and
// the stretch's last index.
struct FitFloats {
    float amplitude, phase, offset, acceptance;
    explicit FitFloats(const Call& c)
        : amplitude(c.estimates.amplitude),
          phase(c.estimates.phase),
          offset(c.fitOffset ? 0.0f : -1000.0f),
          acceptance(c.acceptance) {}
    void into(Outcome& o) const {
        o.amplitude = amplitude;
        o.phase = phase;
        o.offset = offset;
        o.acceptance = acceptance;
    }
};

std::int32_t last_index(const Call& c) { return static_cast<std::int32_t>(c.cycle->samples.size()) - 1; }

// The call in progress: its outcome, evaluation and time limit.  The limit is
// read afresh after every pass, so a pass can make it run out.
Outcome* counting = nullptr;
const Call* current = nullptr;
float currentLimit = 0;

bool counting_evaluate(const Stretch& stretch, const Grid& grid, Best& best) {
    ++counting->passes;
    const std::int64_t amplitudes = scan_length(grid.amplitude), phases = scan_length(grid.phase);
    counting->gridPoints += amplitudes * phases * (grid.fitOffset ? scan_length(grid.offset) : 1);
    const bool improved = current->evaluate(stretch, grid, best);
    if (counting->passes == current->limitPassesAfter) currentLimit = -std::numeric_limits<float>::infinity();
    return improved;
}

// The calling thread's processor time: on a shared machine, less noisy than
// the wall clock.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

Outcome fit(const Call& c) {
    Outcome outcome{};
    FitFloats floats(c);
    currentLimit = c.timeLimit;
    const FitCall call{c.cycle->samples.data(),
                       0,
                       last_index(c),
                       &floats.amplitude,
                       &floats.phase,
                       &floats.offset,
                       c.cycle->mask.data(),
                       &floats.acceptance,
                       &currentLimit};
    counting = &outcome;
    current = &c;
    const double start = thread_seconds();
    {
        ModelFpScope fp;
        if (c.twoCos)
            fit_sine_2cos_cycle(call, counting_evaluate, c.settled);
        else
            fit_sine_cycle(call, counting_evaluate);
    }
    outcome.seconds = thread_seconds() - start;
    floats.into(outcome);
    return outcome;
}

void report(benchmark::State& state, const Outcome& o) {
    state.counters["passes"] = static_cast<double>(o.passes);
    state.counters["grid_points"] = static_cast<double>(o.gridPoints);
    state.counters["seconds"] = o.seconds;
}

// Ratios by routine (FitToSine2CosCycle second) and search (three-parameter
// second).
std::vector<double> ratios[2][2];

// Arguments: samples per cycle, amplitude, offset, 1 for the three-parameter
// search or 0 for the two-parameter one.
template <bool TwoCos>
void BM_Fit(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const Cycle cycle(count, static_cast<double>(state.range(1)), 0.7, static_cast<double>(state.range(2)), 0.02,
                      true);
    Call call{TwoCos, &cycle, estimates_from_data(cycle), state.range(3) != 0, 120.0f};
    Outcome fast{};
    for (auto _ : state) fast = fit(call);
    call.evaluate = testing::evaluate_grid_plain;
    call.settled = SettledPasses::Evaluate;
    const Outcome plain = fit(call);
    const double ratio = plain.seconds / fast.seconds;
    ratios[TwoCos][call.fitOffset].push_back(ratio);
    report(state, fast);
    state.counters["plain_s"] = plain.seconds;
    state.counters["ratio"] = ratio;
    state.counters["same"] = fast.same_outputs(plain) && fast.passes == plain.passes;
}

template <bool TwoCos>
void fit_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"samples", "amplitude", "offset", "fit_offset"});
    for (const std::int64_t samples : {500, 2000}) b->Args({samples, 10, 0, 0});
    for (const std::int64_t samples : {250, 1000, 2000, 4000}) b->Args({samples, 10, 2, 1});
    b->Args({1000, 1, 0, 1});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Fit, false)->Name("FitToSineCycle")->Apply(fit_cases<false>);
BENCHMARK_TEMPLATE(BM_Fit, true)->Name("FitToSine2CosCycle")->Apply(fit_cases<true>);

// Arguments: samples per cycle, 1 for the three-parameter search.
void BM_Repeating(benchmark::State& state) {
    const Cycle cycle(static_cast<std::int32_t>(state.range(0)), 10.0, -1.0, 2.0, 0.02, true);
    Call call{false, &cycle, estimates_from_data(cycle), state.range(1) != 0, 2.0f};
    Outcome repeating{};
    for (auto _ : state) repeating = fit(call);
    call.limitPassesAfter = repeating.passes - 1;
    const Outcome limited = fit(call);
    report(state, repeating);
    state.counters["same_as_limit"] = repeating.same_outputs(limited) && repeating.acceptance == -1.0f;
}

BENCHMARK(BM_Repeating)
    ->Name("Repeating")
    ->ArgNames({"samples", "fit_offset"})
    ->ArgsProduct({{500, 2000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

using FitExport = void (*)(const float*, std::int32_t, std::int32_t, float*, float*, float*, const std::uint8_t*,
                           float*, const float*);

// The call `c` through an export, as a host makes it: its outputs and time.
Outcome call_export(FitExport fitExport, const Call& c) {
    Outcome outcome{};
    FitFloats floats(c);
    const float limit = c.timeLimit;
    const double start = thread_seconds();
    fitExport(c.cycle->samples.data(), 0, last_index(c), &floats.amplitude, &floats.phase, &floats.offset,
              c.cycle->mask.data(), &floats.acceptance, &limit);
    outcome.seconds = thread_seconds() - start;
    floats.into(outcome);
    return outcome;
}

// The routine of the other build of the library that TAVIX_BASELINE_LIBRARY
// names (bench/build_baseline.sh builds one of any commit), or null without
// one; `error` says why it could not be had.
FitExport baseline_export(const char* routine, std::string& error) {
    const char* path = std::getenv("TAVIX_BASELINE_LIBRARY");
    if (path == nullptr) return nullptr;
    static void* const baseline = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (baseline == nullptr) {
        error = std::string(path) + ": cannot be loaded";
        return nullptr;
    }
    return reinterpret_cast<FitExport>(dlsym(baseline, routine));
}

const char* routine_name(bool twoCos) { return twoCos ? "FitToSine2CosCycle" : "FitToSineCycle"; }

// The baseline's ratio of each per-cycle case (routine, samples and search;
// the last run of a case counts), for their geometric mean.
std::map<std::tuple<bool, std::int64_t, std::int64_t>, double> perCycleRatios;

// The same call through this library's export and the baseline's, in turn,
// `times` times each: export_s and baseline_s (the mean seconds of one
// call), baseline_ratio (baseline_s / export_s) and same_as_baseline (1 when
// every call of both gave the same outputs).
double report_baseline(benchmark::State& state, const Call& call, std::int64_t times) {
    std::string error;
    const FitExport theirs = baseline_export(routine_name(call.twoCos), error);
    if (!error.empty()) state.SkipWithError(error.c_str());
    if (theirs == nullptr) return 0;
    const FitExport own = call.twoCos ? FitToSine2CosCycle : FitToSineCycle;
    double ownSeconds = 0, baselineSeconds = 0;
    bool same = true;
    for (std::int64_t t = 0; t < times; ++t) {
        const Outcome ours = call_export(own, call), baseline = call_export(theirs, call);
        ownSeconds += ours.seconds;
        baselineSeconds += baseline.seconds;
        same = same && ours.same_outputs(baseline);
    }
    const double ratio = baselineSeconds / ownSeconds;
    state.counters["export_s"] = ownSeconds / static_cast<double>(times);
    state.counters["baseline_s"] = baselineSeconds / static_cast<double>(times);
    state.counters["baseline_ratio"] = ratio;
    state.counters["same_as_baseline"] = same;
    return ratio;
}

// Argument: the decimal exponent of the phase estimate.
void BM_LargePhase(benchmark::State& state) {
    Cycle cycle(16, 1.0, 0.0, 0.0, 0.0, false);
    for (std::int32_t i = 0; i <= 16; ++i) cycle.samples[i] = static_cast<float>(std::sin(2 * M_PI * i / 16));
    const Call call{true, &cycle, {1.0f, static_cast<float>(std::pow(10.0, state.range(0)))}, true, 120.0f};
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
    report_baseline(state, call, 1);
}

BENCHMARK(BM_LargePhase)
    ->Name("LargePhase")
    ->ArgName("phase_exponent")
    ->DenseRange(3, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Per-cycle fits as tavix makes them, one cycle of 126 or 501 samples with
// a blink, against the evaluation as it was before, in the same run.
// Arguments: samples per cycle, 1 for the three-parameter search.
template <bool TwoCos>
void BM_PerCycle(benchmark::State& state) {
    const Cycle cycle(static_cast<std::int32_t>(state.range(0)), 10.0, 0.7, state.range(1) != 0 ? 2.0 : 0.0, 0.02,
                      true);
    const Call call{TwoCos, &cycle, estimates_from_data(cycle), state.range(1) != 0, 120.0f};
    Outcome o{};
    double seconds = 0;
    for (auto _ : state) {
        o = fit(call);
        seconds += o.seconds;
    }
    report(state, o);
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
    if (const double ratio = report_baseline(state, call, state.iterations()); ratio > 0)
        perCycleRatios[{TwoCos, state.range(0), state.range(1)}] = ratio;
}

BENCHMARK_TEMPLATE(BM_PerCycle, false)
    ->Name("PerCycle/FitToSineCycle")
    ->ArgNames({"samples", "fit_offset"})
    ->ArgsProduct({{125, 500}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PerCycle, true)
    ->Name("PerCycle/FitToSine2CosCycle")
    ->ArgNames({"samples", "fit_offset"})
    ->ArgsProduct({{125, 500}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// What each speed-up of the evaluation buys: a call with that one switched
// off, against the same call with all of them on (slowdown = off / on).
PassOptions speedUpOptions;
bool evaluate_with_speed_up_options(const Stretch& stretch, const Grid& grid, Best& best) {
    return evaluate_grid_with(stretch, grid, best, speedUpOptions);
}

// Arguments: the case (0: FitToSineCycle on 501 samples, three parameters;
// 1: FitToSine2CosCycle on 501 samples, two parameters; 2: the phase
// estimate 1e3 on 17 samples; 3: the same at 1.3e4 with one valid sample,
// every fit accepted), the switch turned off.
void BM_SpeedUp(benchmark::State& state) {
    const auto kind = state.range(0);
    Cycle cycle =
        kind < 2 ? Cycle(500, 10.0, 0.7, kind == 0 ? 2.0 : 0.0, 0.02, true) : Cycle(16, 1.0, 0.0, 0.0, 0.0, false);
    Call call{kind != 0, &cycle, estimates_from_data(cycle), kind == 0, 120.0f};
    if (kind >= 2) {
        for (std::int32_t i = 0; i <= 16; ++i) {
            cycle.samples[i] = static_cast<float>(std::sin(2 * M_PI * i / 16));
            cycle.mask[i] = kind == 2 || i == 7;
        }
        call.estimates = {1.0f, kind == 2 ? 1e3f : 1.3e4f};
        call.fitOffset = true;
        call.acceptance = std::numeric_limits<float>::infinity();
    }
    call.evaluate = evaluate_with_speed_up_options;
    const SpeedUp& speedUp = kSpeedUps[state.range(1)];
    state.SetLabel(std::string("without ") + speedUp.name);
    speedUpOptions = PassOptions{};
    const Outcome on = fit(call);
    speedUpOptions.*speedUp.flag = false;
    Outcome off{};
    for (auto _ : state) off = fit(call);
    report(state, off);
    state.counters["all_on_s"] = on.seconds;
    state.counters["slowdown"] = off.seconds / on.seconds;
    state.counters["same"] = off.same_outputs(on) && off.passes == on.passes;
}

BENCHMARK(BM_SpeedUp)
    ->Name("SpeedUp")
    ->ArgNames({"case", "switch"})
    ->ArgsProduct({{0, 1, 2, 3}, benchmark::CreateDenseRange(0, std::size(kSpeedUps) - 1, 1)})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: 1, 2, 16 or 17 valid samples (16 and 17: all equal), 1 to fit
// the offset.
void BM_LittlePhaseInformation(benchmark::State& state) {
    Cycle cycle(16, 1.0, 0.0, 0.0, 0.0, false);
    const auto valid = state.range(0);
    for (std::int32_t i = 0; i <= 16; ++i) {
        cycle.samples[i] = valid >= 16 ? 1.5f : static_cast<float>(0.3 * i - 2.0);
        cycle.mask[i] = valid == 17 || (valid == 16 && i < 16) || i == 7 || (valid == 2 && i == 12);
    }
    Call call{true, &cycle, {2.0f, 1.3e5f}, state.range(1) != 0, 0.05f};
    if (state.range(2) != 0) call.acceptance = std::numeric_limits<float>::infinity();
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
}

BENCHMARK(BM_LittlePhaseInformation)
    ->Name("LittlePhaseInformation")
    ->ArgNames({"valid", "fit_offset", "any_fit"})
    ->ArgsProduct({{1, 2, 16, 17}, {1, 0}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: 1 for FitToSine2CosCycle, samples, 1 for pure noise (amplitude
// estimate 0.01), the time limit in seconds.
void BM_LongStretch(benchmark::State& state) {
    const bool noise = state.range(2) != 0;
    const auto count = static_cast<std::int32_t>(state.range(1)) - 1;
    const Cycle cycle = noise ? Cycle(count, 0.0, 0.0, 0.0, 1.0, false) : Cycle(count, 5.0, 0.7, 0.3, 0.1, false);
    Estimates estimates = estimates_from_data(cycle);
    if (noise) estimates.amplitude = 0.01f;
    const auto limit = static_cast<float>(state.range(3));
    const Call call{state.range(0) != 0, &cycle, estimates, true, limit};
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
    if (limit > 0) state.counters["over_limit"] = o.seconds / limit;
}

BENCHMARK(BM_LongStretch)
    ->Name("LongStretch")
    ->ArgNames({"twoCos", "samples", "noise", "limit"})
    ->Args({0, 300000, 0, 1})
    ->Args({1, 300000, 0, 1})
    ->Args({1, 20001, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Argument: 0 for the sine with an outlier, 1 for the noise.
void BM_Huge(benchmark::State& state) {
    const bool noise = state.range(0) != 0;
    Cycle cycle = noise ? Cycle(299999, 0.0, 0.0, 0.0, 1.0, false) : Cycle(1667, 5.0, 0.7, 0.0, 0.0, false);
    Call call{true, &cycle, estimates_from_data(cycle), true, 1.0f};
    if (!noise) {
        cycle.samples[555] = 300.0f;
        for (std::size_t i = 1; i < cycle.mask.size(); i += 2) cycle.mask[i] = 0;
        call.estimates = {2052701.5f, 197575.0f};
        call.acceptance = 0.61946398f;
        call.timeLimit = 0.01f;
    }
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
}

BENCHMARK(BM_Huge)->Name("Huge")->ArgName("noise")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Passes of millions of phases from a phase estimate far from +-pi, where
// the pass's amplitudes barely reach the samples' sine (a negative amplitude
// estimate gives amplitudes of 0.05 to 0.06), so that one phase in twenty
// comes within the float rounding's allowance of the best sum: the long
// passes the long-pass search finds.  Beside the call, the same call with
// the followed sums switched off (followed_off_s, followed_ratio, same).
// Argument: the case (0: FitToSine2CosCycle, two parameters, 7,811 samples
// of 5 sin + noise from the estimates -3 and 15,262.75; 1: 7,992 samples of
// 5 sin with one outlier of 100 from 0.0366 and 93,354.83; limit 0.01 s).
void BM_FarPhase(benchmark::State& state) {
    const bool outlier = state.range(0) != 0;
    Cycle cycle = outlier ? Cycle(7991, 5.0, 0.7, 0.0, 0.0, false) : Cycle(7810, 5.0, 0.7, 0.0, 0.1, false);
    if (outlier) cycle.samples[7991 / 3] += 100.0f;
    Call call{true, &cycle, outlier ? Estimates{0.0366296619f, 93354.8281f} : Estimates{-3.0f, 15262.75f}, false,
              0.01f};
    // Every fit accepted, so that the passes are evaluated: at 0.5 the
    // amplitudes' reach alone rejects the fit before any pass.
    call.acceptance = std::numeric_limits<float>::infinity();
    call.evaluate = evaluate_with_speed_up_options;
    speedUpOptions = PassOptions{};
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
    speedUpOptions.followedSums = false;
    const Outcome off = fit(call);
    speedUpOptions = PassOptions{};
    state.counters["followed_off_s"] = off.seconds;
    state.counters["followed_ratio"] = off.seconds / o.seconds;
    state.counters["same"] = off.same_outputs(o) && off.passes == o.passes;
}

BENCHMARK(BM_FarPhase)
    ->Name("FarPhase")
    ->ArgName("case")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The longest calls of each class that long_pass_search found, as it
// prints them, each ended after the pass where its longest pass ends (the
// search's limit of 0.01 s runs out there): A, the three-parameter first
// pass on 400,000 samples of noise whose amplitudes fall back to "range is
// too small"; B, noise of 20,001 samples from a phase estimate of 5,816;
// C, 20,001 equal samples, every second one valid, from 6,870; D,
// FitToSineCycle on 250 valid samples of a sine with an outlier of 1e8
// from an amplitude estimate of -10,000 and a phase estimate of 1.6e7,
// whose fifth pass scans 8 million offsets a row (an offset range reset
// around the huge mean); E, equal samples, every tenth one valid, offset
// fitted, where the residuals lie far below the samples; F, the same with
// every ninth of 74,093 valid from a phase estimate of 15,897 (77 million
// points in pass 2, nearly every phase's points followed again in double
// precision).
struct LongPass {
    const char* name;
    const char* call;
    std::int64_t passes;
};
const LongPass kLongPasses[] = {
    {"A",
     "FitToSine2CosCycle offset samples=400000 shape=noise valid_every=1 outlier=100 amplitude=-1 phase=0.5 "
     "acceptance=inf data_seed=1",
     1},
    {"B",
     "FitToSine2CosCycle offset samples=20001 shape=noise valid_every=1 outlier=100 amplitude=10 phase=5816 "
     "acceptance=inf data_seed=1",
     2},
    {"C",
     "FitToSine2CosCycle no-offset samples=20001 shape=equal valid_every=2 outlier=100 amplitude=-1 phase=6870 "
     "acceptance=inf data_seed=1",
     2},
    {"D",
     "FitToSineCycle offset samples=500 shape=sine+outlier valid_every=2 outlier=1e+08 amplitude=-10000 "
     "phase=16000000 acceptance=0.5 data_seed=3",
     5},
    {"E",
     "FitToSine2CosCycle offset samples=128905 shape=equal valid_every=10 outlier=100 amplitude=17.6597519 "
     "phase=2225.70654 acceptance=inf data_seed=1667633626",
     2},
    {"F",
     "FitToSine2CosCycle offset samples=74093 shape=equal valid_every=9 outlier=1.66e+03 amplitude=3.40225506 "
     "phase=15896.8926 acceptance=inf data_seed=2658075594",
     2},
};

// Argument: the class (kLongPasses).
void BM_LongPass(benchmark::State& state) {
    const LongPass& pass = kLongPasses[state.range(0)];
    state.SetLabel(pass.name);
    bench::Candidate c;
    if (!bench::parse(pass.call, c)) {
        state.SkipWithError("not a call as long_pass_search prints one");
        return;
    }
    const bench::Recording recording = bench::make_recording(c);
    Cycle cycle(1, 0, 0, 0, 0, false);
    cycle.samples = recording.samples;
    cycle.mask = recording.mask;
    Call call{c.twoCos, &cycle, {c.amplitude, c.phase}, c.fitOffset, 1e30f};
    call.acceptance = c.acceptance;
    call.limitPassesAfter = pass.passes;
    Outcome o{};
    for (auto _ : state) o = fit(call);
    report(state, o);
}

BENCHMARK(BM_LongPass)
    ->Name("LongPass")
    ->ArgName("class")
    ->DenseRange(0, std::size(kLongPasses) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The y channel and validity of the demo's recording, one row per sample.
struct Channel {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
};

Channel pursuit_y() {
    std::ifstream file(TAVIX_SOURCE_DIR "/tools/tavix/sample/pursuit-1hz-500hz.tsv");
    std::string line;
    std::getline(file, line);  // time x y valid target
    Channel y;
    while (std::getline(file, line)) {
        std::istringstream cells(line);
        double time, x, value, valid;
        if (!(cells >> time >> x >> value >> valid)) continue;
        y.samples.push_back(static_cast<float>(value));
        y.mask.push_back(static_cast<std::uint8_t>(valid));
    }
    return y;
}

// Every whole cycle of 500 samples (1 Hz at 500 Hz), estimates from the
// data, offset fitted, acceptance 0.5, limit 1 s; returns the seconds.
double fit_every_cycle(FitExport fitExport, const Channel& y) {
    const double start = thread_seconds();
    for (std::size_t first = 0; first + 500 < y.samples.size(); first += 500) {
        Cycle cycle(500, 0, 0, 0, 0, false);
        cycle.samples.assign(y.samples.begin() + first, y.samples.begin() + first + 501);
        cycle.mask.assign(y.mask.begin() + first, y.mask.begin() + first + 501);
        const Estimates e = estimates_from_data(cycle);
        float amplitude = e.amplitude, phase = e.phase, offset = 0.0f, acceptance = 0.5f;
        const float limit = 1.0f;
        fitExport(y.samples.data(), static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + 500),
                  &amplitude, &phase, &offset, y.mask.data(), &acceptance, &limit);
    }
    return thread_seconds() - start;
}

// Argument: 1 for FitToSine2CosCycle.
void BM_PursuitY(benchmark::State& state) {
    const Channel y = pursuit_y();
    const FitExport own = state.range(0) != 0 ? FitToSine2CosCycle : FitToSineCycle;
    tavix_set_notice_sink([](const char*, const char*, void*) {}, nullptr);
    for (auto _ : state) fit_every_cycle(own, y);
    // The ratio from the best of a few runs of each, one after the other.
    const auto best_of = [&](FitExport fitExport) {
        double best = std::numeric_limits<double>::infinity();
        for (int run = 0; run < 5; ++run) best = std::min(best, fit_every_cycle(fitExport, y));
        return best;
    };
    const double seconds = best_of(own);
    state.counters["seconds"] = seconds;
    std::string error;
    if (const FitExport theirs = baseline_export(routine_name(state.range(0) != 0), error)) {
        // Its notices go to standard error: the cycles whose estimates
        // are too small raise one each, as they would in any host.
        const double baselineSeconds = best_of(theirs);
        state.counters["baseline_s"] = baselineSeconds;
        state.counters["baseline_ratio"] = baselineSeconds / seconds;
    } else if (!error.empty()) {
        state.SkipWithError(error.c_str());
    }
    tavix_set_notice_sink(nullptr, nullptr);
}

BENCHMARK(BM_PursuitY)->Name("PursuitY")->ArgName("twoCos")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The eight sums of sum_lanes, in the loop a compiler makes of the plain
// arithmetic: no mask, no checks.
[[gnu::noinline]] void tight_sums(const float* x, const ext* sines, std::int32_t n, float amplitude,
                                  const float* offsets, float* errors) {
    float e[pass::SumGroup::kLanes] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        const ext xi = wide(x[i]), as = wide(amplitude) * sines[i];
        for (int lane = 0; lane < pass::SumGroup::kLanes; ++lane)
            e[lane] = to_float(wide(e[lane]) + square_in_double((xi - wide(offsets[lane])) - as));
    }
    for (int lane = 0; lane < pass::SumGroup::kLanes; ++lane) errors[lane] = e[lane];
}

void BM_SumLanes(benchmark::State& state) {
    constexpr std::int32_t kSamples = 501;
    constexpr int kRounds = 200;
    const Cycle cycle(kSamples - 1, 10.0, 0.7, 0.0, 0.02, false);
    std::vector<ext> sines(kSamples);
    for (std::int32_t i = 0; i < kSamples; ++i) sines[i] = sine(wide(0.7f) + i * wide(2 * M_PI / (kSamples - 1)));
    const Stretch stretch{cycle.samples.data(), 0, kSamples - 1, cycle.mask.data(), 0.0f};
    pass::SumGroup group;
    for (int lane = 0; lane < pass::SumGroup::kLanes; ++lane)
        group.add(0.01f * static_cast<float>(lane), pass::ScanPlace{0, 0, lane}, pass::TieRule{});
    const float amplitude = 9.9f;
    ModelFpScope fp;
    double libraryNs = 0, tightNs = 0;
    float tight[pass::SumGroup::kLanes];
    for (auto _ : state) {
        const double start = thread_seconds();
        for (int round = 0; round < kRounds; ++round) {
            pass::sum_lanes<pass::SumGroup::kLanes>(stretch, amplitude, group, std::numeric_limits<float>::infinity(),
                                              pass::sine_source(stretch, sines.data(), 0.0f));
            benchmark::DoNotOptimize(group.errors);
        }
        const double middle = thread_seconds();
        for (int round = 0; round < kRounds; ++round) {
            tight_sums(cycle.samples.data(), sines.data(), kSamples, amplitude, group.offsets, tight);
            benchmark::DoNotOptimize(tight);
        }
        const double steps = 1e-9 * kRounds * kSamples * pass::SumGroup::kLanes;
        libraryNs = (middle - start) / steps;
        tightNs = (thread_seconds() - middle) / steps;
    }
    bool same = true;
    for (int lane = 0; lane < pass::SumGroup::kLanes; ++lane)
        same = same && std::bit_cast<std::uint32_t>(group.errors[lane]) == std::bit_cast<std::uint32_t>(tight[lane]);
    state.counters["ns_per_lane_step"] = libraryNs;
    state.counters["tight_ns_per_lane_step"] = tightNs;
    state.counters["x_tight"] = libraryNs / tightNs;
    state.counters["same"] = same;
}

BENCHMARK(BM_SumLanes)->Name("SumLanes")->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const bool twoCos : {false, true})
        for (const bool fitOffset : {false, true}) {
            const std::vector<double>& r = ratios[twoCos][fitOffset];
            if (r.empty()) continue;
            double logSum = 0;
            for (const double x : r) logSum += std::log(x);
            std::printf("%s, %s search: geometric mean of plain / library over %zu cases: %.1f\n",
                        twoCos ? "FitToSine2CosCycle" : "FitToSineCycle",
                        fitOffset ? "three-parameter" : "two-parameter", r.size(),
                        std::exp(logSum / static_cast<double>(r.size())));
        }
    if (!perCycleRatios.empty()) {
        double logSum = 0;
        for (const auto& [name, ratio] : perCycleRatios) logSum += std::log(ratio);
        std::printf("PerCycle: geometric mean of baseline / library over %zu cases: %.2f\n", perCycleRatios.size(),
                    std::exp(logSum / static_cast<double>(perCycleRatios.size())));
    }
    return 0;
}
