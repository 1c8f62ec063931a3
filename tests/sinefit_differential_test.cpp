// The library's evaluation of a pass against the plain one, on seeded random
// fits: every pass must improve or not alike and leave the same best grid
// point, bit for bit, and the calls must end with the same outputs, notices
// and clock readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "sinefit/sine_fit.h"
#include "support/float_bits.h"
#include "support/plain_evaluation.h"
#include "support/platform_double.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix;
using namespace tavix::sinefit;
using namespace tavix::testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Cases per routine: TAVIX_DIFFERENTIAL_CASES, or 2,000, in four shards
// that CTest can run side by side.
constexpr int kShards = 4;
int shard_case_count() {
    const char* text = std::getenv("TAVIX_DIFFERENTIAL_CASES");
    return (text ? std::atoi(text) : 2000) / kShards;
}

struct PassRecord {
    bool improved;
    Best best;
};

struct Trace {
    std::vector<PassRecord> passes;
    float amplitude, phase, offset, acceptance;
    std::vector<Notice> notices;
    int clockReadings;
};

std::vector<PassRecord>* currentPasses = nullptr;
GridEvaluator traced = nullptr;

bool tracing_evaluator(const Stretch& stretch, const Grid& grid, Best& best) {
    const bool improved = traced(stretch, grid, best);
    currentPasses->push_back({improved, best});
    return improved;
}

bool evaluate_without_table(const Stretch& stretch, const Grid& grid, Best& best) {
    PassOptions options;
    options.tableBytes = 0;
    return evaluate_grid_with(stretch, grid, best, options);
}

bool evaluate_with_few_phases(const Stretch& stretch, const Grid& grid, Best& best) {
    std::int32_t valid = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) valid += is_valid_sample(stretch.mask[i]);
    PassOptions options;
    options.tableBytes = 3 * (128 + sizeof(ext) * valid);
    return evaluate_grid_with(stretch, grid, best, options);
}

struct Case {
    bool twoCos;
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    std::int32_t startIndex, endIndex;
    float amplitude, phase, offset, acceptance, timeLimit;

    std::string describe() const {
        std::ostringstream out;
        out << (twoCos ? "FitToSine2CosCycle" : "FitToSineCycle") << " start " << startIndex << " end " << endIndex
            << " amplitude " << hex(amplitude) << " phase " << hex(phase) << " offset " << hex(offset)
            << " acceptance " << hex(acceptance) << " limit " << timeLimit << "\n  samples";
        for (std::size_t i = 0; i < samples.size(); ++i) out << ' ' << hex(samples[i]) << '/' << int(mask[i]);
        return out.str();
    }
};

Trace run(const Case& c, GridEvaluator evaluate, SettledPasses settled = SettledPasses::Evaluate) {
    reset_platform_double();
    script_clock(1000.0, 0.001);
    Trace trace{};
    float amplitude = c.amplitude, phase = c.phase, offset = c.offset, acceptance = c.acceptance;
    const FitCall call{c.samples.data(), c.startIndex, c.endIndex, &amplitude, &phase, &offset,
                       c.mask.data(),    &acceptance,  &c.timeLimit};
    currentPasses = &trace.passes;
    traced = evaluate;
    if (c.twoCos)
        fit_sine_2cos_cycle(call, tracing_evaluator, settled);
    else
        fit_sine_cycle(call, tracing_evaluator);
    currentPasses = nullptr;
    trace.amplitude = amplitude;
    trace.phase = phase;
    trace.offset = offset;
    trace.acceptance = acceptance;
    trace.notices = recorded_notices();
    trace.clockReadings = clock_readings();
    return trace;
}

// Realistic cycles most of the time, with noise and gaps, and now and then
// every kind of hostile value.
class CaseMaker : RandomDraws {
public:
    explicit CaseMaker(std::uint64_t seed) : RandomDraws(seed) {}

    Case make(bool twoCos) {
        Case c{};
        c.twoCos = twoCos;
        // The three-parameter search is the costly one for the plain side:
        // a quarter of the cases, on shorter stretches.
        const bool fitOffset = chance(25);
        const int lead = pick(0, 3);
        const int length = chance(3) ? 0 : pick(4, fitOffset ? 9 : 16);
        const int total = lead + length + 1 + pick(0, 2);
        const float amplitude = choose<float>({0.05f, 0.3f, 1.0f, 2.0f, 10.0f, 40.0f}) * uniform(0.8, 1.2);
        const float phase = static_cast<float>(uniform(-3.1, 3.1));
        const float offset = chance(40) ? 0.0f : static_cast<float>(uniform(-5, 5));
        const double noise = chance(30) ? 0.0 : amplitude * uniform(0.0, 0.2);
        for (int i = 0; i < total; ++i) {
            const double t = 2 * M_PI * (i - lead) / (length > 0 ? length : 1);
            c.samples.push_back(static_cast<float>(offset + amplitude * std::sin(phase + t) + noise * gauss()));
            c.mask.push_back(mask_byte());
        }
        if (chance(5)) c.samples[pick(0, total - 1)] = choose<float>({kNaN, kInf, -kInf, 3e38f, 1e-40f});
        if (chance(3)) std::fill(c.mask.begin(), c.mask.end(), choose<std::uint8_t>({0x00, 0x80, 0xFF}));
        c.startIndex = lead;
        c.endIndex = lead + length;
        if (chance(2)) c.endIndex = lead - 1;  // an empty stretch

        c.amplitude = amplitude * static_cast<float>(uniform(0.6, 1.4));
        if (chance(8)) c.amplitude = choose<float>({0.0f, 0.04f, -1.0f, kNaN, kInf, 1e6f});
        c.phase = phase + static_cast<float>(uniform(-0.8, 0.8));
        if (chance(6)) c.phase = choose<float>({4.0f, -4.0f, 0.0f, 3.1415927f, kNaN, 1e30f});
        c.offset = fitOffset ? choose<float>({0.0f, -999.0f, 1.0f}) : choose<float>({-1000.0f, -1e9f, kNaN});
        c.acceptance = choose<float>({0.5f, 0.5f, 0.1f, 0.001f, 2.0f, 0.0f, -0.5f, kNaN});
        // At 1 ms a reading: up to 13 passes, enough for a restart stage after
        // a stage of five.
        c.timeLimit = choose<float>({0.0f, 0.002f, 0.004f, 0.006f, 0.009f, 0.012f});
        return c;
    }

