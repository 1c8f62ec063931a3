// The followed sums' least sums in lanes: every least sum at most the float
// sum its grid point forms with the computed sines, and the AVX-512 form
// giving the scalar form's bits, sums and verdicts alike; the second look
// in double precision in lanes giving the sums of least_sum's steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/cpu_features.h"
#include "frame/fp_control.h"
#include "sinefit/pass/followed_lanes.h"
#include "sinefit/pass/followed_sums.h"
#include "sinefit/pass/near_sines.h"
#include "sinefit/sine_fit.h"
#include "support/float_bits.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix;
using namespace tavix::sinefit;
using namespace tavix::sinefit::pass;
using namespace tavix::testing;

namespace {

// A stretch and a few of its phases: the samples, the computed sines of
// each phase's grid points, the estimates as the followed sums form them
// (side by side) and their allowance (measured here, and doubled).
struct Phases {
    // How many phases are filled, from 1 to FollowedPoints::kPhases. It also bounds the phase
    // numbers a test may draw, since sines has no entry beyond it.
    int count = 0;
    std::vector<float> samples;
    std::vector<std::vector<ext>> sines;
    // Sine and cosine of each sample's angle before a phase is added, so one pair of arrays serves
    // every phase through the angle addition formula.
    std::vector<double> startSine, startCosine;
    // Sample k of phase i stands at k * FollowedPoints::kPhases + i. The stride stays kPhases even
    // when count is smaller.
    std::vector<float> estimates;
    // The largest absolute sample, which lane_reach takes together with the allowance.
    double allowance = 0, largest = 0;
};

// Draws one stretch and forms its sines twice: in extended precision from the full angle, and in
// double from the start angle and the phase. The largest gap between the two becomes the
// allowance, so the estimates carry a bound measured on this very data.
Phases make_phases(RandomDraws& draw) {
    Phases p;
    const int n = draw.choose<int>({33, 100, 517, 2000});
    p.count = draw.pick(1, FollowedPoints::kPhases);
    const double amplitude = draw.choose<double>({0.0, 0.3, 5.0, 1e3}), noise = draw.choose<double>({0.0, 0.5, 1e-3});
    const double centre = draw.choose<double>({0.7, -2.5, 6870.25, -1e5});
    // The samples include both ends of the cycle, so n of them make n - 1 steps: 33 samples give
    // 32 steps of about 0.19635 radians. The step is rounded to float before use, and the start
    // angles and the full angles below must share that rounded value.
    const float rate = to_float(wide(kTwoPi) / wide(n - 1));
    for (int k = 0; k < n; ++k) {
        // With amplitude and noise both drawn as 0, the stretch is flat at zero except where 1e4
        // is added, so largest can be 0 as well as about 1e4.
        const float x = static_cast<float>(amplitude * std::sin(0.7 + 2 * M_PI * k / (n - 1)) + noise * draw.gauss() +
                                           (draw.chance(2) ? 1e4 : 0.0));
        const ext start = static_cast<ext>(k) * wide(rate);
        p.samples.push_back(x);
        p.startSine.push_back(static_cast<double>(sine(start)));
        p.startCosine.push_back(static_cast<double>(cosine(start)));
        p.largest = std::fmax(p.largest, std::fabs(static_cast<double>(x)));
    }
    double c[FollowedPoints::kPhases], s[FollowedPoints::kPhases];
    p.sines.resize(p.count);
    for (int i = 0; i < p.count; ++i) {
        // The phase is rounded to float before its sine and cosine are taken, so both ways of
        // forming the sines see the same phase. Around -1e5 floats lie 0.0078125 apart, and the
        // first step of 0.0087 lands on -99999.9921875.
        const float phase = static_cast<float>(centre + 0.0087 * i);
        c[i] = static_cast<double>(cosine(wide(phase)));
        s[i] = static_cast<double>(sine(wide(phase)));
        for (int k = 0; k < n; ++k) {
            p.sines[i].push_back(sine(static_cast<ext>(k) * wide(rate) + wide(phase)));
            // sin(start + phase) = sin(start) cos(phase) + cos(start) sin(phase). At k = 0 the
            // start angle is 0, which leaves just s[i], the sine of the phase.
            const double e = p.startSine[k] * c[i] + p.startCosine[k] * s[i];
            p.allowance = std::fmax(p.allowance, std::fabs(e - static_cast<double>(p.sines[i][k])));
        }
    }
    // The tiny addend keeps the allowance above zero even if every estimate matched its computed
    // sine exactly.
    p.allowance = 2 * p.allowance + 1e-300;
    p.estimates.resize(static_cast<std::size_t>(n) * FollowedPoints::kPhases);
    EstimateSums sums[FollowedPoints::kPhases];
    form_estimates(p.startSine.data(), p.startCosine.data(), p.samples.data(), n, c, s, p.count, p.estimates.data(),
                   sums, false);
    return p;
}

// The float sum grid point (a, o) of phase i forms, step by step as the
// fits do.
float grid_sum(const Phases& p, int i, float a, float o) {
    float sum = 0.0f;
    // Uses the computed sines and not the estimates, so the result is independent of what the
    // lanes read. The order of the samples matters, because the float sum rounds at each step.
    for (std::size_t k = 0; k < p.samples.size(); ++k)
        sum = add_squared_residual(sum, p.samples[k], a, p.sines[i][k], o);
    return sum;
}

TEST(FollowedLanesTest, LeastSumsStayAtMostTheGridPointsAndBothFormsAgree) {
    RandomDraws draw(test_seed(20270104));
    const bool avx512 = processor_offers_avx512();
    ModelFpScope fp;
    for (int number = 0; number < 60; ++number) {
        const Phases p = make_phases(draw);
        const auto n = static_cast<std::int32_t>(p.samples.size());
        FollowedPoints points;
        // The points borrow this array, so p must outlive them and its estimates must not be
        // resized while they are in use.
        points.estimates = p.estimates.data();
        std::vector<float> exact;
        for (int j = draw.pick(1, FollowedPoints::kMost); j > 0; --j) {
            const int phase = draw.pick(0, p.count - 1);
            const float a = static_cast<float>(draw.choose<double>({0.05, 1.0, 4.9, 1e3}) * draw.uniform(0.9, 1.1));
            const float o = static_cast<float>(draw.choose<double>({0.0, 0.01, -3.0}) * draw.uniform(0.5, 1.5));
            const float reach = lane_reach(a, o, p.allowance, p.largest);
            // A NaN reach fails here too, since it compares false with 0.
            ASSERT_TRUE(reach >= 0);
            // Pushed once per added point, so exact[j] belongs to point j in the checks below.
            exact.push_back(grid_sum(p, phase, a, o));
            // Stops at, just above and far below the grid point's own sum.
            const float stop = draw.choose<float>(
                {exact.back(), std::nextafter(exact.back(), 1e38f), 0.0f, std::numeric_limits<float>::infinity()});
            points.add(phase, a, o, reach, stop, draw.chance(50));
        }
        const std::string where = "case " + std::to_string(number) + ", " + std::to_string(n) + " samples";
        std::vector<float> scalar(points.count), wide(points.count);
        // Without a stop to reach, every sum runs to the end.
        FollowedPoints unstopped = points;
        for (int j = 0; j < points.count; ++j) unstopped.stopAt[j] = std::numeric_limits<float>::infinity();
        // These full sums must be checked against exact before the runs with stops, which write
        // into the same vectors.
        follow_points(unstopped, p.samples.data(), n, false, scalar.data());
        for (int j = 0; j < points.count; ++j)
            ASSERT_LE(scalar[j], exact[j])
                << where << ", point " << j << " (" << hex(points.amplitude[j]) << ", " << hex(points.offset[j]) << ")";
        if (!avx512) continue;
        follow_points(unstopped, p.samples.data(), n, true, wide.data());
        for (int j = 0; j < points.count; ++j) ASSERT_EQ(bits(scalar[j]), bits(wide[j])) << where << ", point " << j;
        // Now with the drawn stops: both forms must give up on the same points and also leave the
        // same bits in the sums.
        const std::uint64_t scalarOut = follow_points(points, p.samples.data(), n, false, scalar.data());
        const std::uint64_t wideOut = follow_points(points, p.samples.data(), n, true, wide.data());
        ASSERT_EQ(scalarOut, wideOut) << where;
        for (int j = 0; j < points.count; ++j) ASSERT_EQ(bits(scalar[j]), bits(wide[j])) << where << ", point " << j;
    }
    // Skipped only at the end, so that the bound on the scalar sums is checked on every processor.
    if (!avx512) GTEST_SKIP() << "AVX-512 cannot be used here: the scalar form alone was checked";
}

// The lengths try the edges of a 512-bit register, which holds 16 floats or 8 doubles: 1 and 7
// fill neither, 16 fits evenly, 33 leaves one sample over and 1001 leaves nine after 62 groups of
// 16.
TEST(FollowedLanesTest, EstimatesAndTheirSumsAreTheSameInBothForms) {
    if (!processor_offers_avx512()) GTEST_SKIP() << "AVX-512 cannot be used here";
    RandomDraws draw(test_seed(20270105));
    ModelFpScope fp;
    // Each pair lies on the unit circle, as 0.6 and -0.8 do: 0.36 + 0.64 = 1. The last two reduce
    // the estimate to the sine alone and to the negated cosine. There are four pairs, so kPhases
    // must not exceed four.
    const double c[] = {0.6, -0.28, 1.0, 0.0}, s[] = {-0.8, 0.96, 0.0, -1.0};
    for (const int n : {1, 7, 16, 33, 1001})
        for (int phases = 1; phases <= FollowedPoints::kPhases; ++phases) {
            std::vector<double> sine(n), cosine(n);
            std::vector<float> x(n);
            for (int k = 0; k < n; ++k)
                sine[k] = draw.uniform(-1, 1), cosine[k] = draw.uniform(-1, 1), x[k] = static_cast<float>(draw.gauss());
            std::vector<float> scalar(static_cast<std::size_t>(n) * FollowedPoints::kPhases),
                wide(static_cast<std::size_t>(n) * FollowedPoints::kPhases);
            EstimateSums a[FollowedPoints::kPhases], b[FollowedPoints::kPhases];
            form_estimates(sine.data(), cosine.data(), x.data(), n, c, s, phases, scalar.data(), a, false);
            form_estimates(sine.data(), cosine.data(), x.data(), n, c, s, phases, wide.data(), b, true);
            // Only the phases in use are compared; the remaining slots of each row are left out.
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < phases; ++i)
                    ASSERT_EQ(bits(scalar[k * FollowedPoints::kPhases + i]),
                              bits(wide[k * FollowedPoints::kPhases + i]))
                        << n << " samples, sample " << k << ", phase " << i;
            for (int i = 0; i < phases; ++i) {
                // Floating-point addition depends on its order, so equal sums need both forms to
                // group the samples alike.
                EXPECT_EQ(a[i].sines, b[i].sines) << n << " samples, phase " << i;
                EXPECT_EQ(a[i].sampleSines, b[i].sampleSines) << n << " samples, phase " << i;
                EXPECT_EQ(a[i].sineSquares, b[i].sineSquares) << n << " samples, phase " << i;
            }
        }
}

}  // namespace

