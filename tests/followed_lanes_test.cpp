// The followed sums' least sums in lanes: every least sum at most the float
// sum its grid point forms with the computed sines, and the AVX-512 form
// giving the scalar form's bits, sums and verdicts alike.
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
#include "sinefit/sine_fit.h"
#include "support/float_bits.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix;
using namespace tavix::sinefit;
using namespace tavix::sinefit::pass;
using namespace tavix::testing;

namespace {

// One phase of a stretch: its samples, the computed sines of its grid
// points, the estimates as the followed sums form them and their allowance
// (measured here, and doubled).
struct Phase {
    std::vector<float> samples;
    std::vector<ext> sines;
    std::vector<double> startSine, startCosine, values;
    std::vector<float> estimates;
    double allowance = 0, largest = 0;
};

Phase make_phase(RandomDraws& draw) {
    Phase p;
    const int n = draw.choose<int>({33, 100, 517, 2000});
    const double amplitude = draw.choose<double>({0.0, 0.3, 5.0, 1e3}), noise = draw.choose<double>({0.0, 0.5, 1e-3});
    const float phase = static_cast<float>(draw.choose<double>({0.7, -2.5, 6870.25, -1e5}));
    const float rate = to_float(wide(kTwoPi) / wide(n - 1));
    for (int k = 0; k < n; ++k) {
        const float x = static_cast<float>(amplitude * std::sin(0.7 + 2 * M_PI * k / (n - 1)) + noise * draw.gauss() +
                                           (draw.chance(2) ? 1e4 : 0.0));
        const ext start = static_cast<ext>(k) * wide(rate);
        p.samples.push_back(x);
        p.values.push_back(x);
        p.startSine.push_back(static_cast<double>(sine(start)));
        p.startCosine.push_back(static_cast<double>(cosine(start)));
        p.sines.push_back(sine(start + wide(phase)));
        p.largest = std::fmax(p.largest, std::fabs(static_cast<double>(x)));
    }
    const double c = static_cast<double>(cosine(wide(phase))), s = static_cast<double>(sine(wide(phase)));
    p.estimates.resize(n);
    form_estimates(p.startSine.data(), p.startCosine.data(), p.values.data(), n, c, s, p.estimates.data(), false);
    for (int k = 0; k < n; ++k) {
        const double e = p.startSine[k] * c + p.startCosine[k] * s;
        p.allowance = std::fmax(p.allowance, std::fabs(e - static_cast<double>(p.sines[k])));
    }
    p.allowance = 2 * p.allowance + 1e-300;
    return p;
}

// The float sum grid point (a, o) forms, step by step as the fits do.
float grid_sum(const Phase& p, float a, float o) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < p.samples.size(); ++k) sum = add_squared_residual(sum, p.samples[k], a, p.sines[k], o);
    return sum;
}

TEST(FollowedLanesTest, LeastSumsStayAtMostTheGridPointsAndBothFormsAgree) {
    RandomDraws draw(test_seed(20270104));
    const bool avx512 = avx512_usable();
    ModelFpScope fp;
    for (int number = 0; number < 60; ++number) {
        const Phase p = make_phase(draw);
        const auto n = static_cast<std::int32_t>(p.samples.size());
        FollowedPoints points;
        std::vector<float> exact;
        for (int j = draw.pick(1, FollowedPoints::kMost); j > 0; --j) {
            const float a = static_cast<float>(draw.choose<double>({0.05, 1.0, 4.9, 1e3}) * draw.uniform(0.9, 1.1));
            const float o = static_cast<float>(draw.choose<double>({0.0, 0.01, -3.0}) * draw.uniform(0.5, 1.5));
            const float reach = lane_reach(a, o, p.allowance, p.largest);
            ASSERT_TRUE(reach >= 0);
            exact.push_back(grid_sum(p, a, o));
            // Stops at, just above and far below the grid point's own sum.
            const float stop = draw.choose<float>(
                {exact.back(), std::nextafter(exact.back(), 1e38f), 0.0f, std::numeric_limits<float>::infinity()});
            points.add(p.estimates.data(), a, o, reach, stop, draw.chance(50));
        }
        const std::string where = "case " + std::to_string(number) + ", " + std::to_string(n) + " samples";
        std::vector<float> scalar(points.count), wide(points.count);
        // Without a stop to reach, every sum runs to the end.
        FollowedPoints unstopped = points;
        for (int j = 0; j < points.count; ++j) unstopped.stopAt[j] = std::numeric_limits<float>::infinity();
        follow_points(unstopped, p.samples.data(), n, false, scalar.data());
        for (int j = 0; j < points.count; ++j)
            ASSERT_LE(scalar[j], exact[j])
                << where << ", point " << j << " (" << hex(points.amplitude[j]) << ", " << hex(points.offset[j]) << ")";
        if (!avx512) continue;
        follow_points(unstopped, p.samples.data(), n, true, wide.data());
        for (int j = 0; j < points.count; ++j) ASSERT_EQ(bits(scalar[j]), bits(wide[j])) << where << ", point " << j;
        const std::uint64_t scalarOut = follow_points(points, p.samples.data(), n, false, scalar.data());
        const std::uint64_t wideOut = follow_points(points, p.samples.data(), n, true, wide.data());
        ASSERT_EQ(scalarOut, wideOut) << where;
        for (int j = 0; j < points.count; ++j) ASSERT_EQ(bits(scalar[j]), bits(wide[j])) << where << ", point " << j;
    }
    if (!avx512) GTEST_SKIP() << "AVX-512 cannot be used here: the scalar form alone was checked";
}

TEST(FollowedLanesTest, EstimatesAndTheirSumsAreTheSameInBothForms) {
    if (!avx512_usable()) GTEST_SKIP() << "AVX-512 cannot be used here";
    RandomDraws draw(test_seed(20270105));
    ModelFpScope fp;
    for (const int n : {1, 7, 16, 33, 1001}) {
        std::vector<double> sine(n), cosine(n), x(n);
        for (int k = 0; k < n; ++k) sine[k] = draw.uniform(-1, 1), cosine[k] = draw.uniform(-1, 1), x[k] = draw.gauss();
        std::vector<float> scalar(n), wide(n);
        const EstimateSums a = form_estimates(sine.data(), cosine.data(), x.data(), n, 0.6, -0.8, scalar.data(), false);
        const EstimateSums b = form_estimates(sine.data(), cosine.data(), x.data(), n, 0.6, -0.8, wide.data(), true);
        for (int k = 0; k < n; ++k) ASSERT_EQ(bits(scalar[k]), bits(wide[k])) << n << " samples, sample " << k;
        EXPECT_EQ(a.sines, b.sines) << n;
        EXPECT_EQ(a.sampleSines, b.sampleSines) << n;
        EXPECT_EQ(a.sineSquares, b.sineSquares) << n;
    }
}

}  // namespace