    // Cases aimed at particular paths of the evaluation, each kind in turn:
    // searches that come back to an earlier restart (a negative true phase,
    // limits finite and not), exact ties between sums (a large first sample
    // absorbs the small terms), valid NaN and infinite samples and NaN
    // estimates (the scan-order path), and large phase estimates (passes of
    // thousands of phases, more than a small table holds).
    Case make_targeted(bool twoCos, int number) {
        Case c = make(twoCos);
        const int length = pick(4, 12);
        const float amplitude = static_cast<float>(uniform(0.5, 5.0));
        const float truePhase = static_cast<float>(uniform(-3.0, 3.0));
        c.samples.clear();
        c.mask.clear();
        for (int i = 0; i <= length; ++i) {
            c.samples.push_back(static_cast<float>(amplitude * std::sin(truePhase + 2 * M_PI * i / length) +
                                                   0.05 * amplitude * gauss()));
            c.mask.push_back(chance(90) ? 1 : 0);
        }
        c.mask[0] = 1;
        c.startIndex = 0;
        c.endIndex = length;
        c.amplitude = amplitude * static_cast<float>(uniform(0.7, 1.3));
        c.phase = truePhase + static_cast<float>(uniform(-0.5, 0.5));
        c.offset = chance(30) ? 0.0f : -1000.0f;
        switch (number % 4) {
            case 0:  // repeating search
                c.phase = -std::fabs(c.phase) - 0.3f;
                c.timeLimit = choose<float>({0.05f, 1e30f, kInf, kNaN});
                break;
            case 1:  // ties, in the two-parameter search (the offsets of so large a mean are many)
                // A first sample whose square rounds to one of two floats:
                // every later term is lost in the rounding, and many sums
                // are equal, on grid points far apart in scan order.
                c.samples[0] = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(1e6, 3e6));
                c.offset = -1000.0f;
                c.timeLimit = choose<float>({0.004f, 0.012f});
                break;
            case 2:  // NaN and infinite samples, NaN estimates
                if (chance(60)) c.samples[pick(0, length)] = choose<float>({kNaN, kInf, -kInf});
                if (chance(50)) c.amplitude = kNaN;
                if (chance(50)) c.phase = kNaN;
                c.timeLimit = 0.004f;
                break;
            default:  // large phase estimates, two-parameter search to keep the plain side short
                c.phase = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(8.0, 25.0));
                c.offset = -1000.0f;
                c.timeLimit = 0.004f;
                break;
        }
        return c;
    }

private:
    std::uint8_t mask_byte() {
        if (pick(0, 99) < 85) return 1;
        return choose<std::uint8_t>({0x00, 0x7F, 0x80, 0xFF, static_cast<std::uint8_t>(pick(0, 255))});
    }

};

// What the call leaves for the caller to see.
void expect_same_outputs(const Trace& plain, const Trace& fast, const std::string& where) {
    ASSERT_EQ(bits(plain.amplitude), bits(fast.amplitude)) << where;
    ASSERT_EQ(bits(plain.phase), bits(fast.phase)) << where;
    ASSERT_EQ(bits(plain.offset), bits(fast.offset)) << where;
    ASSERT_EQ(bits(plain.acceptance), bits(fast.acceptance)) << where;
    ASSERT_EQ(plain.notices, fast.notices) << where;
    ASSERT_EQ(plain.clockReadings, fast.clockReadings) << where;
}

void expect_same(const Trace& plain, const Trace& fast, const Case& c, int number) {
    const std::string where = "case " + std::to_string(number) + ": " + c.describe();
    ASSERT_EQ(plain.passes.size(), fast.passes.size()) << where;
    for (std::size_t pass = 0; pass < plain.passes.size(); ++pass) {
        const PassRecord &p = plain.passes[pass], &f = fast.passes[pass];
        ASSERT_EQ(p.improved, f.improved) << "pass " << pass << ", " << where;
        ASSERT_EQ(bits(p.best.amplitude), bits(f.best.amplitude)) << "pass " << pass << ", " << where;
        ASSERT_EQ(bits(p.best.phase), bits(f.best.phase)) << "pass " << pass << ", " << where;
        ASSERT_EQ(bits(p.best.offset), bits(f.best.offset)) << "pass " << pass << ", " << where;
        ASSERT_EQ(bits(p.best.error), bits(f.best.error)) << "pass " << pass << ", " << where;
    }
    expect_same_outputs(plain, fast, where);
}

class SineFitDifferentialTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(SineFitDifferentialTest, LibraryEvaluationMatchesPlainBitForBit) {
    const auto [twoCos, shard] = GetParam();
    CaseMaker maker(test_seed(20261222 + 2 * shard + twoCos));
    const int cases = shard_case_count();
    int passes = 0, improvingPasses = 0;
    for (int number = 0; number < cases; ++number) {
        const Case c = maker.make(twoCos);
        const Trace plain = run(c, evaluate_grid_plain);
        const Trace fast = run(c, evaluate_grid);
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, fast, c, number));
        // Every tenth case again without a table, and with room for only a
        // few phases, which the phases of a pass then share.
        if (number % 10 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_without_table), c, number));
            ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_with_few_phases), c, number));
        }
        passes += static_cast<int>(plain.passes.size());
        for (const PassRecord& p : plain.passes) improvingPasses += p.improved;
    }
    std::printf("[ cases    ] %d cases, %d passes (%d improving) alike\n", cases, passes, improvingPasses);
}

class SineFitTargetedDifferentialTest : public ::testing::TestWithParam<bool> {};

TEST_P(SineFitTargetedDifferentialTest, LibraryEvaluationMatchesPlainBitForBit) {
    const bool twoCos = GetParam();
    CaseMaker maker(test_seed(20261224 + twoCos));
    const int cases = shard_case_count();
    for (int number = 0; number < cases; ++number) {
        const Case c = maker.make_targeted(twoCos, number);
        const Trace plain = run(c, evaluate_grid_plain);
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_grid), c, number));
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_without_table), c, number));
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_with_few_phases), c, number));
    }
}

// Single passes over many phases, started from the best sums that make a
// bound on whole phases hardest to get right: the pass's own least sum (no
// point may win), the next float above it (only the first point in scan
// order with that sum may win), a little more, a sum no point reaches, and
// NaN (every sum beats it, and the pass runs in scan order).  The phase ranges span several turns (phases a turn apart give near-equal
// sums, often exactly equal ones) and reach phases of a few thousand.  Half
// of the cases have samples that say little about the phase, where every
// phase of a pass comes close to the least sum: one or two valid samples,
// samples all equal, or an offset range far from the samples; their phases
// also reach the largest ones a pass scans (about 2.6e5, where a
// half-degree step is lost in the rounding).
struct PassCase {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    Grid grid;

    std::string describe() const {
        std::ostringstream out;
        out << "amplitude " << hex(grid.amplitude.low) << ".." << hex(grid.amplitude.high) << " by "
            << hex(grid.amplitude.step) << " phase " << hex(grid.phase.low) << ".." << hex(grid.phase.high) << " by "
            << hex(grid.phase.step) << " offset " << hex(grid.offset.low) << ".." << hex(grid.offset.high) << " by "
            << hex(grid.offset.step) << (grid.fitOffset ? "" : " (held at 0)") << "\n  samples";
        for (std::size_t i = 0; i < samples.size(); ++i) out << ' ' << hex(samples[i]) << '/' << int(mask[i]);
        return out.str();
    }
};

class PassMaker : RandomDraws {
public:
    explicit PassMaker(std::uint64_t seed) : RandomDraws(seed) {}

    PassCase make(int number) {
        PassCase c;
        const int length = pick(4, 24);
        const double amplitude = uniform(0.2, 20.0), offset = chance(50) ? 0.0 : uniform(-3.0, 3.0);
        const double truePhase = uniform(-3.1, 3.1), noise = chance(30) ? 0.0 : uniform(0.0, 0.3);
        for (int i = 0; i <= length; ++i) {
            c.samples.push_back(static_cast<float>(offset + amplitude * std::sin(truePhase + 2 * M_PI * i / length) +
                                                   noise * amplitude * gauss()));
            c.mask.push_back(chance(85) ? 1 : 0);
        }
        // Every fourth case has a first sample so large that most sums are
        // equal to it.
        if (number % 4 == 3) c.samples[0] = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(1e6, 3e6));
        const float a = static_cast<float>(amplitude);
        c.grid.amplitude = {a * static_cast<float>(uniform(0.3, 0.9)), a * static_cast<float>(uniform(1.1, 1.6)),
                            a * static_cast<float>(uniform(0.08, 0.3))};
        c.grid.fitOffset = chance(40);
        const float centre = static_cast<float>(chance(50) ? truePhase + uniform(-1.0, 1.0) : uniform(-3000, 3000));
        const float halfWidth = static_cast<float>(choose<double>({0.4, 3.2, 12.0}));
        // The three-parameter search has many offsets per phase: fewer phases.
        const float phaseStep = c.grid.fitOffset ? 0.1f : choose<float>({0.0087f, 0.02f, 0.1f});
        c.grid.phase = {centre - halfWidth, centre + halfWidth, phaseStep};
        const float span = static_cast<float>(std::fabs(offset) + 0.3 * amplitude);
        c.grid.offset = {-span, span, span / static_cast<float>(pick(2, 6))};
        if (number % 8 >= 4) little_phase_information(number % 8, c, static_cast<float>(offset), span);
        return c;
    }