// The double-precision steps of least_sum (SineEstimates::least_square and
// float_at_most, one point at a time) against the lanes, to the bit, and
// the lanes' verdicts against those sums.
TEST(FollowedLanesTest, PreciseLanesGiveTheSumsOfLeastSumsSteps) {
    // Skipped at once, unlike the first test: the one-point-at-a-time reference is formed here,
    // and the lanes are what is under test.
    if (!processor_offers_avx512()) GTEST_SKIP() << "AVX-512 cannot be used here";
    RandomDraws draw(test_seed(20270106));
    ModelFpScope fp;
    for (int number = 0; number < 40; ++number) {
        const Phases p = make_phases(draw);
        const auto n = static_cast<std::int32_t>(p.samples.size());
        const std::vector<double> x(p.samples.begin(), p.samples.end());
        PrecisePoints points;
        std::vector<float> expected;
        for (int j = draw.pick(1, PrecisePoints::kLanes); j > 0; --j) {
            // The angle need not be one of p's phases, because the lanes take its cosine and sine
            // directly and combine them with the start angles.
            const double angle = draw.uniform(-4, 4), c = std::cos(angle), s = std::sin(angle);
            const double a = draw.choose<double>({0.05, 1.0, 4.9, 1e3}) * draw.uniform(0.9, 1.1);
            const double o = draw.choose<double>({0.0, 1e4, -3.0}) * draw.uniform(0.5, 1.5);
            // A reach below the residuals, around them, and above them all.
            const double reach = draw.choose<double>({1e-12, 0.5, 1e9});
            // Each term is lowered to a float before it is added to a float sum, so the lanes must
            // round at the same two places, in sample order, to match to the bit.
            float sum = 0.0f;
            for (std::int32_t k = 0; k < n; ++k)
                sum += float_at_most(
                    SineEstimates::least_square(x[k] - o, a, p.startSine[k] * c + p.startCosine[k] * s, reach));
            expected.push_back(sum);
            // A stop equal to the sum makes a tie, where the verdict hangs on the point's tie
            // rule; the next float up puts the sum just below its stop.
            const float stop = draw.choose<float>({sum, std::nextafter(sum, 1e38f), 0.0f, 1e38f});
            points.add(c, s, a, o, reach, stop, draw.chance(50));
        }
        const std::string where = "case " + std::to_string(number) + ", " + std::to_string(n) + " samples";
        // Asking for the sums makes the lanes run through every sample, which the comparison with
        // expected relies on.
        std::vector<float> sums(points.count);
        const std::uint32_t out =
            precise_points_out(points, p.startSine.data(), p.startCosine.data(), x.data(), n, sums.data());
        for (int j = 0; j < points.count; ++j) {
            ASSERT_EQ(bits(expected[j]), bits(sums[j])) << where << ", point " << j;
            // Bit j of equalMayWin and of the returned verdicts both belong to the point added as
            // number j.
            const bool equal = (points.equalMayWin >> j) & 1;
            EXPECT_EQ((out >> j) & 1, TieRule{equal}.cannot_win(expected[j], points.stopAt[j]) ? 1u : 0u)
                << where << ", point " << j;
        }
        // Without the sums, the lanes may be left early: the same verdicts.
        EXPECT_EQ(out, precise_points_out(points, p.startSine.data(), p.startCosine.data(), x.data(), n)) << where;
    }
}