private:
    void little_phase_information(int shape, PassCase& c, float offset, float span) {
        const int size = static_cast<int>(c.samples.size());
        if (shape == 4 || shape == 5) {
            // One or two valid samples.
            std::fill(c.mask.begin(), c.mask.end(), std::uint8_t{0});
            c.mask[static_cast<std::size_t>(pick(0, size - 1))] = 1;
            if (shape == 5) c.mask[static_cast<std::size_t>(pick(0, size - 1))] = 1;
        } else if (shape == 6) {
            // Samples all equal; half of the time valid on a whole cycle (the
            // last sample, a turn after the first, left out), where every
            // phase's exact sums are equal.
            std::fill(c.samples.begin(), c.samples.end(), c.samples[static_cast<std::size_t>(pick(0, size - 1))]);
            if (chance(50)) {
                std::fill(c.mask.begin(), c.mask.end(), std::uint8_t{1});
                c.mask.back() = 0;
            }
        } else {
            // The offsets lie well away from the samples.
            const float shift = choose<float>({1.0f, -1.0f}) * span * static_cast<float>(uniform(2.0, 6.0));
            c.grid.offset = {offset + shift - span, offset + shift + span, c.grid.offset.step};
        }
        if (chance(50)) {
            const float centre = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(1e3, 2.6e5));
            const float halfWidth = static_cast<float>(choose<double>({0.4, 3.2, 12.0}));
            c.grid.phase = {centre - halfWidth, centre + halfWidth, c.grid.phase.step};
        }
    }
};

// One pass case from every start of interest, against the plain pass.
void expect_pass_alike(const PassCase& c, int number, GridEvaluator evaluate) {
    const Stretch stretch{c.samples.data(), 0, static_cast<std::int32_t>(c.samples.size()) - 1, c.mask.data(),
                          to_float(wide(kTwoPi) / wide(static_cast<std::int32_t>(c.samples.size()) - 1))};
    Best first;
    first.error = 1e30f;
    const bool firstImproved = evaluate_grid_plain(stretch, c.grid, first);
    const float least = first.error;
    for (const float startError : {1e30f, least, std::nextafter(least, kInf), least * 1.0001f + 1e-30f, kNaN}) {
        // From 1e30 and from the next float above the least sum the plain
        // pass ends at `first`; from the least sum itself it improves on
        // nothing.  From NaN (which every sum beats) the pass goes in scan
        // order.
        Best plain = first, fast;
        bool plainImproved = firstImproved;
        if (startError == least) {
            plain = {};
            plain.error = least;
            plainImproved = false;
        } else if (startError != 1e30f && startError != std::nextafter(least, kInf)) {
            plain = {};
            plain.error = startError;
            plainImproved = evaluate_grid_plain(stretch, c.grid, plain);
        }
        fast.error = startError;
        const bool fastImproved = evaluate(stretch, c.grid, fast);
        const std::string where = "case " + std::to_string(number) + " from " + hex(startError) + ": " + c.describe();
        ASSERT_EQ(plainImproved, fastImproved) << where;
        ASSERT_EQ(bits(plain.amplitude), bits(fast.amplitude)) << where;
        ASSERT_EQ(bits(plain.phase), bits(fast.phase)) << where;
        ASSERT_EQ(bits(plain.offset), bits(fast.offset)) << where;
        ASSERT_EQ(bits(plain.error), bits(fast.error)) << where;
    }
}

TEST(SineFitPassDifferentialTest, PhaseBoundsKeepEveryPassBitForBit) {
    PassMaker maker(test_seed(20261226));
    const int cases = shard_case_count();
    for (int number = 0; number < cases; ++number)
        ASSERT_NO_FATAL_FAILURE(expect_pass_alike(maker.make(number), number, evaluate_grid));
}

// Single passes whose rows hold more offsets than the offsets' table (after
// an offset range reset around a huge mean, millions): the row's point
// bounds give the offsets they may leave, and the scan moves past the
// others.  The offsets span the row's vertex, lie to one side of it, or
// hold the best point near one end.
TEST(SineFitPassDifferentialTest, RowsOfMoreOffsetsThanTheTableHoldKeepEveryPassBitForBit) {
    RandomDraws draws(test_seed(20270107));
    const int cases = std::max(8, shard_case_count() / 20);
    for (int number = 0; number < cases; ++number) {
        PassCase c;
        const int length = draws.pick(8, 30);
        const double outlier = draws.choose<double>({0.0, 1e3, 1e6}), amplitude = draws.uniform(1.0, 10.0);
        for (int i = 0; i <= length; ++i) {
            c.samples.push_back(static_cast<float>(amplitude * std::sin(0.7 + 2 * M_PI * i / length) +
                                                   (i == length / 3 ? outlier : 0.0) + 0.1 * draws.gauss()));
            c.mask.push_back(draws.chance(85) ? 1 : 0);
        }
        c.grid.fitOffset = true;
        const float a = static_cast<float>(amplitude);
        c.grid.amplitude = {0.5f * a, 1.5f * a, 0.5f * a};
        c.grid.phase = {0.2f, 1.2f, 0.25f};
        const float mean = static_cast<float>(outlier / (length + 1));
        const float centre = mean + static_cast<float>(draws.choose<double>({0.0, 1.0, -1.0}) * draws.uniform(0, 3) *
                                                       (amplitude + mean));
        const float span = static_cast<float>(draws.uniform(0.5, 3.0) * (amplitude + mean));
        const float step = span * 2 / static_cast<float>(draws.pick(1100, 3000));
        c.grid.offset = {centre - span, centre + span, step};
        ASSERT_NO_FATAL_FAILURE(expect_pass_alike(c, number, evaluate_grid));
    }
}

// Each speed-up of the evaluation can be switched off alone, and each works
// alone: every set of the table below gives the plain results, bit for bit,
// on seeded fits of both routines (random and aimed ones, in turn) and on
// single passes over many phases.
struct OptionSet {
    std::string name;
    PassOptions options;
};

// A switch's name as the name of a test: PhaseSkip for phaseSkip.
std::string test_name(const SpeedUp& speedUp) {
    std::string name = speedUp.name;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

PassOptions all_off() {
    PassOptions options;
    for (const SpeedUp& speedUp : kSpeedUps) options.*speedUp.flag = false;
    return options;
}

std::vector<OptionSet> option_sets() {
    std::vector<OptionSet> sets = {{"AllOn", PassOptions{}}, {"AllOff", all_off()}};
    PassOptions noTable;
    noTable.tableBytes = 0;
    sets.push_back({"WithoutTable", noTable});
    for (const SpeedUp& speedUp : kSpeedUps) {
        PassOptions without;
        without.*speedUp.flag = false;
        sets.push_back({"Without" + test_name(speedUp), without});
    }
    // Alone, but for the phase-outermost order the bounds on phases and rows
    // need (the scan order uses only the point and row bounds and the
    // abandoning).
    for (const SpeedUp& speedUp : kSpeedUps) {
        if (speedUp.flag == &PassOptions::phaseOutermost) continue;
        PassOptions alone = all_off();
        alone.*speedUp.flag = true;
        alone.phaseOutermost = true;
        sets.push_back({"Only" + test_name(speedUp), alone});
    }
    return sets;
}

void PrintTo(const OptionSet& set, std::ostream* out) { *out << set.name; }

const PassOptions* currentOptions = nullptr;

bool evaluate_with_current_options(const Stretch& stretch, const Grid& grid, Best& best) {
    return evaluate_grid_with(stretch, grid, best, *currentOptions);
}

class SineFitOptionsDifferentialTest : public ::testing::TestWithParam<OptionSet> {};

TEST_P(SineFitOptionsDifferentialTest, EverySetOfSpeedUpsMatchesPlainBitForBit) {
    currentOptions = &GetParam().options;
    const int cases = std::max(1, shard_case_count() / 4);
    CaseMaker maker(test_seed(20261228));
    for (int number = 0; number < cases; ++number) {
        const bool twoCos = number % 2 != 0;
        const Case c = number % 4 < 2 ? maker.make(twoCos) : maker.make_targeted(twoCos, number / 4);
        ASSERT_NO_FATAL_FAILURE(
            expect_same(run(c, evaluate_grid_plain), run(c, evaluate_with_current_options), c, number));
    }
    PassMaker passes(test_seed(20261229));
    for (int number = 0; number < cases / 2; ++number)
        ASSERT_NO_FATAL_FAILURE(expect_pass_alike(passes.make(number), number, evaluate_with_current_options));
}

INSTANTIATE_TEST_SUITE_P(SineFit, SineFitOptionsDifferentialTest, ::testing::ValuesIn(option_sets()),
                         [](const auto& row) { return row.param.name; });

// Single passes and whole calls on stretches of more valid samples than the
// near sines' own tables hold, where the followed sums decide most phases:
// a sine far stronger than the pass's amplitudes (as from a negative or a
// tiny amplitude estimate), or far weaker (a huge positive one), or
// amplitudes near it; samples all equal, where only the rounding tells the
// phases apart; every sample valid, every second or a random share; now and
// then a NaN sample; phases far from +-pi of either sign.
class ManySamplesMaker : RandomDraws {
public:
    explicit ManySamplesMaker(std::uint64_t seed) : RandomDraws(seed) {}

    PassCase make_pass(int number) {
        PassCase c;
        c.grid.fitOffset = chance(30);
        // The three-parameter search has many offsets per phase: fewer phases, shorter stretches.
        const double sine = fill(c.samples, c.mask, number, c.grid.fitOffset ? pick(70, 110) : pick(70, 200));
        const float a = static_cast<float>(sine);
        switch (number % 4) {
            case 0: c.grid.amplitude = {0.03f, 0.09f, 0.005f}; break;
            case 1: c.grid.amplitude = {0.001f, 0.011f, 0.001f}; break;
            case 2: c.grid.amplitude = {a * 0.8f, a * 1.2f, a * 0.05f + 0.01f}; break;
            default: c.grid.amplitude = {0.05f, 2565876.9f, 256587.69f}; break;
        }
        const float centre =
            choose<float>({1.0f, -1.0f}) *
            static_cast<float>(choose<double>({uniform(3.5, 20), uniform(1e3, 3e4), uniform(3e4, 2.6e5)}));
        const float halfWidth = c.grid.fitOffset ? 0.4f : choose<float>({1.0f, 2.0f});
        c.grid.phase = {centre - halfWidth, centre + halfWidth, choose<float>({0.0087f, 0.008726646f, 0.02f})};
        const float span = static_cast<float>(0.3 * sine + 0.5);
        c.grid.offset = {-span, span, span / static_cast<float>(pick(2, 4))};
        return c;
    }

    Case make_call(int number) {
        Case c{};
        c.twoCos = chance(70);
        const bool fitOffset = chance(20);
        const double sine = fill(c.samples, c.mask, number, fitOffset ? pick(40, 70) : pick(70, 140));
        c.startIndex = 0;
        c.endIndex = static_cast<std::int32_t>(c.samples.size()) - 1;
        c.amplitude = choose<float>({-9600.0f, -3.0f, 0.01f, 2052701.5f, static_cast<float>(sine)});
        // Phase estimates far enough from +-pi for passes of thousands of phases, few enough for the plain side.
        c.phase = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(4, fitOffset ? 6 : 40));
        c.offset = fitOffset ? 0.0f : -1000.0f;
        c.acceptance = choose<float>({0.5f, 0.1f, 0.9f, 2.0f});
        // At 1 ms a reading, a limit of 2 ms ends the search after two passes.
        c.timeLimit = choose<float>({0.002f, 0.004f});
        return c;
    }

private:
    // The samples of one stretch of `length` + 1: the sine's amplitude.
    double fill(std::vector<float>& samples, std::vector<std::uint8_t>& mask, int number, int length) {
        const double sine = uniform(1, 8), phase = uniform(-3, 3), noise = choose<double>({0.0, 0.05, 0.5});
        const bool equal = number % 7 == 6;
        for (int i = 0; i <= length; ++i) {
            samples.push_back(
                equal ? 1.5f
                      : static_cast<float>(sine * std::sin(phase + 2 * M_PI * i / length) + noise * sine * gauss()));
            switch (number % 3) {
                case 0: mask.push_back(1); break;
                case 1: mask.push_back(i % 2 == 0 ? 1 : 0x80); break;  // every second sample invalid
                default: mask.push_back(chance(60) ? 1 : 0); break;
            }
        }
        if (equal && chance(50)) mask.back() = 0;  // a whole cycle: every phase's exact sums are equal
        if (chance(4)) samples[static_cast<std::size_t>(pick(0, length / 2) * 2)] = kNaN;
        return sine;
    }
};

bool evaluate_with_followed_sums_alone(const Stretch& stretch, const Grid& grid, Best& best) {
    PassOptions options = all_off();
    options.phaseOutermost = options.followedSums = true;
    return evaluate_grid_with(stretch, grid, best, options);
}

TEST(SineFitManySamplesDifferentialTest, FollowedSumsKeepEveryPassBitForBit) {
    ManySamplesMaker maker(test_seed(20261230));
    const int cases = std::max(1, shard_case_count() / 4);
    for (int number = 0; number < cases; ++number) {
        const PassCase c = maker.make_pass(number);
        ASSERT_NO_FATAL_FAILURE(expect_pass_alike(c, number, evaluate_grid));
        if (number % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_pass_alike(c, number, evaluate_with_followed_sums_alone));
        }
    }
}

// FitToSine2CosCycle as the export calls it, leaving the passes of a
// settled search unevaluated, against every pass evaluated plainly: samples
// all equal or nearly so (where the search is surely rejected), on a whole
// cycle or not, now and then with noise (where it is not), and acceptance
// fractions of every kind, among them those that put the threshold just
// below, at and just above the least sum the plain search finds.
class SettledCaseMaker : RandomDraws {
public:
    explicit SettledCaseMaker(std::uint64_t seed) : RandomDraws(seed) {}

    Case make(int number) {
        Case c{};
        c.twoCos = true;
        const bool fitOffset = chance(25);
        const int length = pick(4, fitOffset ? 10 : 16);
        // Samples near 0 in the two-parameter search make the least sum
        // come closest to the bound: the spread of the sines alone.
        const float value = choose<float>({0.0f, 0.0f, 1.5f, -2.25f, static_cast<float>(uniform(-5, 5))});
        c.samples.assign(static_cast<std::size_t>(length) + 1, value);
        switch (number % 4) {
            case 0:  // a whole cycle, the last sample (a turn after the first) left out
                c.mask.assign(c.samples.size(), 1);
                c.mask.back() = 0;
                break;
            case 1:  // every sample, or a few left out
                c.mask.assign(c.samples.size(), 1);
                for (int k = pick(0, 3); k > 0; --k) c.mask[static_cast<std::size_t>(pick(0, length))] = 0x80;
                break;
            default:  // any mask, with some valid samples near equal
                for (std::size_t i = 0; i < c.samples.size(); ++i) c.mask.push_back(chance(75) ? 1 : 0);
                break;
        }
        if (chance(50)) {
            const double nudge = choose<double>({1e-9, 1e-6, 1e-3}) * (std::fabs(value) + 1);
            c.samples[static_cast<std::size_t>(pick(0, length))] += static_cast<float>(nudge * uniform(-1, 1));
        }
        if (chance(10))
            for (float& x : c.samples) x += static_cast<float>(uniform(-0.3, 0.3));
        if (chance(3)) c.samples[static_cast<std::size_t>(pick(0, length))] = choose<float>({kNaN, kInf, 3e38f});
        c.startIndex = 0;
        c.endIndex = length;
        c.amplitude = choose<float>({2.0f, 0.5f, 0.04f, 10.0f, static_cast<float>(uniform(0.1, 5))});
        // The three-parameter search has many offsets per phase: small
        // phases only, so that the plain side stays short.
        c.phase = static_cast<float>(fitOffset ? uniform(-1.5, 1.5) : uniform(-6, 6));
        if (!fitOffset && chance(10)) c.phase = choose<float>({1.0f, -1.0f}) * static_cast<float>(uniform(10, 40));
        c.offset = fitOffset ? 0.0f : -1000.0f;
        c.acceptance = choose<float>({-0.5f, 0.0f, kNaN, kInf, 1e-3f, 0.5f, 2.0f, 1e30f});
        c.timeLimit = choose<float>({0.002f, 1.0f});
        return c;
    }
};

// The acceptance fractions whose thresholds (sumSquares x fraction) lie just
// below the sum `least`, at it and above it, or none for a spread of 0.
std::vector<float> fractions_around(const Case& c, float least) {
    const Statistics statistics = measure(make_stretch(
        {c.samples.data(), c.startIndex, c.endIndex, nullptr, nullptr, nullptr, c.mask.data(), nullptr, nullptr}));
    const float spread = statistics.sumSquares;
    if (!(spread > 0) || !std::isfinite(least)) return {};
    const auto reaches = [&](float fraction) { return wide(spread) * wide(fraction) >= wide(least); };
    float at = to_float(wide(least) / wide(spread));
    while (!reaches(at)) at = std::nextafter(at, kInf);
    while (reaches(std::nextafter(at, 0.0f))) at = std::nextafter(at, 0.0f);
    return {std::nextafter(at, 0.0f), at, at * 1.01f};
}

TEST(SineFitSettledDifferentialTest, SkippedPassesLeaveEveryOutputAlike) {
    SettledCaseMaker maker(test_seed(20261227));
    const int cases = shard_case_count();
    int settled = 0, rejected = 0, calls = 0;
    for (int number = 0; number < cases; ++number) {
        Case c = maker.make(number);
        const auto compare = [&] {
            const Trace plain = run(c, evaluate_grid_plain);
            const Trace fast = run(c, evaluate_grid, SettledPasses::Skip);
            ++calls;
            const bool skipped = fast.passes.empty() && !plain.passes.empty();
            settled += skipped;
            rejected += skipped && c.acceptance > 0;
            const std::string where = "case " + std::to_string(number) + ": " + c.describe();
            expect_same_outputs(plain, fast, where);
            return plain;
        };
        const Trace plain = compare();
        if (::testing::Test::HasFatalFailure()) return;
        // The least sum of the whole search is the best one after its last pass.
        if (plain.passes.empty()) continue;
        for (const float fraction : fractions_around(c, plain.passes.back().best.error)) {
            c.acceptance = fraction;
            compare();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    std::printf("[ settled  ] %d of %d calls left their passes unevaluated, %d of them surely rejected\n", settled,
                calls, rejected);
    // With enough cases to tell, the set must still reach the skipping path.
    if (calls >= 200) {
        EXPECT_GT(rejected, calls / 20) << "the cases no longer reach surely rejected searches";
    }
}

// The least squares residual of the valid samples over span{1, sin, cos}
// (span{sin, cos} when the offset is held), in double from the normal
// equations of the centred basis: the test's own closed form.
double least_squares_residual(const Case& c, bool fitOffset) {
    const double rate = 2 * M_PI / (c.endIndex - c.startIndex);
    double n = 0, x1 = 0, s1 = 0, c1 = 0;
    for (std::int32_t i = c.startIndex; i <= c.endIndex; ++i) {
        if (!is_valid_sample(c.mask[i])) continue;
        const double t = (i - c.startIndex) * rate;
        n += 1, x1 += c.samples[i], s1 += std::sin(t), c1 += std::cos(t);
    }
    const double centre = fitOffset ? 1.0 : 0.0, xm = centre * x1 / n, sm = centre * s1 / n, cm = centre * c1 / n;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
    for (std::int32_t i = c.startIndex; i <= c.endIndex; ++i) {
        if (!is_valid_sample(c.mask[i])) continue;
        const double t = (i - c.startIndex) * rate, x = c.samples[i] - xm, si = std::sin(t) - sm, co = std::cos(t) - cm;
        ss += si * si, sc += si * co, cc += co * co, xs += x * si, xc += x * co, xx += x * x;
    }
    return xx - (cc * xs * xs - 2 * sc * xs * xc + ss * xc * xc) / (ss * cc - sc * sc);
}

// FitToSine2CosCycle as the export calls it against every pass evaluated
// plainly, on samples that a sine of one cycle explains only in part: noise
// over a weaker or stronger sine, on every sample, every second one or a
// random few, now and then a NaN sample, with huge amplitude estimates of
// either sign and huge negative phase estimates, and acceptance fractions of
// every kind, among them those that put the threshold just below and just
// above the least squares residual and the least sum the plain search finds.
class ResidualCaseMaker : RandomDraws {
public:
    explicit ResidualCaseMaker(std::uint64_t seed) : RandomDraws(seed) {}

    Case make(int number) {
        Case c{};
        c.twoCos = true;
        // The three-parameter search costs the plain side most: short
        // stretches, and a pass or two.
        const bool fitOffset = chance(20);
        const int length = fitOffset ? pick(5, 8) : pick(6, 24);
        const double amplitude = choose<double>({0.0, 0.3, 1.0, 3.0}), noise = choose<double>({0.3, 1.0, 2.0});
        const double phase = uniform(-3, 3), offset = chance(50) ? 0.0 : uniform(-5, 5);
        for (int i = 0; i <= length; ++i) {
            c.samples.push_back(
                static_cast<float>(offset + amplitude * std::sin(phase + 2 * M_PI * i / length) + noise * gauss()));
            switch (number % 3) {
                case 0: c.mask.push_back(1); break;
                case 1: c.mask.push_back(i % 2 == 0 ? 1 : 0x80); break;  // every second sample invalid
                default: c.mask.push_back(chance(70) ? 1 : 0); break;
            }
        }
        if (chance(4)) c.samples[static_cast<std::size_t>(pick(0, length))] = choose<float>({kNaN, kInf});
        c.startIndex = 0;
        c.endIndex = length;
        c.amplitude = static_cast<float>((amplitude + noise) * uniform(0.5, 1.5));
        if (chance(10)) c.amplitude = choose<float>({2052701.5f, -2052701.5f, -9600.0f, 0.01f});
        c.phase = static_cast<float>(phase + uniform(-1, 1));
        if (chance(8)) c.phase = choose<float>({-197575.0f, -6.5e4f, -1e5f});
        c.offset = fitOffset ? 0.0f : -1000.0f;
        c.acceptance = choose<float>({0.5f, 0.5f, 0.1f, 0.9f, 1e-3f, 2.0f, 0.0f, kNaN});
        // At 1 ms a reading, a limit of 2 ms ends the search after two passes.
        c.timeLimit = fitOffset || chance(70) ? choose<float>({0.0f, 0.002f}) : 1.0f;
        return c;
    }
};

TEST(SineFitResidualDifferentialTest, RejectedByTheResidualLeavesEveryOutputAlike) {
    ResidualCaseMaker maker(test_seed(20261225));
    const int cases = shard_case_count();
    int settled = 0, calls = 0;
    for (int number = 0; number < cases; ++number) {
        Case c = maker.make(number);
        const auto compare = [&] {
            const Trace plain = run(c, evaluate_grid_plain);
            const Trace fast = run(c, evaluate_grid, SettledPasses::Skip);
            ++calls;
            settled += fast.passes.empty() && !plain.passes.empty() && c.acceptance > 0;
            expect_same_outputs(plain, fast, "case " + std::to_string(number) + ": " + c.describe());
            return plain;
        };
        const Trace plain = compare();
        if (::testing::Test::HasFatalFailure()) return;
        std::vector<float> fractions;
        if (!plain.passes.empty()) fractions = fractions_around(c, plain.passes.back().best.error);
        const double residual = least_squares_residual(c, c.offset >= -999.0f);
        if (std::isfinite(residual) && residual > 0)
            for (const double nearly : {1 - 1e-4, 1 + 1e-4}) {
                const std::vector<float> around = fractions_around(c, static_cast<float>(residual * nearly));
                if (!around.empty()) fractions.push_back(around[1]);
            }
        for (const float fraction : fractions) {
            c.acceptance = fraction;
            compare();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    std::printf("[ residual ] %d of %d calls were rejected without evaluating their passes\n", settled, calls);
    // With enough cases to tell, the set must still reach the skipping path.
    if (calls >= 200) {
        EXPECT_GT(settled, calls / 10) << "the cases no longer reach searches the residual rejects";
    }
}

// Whole calls on many samples: every pass alike, and as the export calls
// them, the outputs alike also where the search is settled before any pass
// (amplitudes far below or above the samples' spread), with the acceptance
// fractions that put the threshold just below, at and above the least sum.
TEST(SineFitManySamplesDifferentialTest, CallsLeaveEveryOutputAlike) {
    ManySamplesMaker maker(test_seed(20261231));
    const int cases = std::max(1, shard_case_count() / 24);
    int settled = 0, calls = 0;
    for (int number = 0; number < cases; ++number) {
        Case c = maker.make_call(number);
        const Trace plain = run(c, evaluate_grid_plain);
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_grid), c, number));
        ASSERT_NO_FATAL_FAILURE(expect_same(plain, run(c, evaluate_with_followed_sums_alone), c, number));
        if (plain.passes.empty()) continue;
        // Around the least sum, and well below it, where a bound may settle the search.
        const float least = plain.passes.back().best.error;
        std::vector<float> fractions = fractions_around(c, least);
        if (const std::vector<float> below = fractions_around(c, least * 0.9f); !below.empty())
            fractions.push_back(below[1]);
        for (const float fraction : fractions) {
            c.acceptance = fraction;
            const Trace fast = run(c, evaluate_grid, SettledPasses::Skip);
            ++calls;
            settled += fast.passes.empty();
            ASSERT_NO_FATAL_FAILURE(expect_same_outputs(run(c, evaluate_grid_plain), fast,
                                                        "case " + std::to_string(number) + ": " + c.describe()));
        }
    }
    std::printf("[ settled  ] %d of %d calls around the least sum left their passes unevaluated\n", settled, calls);
}

INSTANTIATE_TEST_SUITE_P(SineFit, SineFitTargetedDifferentialTest, ::testing::Bool(), [](const auto& row) {
    return std::string(row.param ? "FitToSine2CosCycle" : "FitToSineCycle");
});

INSTANTIATE_TEST_SUITE_P(SineFit, SineFitDifferentialTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kShards)), [](const auto& row) {
                             return std::string(std::get<0>(row.param) ? "FitToSine2CosCycle" : "FitToSineCycle") +
                                    "Shard" + std::to_string(std::get<1>(row.param));
                         });

}  // namespace
