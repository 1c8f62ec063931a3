/*
 * Checks eye_velocity on short synthetic recordings, first for its values and then for which
 * samples get a velocity at all. Both tests start from straight, which makes a steady movement
 * whose velocity is known, and then alter stamps, positions, mask or trial numbers in the fixture
 * before samples() hands them on. The break cases each edit a new fixture, so no case sees
 * another's change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "host/saccades/eye_velocity.h"
#include "support/random_draws.h"
#include "support/seed.h"

namespace tavix::host {
namespace {

struct Fixture {
    std::vector<double> x, y, time;
    std::vector<std::uint8_t> mask;
    std::vector<std::int32_t> trial;
    GazeSamples samples() const { return {x, y, time, 1e-3, mask, trial}; }
};

// count samples every 2 ms of a straight movement at (25, -7) units/s.
Fixture straight(std::size_t count) {
    Fixture f;
    for (std::size_t i = 0; i < count; ++i) {
        f.time.push_back(1e6 + 2.0 * static_cast<double>(i));
        // Stamps are in ms, and the 1e-3 passed by samples() turns them into seconds: 0.025 units
        // per ms is 25 units/s.
        f.x.push_back(3 + 0.025 * 2.0 * static_cast<double>(i));
        f.y.push_back(-2 - 0.007 * 2.0 * static_cast<double>(i));
    }
    f.mask.assign(count, 1);
    f.trial.assign(count, 1);
    return f;
}

TEST(EyeVelocity, FiveSampleWindowOverItsStamps) {
    testing::RandomDraws draws(testing::test_seed(5));
    // A jittered clock: a straight movement keeps its velocity exactly.
    Fixture f = straight(60);
    for (std::size_t i = 0; i < f.time.size(); ++i) {
        // Two neighbours move apart by at most 0.8 ms, so intervals stay within 1.2 to 2.8 ms,
        // under 1.5 times the usual 2 ms, and no window breaks.
        f.time[i] += draws.uniform(-0.4, 0.4);
        f.x[i] = 3 + 0.025 * (f.time[i] - 1e6);
        f.y[i] = -2 - 0.007 * (f.time[i] - 1e6);
    }
    EyeVelocity v = eye_velocity(f.samples(), 1.5);
    for (std::size_t n = 2; n + 2 < f.x.size(); ++n) {
        EXPECT_NEAR(v.x[n], 25, 1e-6) << n;
        EXPECT_NEAR(v.y[n], -7, 1e-6) << n;
    }
    // An even clock: any positions give (x[n+2] + x[n+1] - x[n-1] - x[n-2]) / (6 dt).
    f = straight(60);
    for (double& value : f.x) value = draws.uniform(-10, 10);
    v = eye_velocity(f.samples(), 1.5);
    for (std::size_t n = 2; n + 2 < f.x.size(); ++n) {
        // At a steady speed v the outer pair differs by 4 v dt and the inner pair by 2 v dt, hence
        // the division by 6 dt.
        const double expected = (f.x[n + 2] + f.x[n + 1] - f.x[n - 1] - f.x[n - 2]) / (6 * 0.002);
        EXPECT_NEAR(v.x[n], expected, 1e-9 * std::fabs(expected) + 1e-9) << n;
    }
}

struct Break {
    const char* name;
    std::function<void(Fixture&)> make;
    std::set<std::size_t> without;  // interior samples left without a velocity
};

TEST(EyeVelocity, NoWindowReachesAcrossWhatBreaksTheRecording) {
    const Break cases[] = {
        {"an invalid sample", [](Fixture& f) { f.mask[10] = 0; }, {8, 9, 10, 11, 12}},
        {"a mask byte valid only as non-zero", [](Fixture& f) { f.mask[10] = 200; }, {8, 9, 10, 11, 12}},
        {"a position not a number", [](Fixture& f) { f.y[10] = NAN; }, {8, 9, 10, 11, 12}},
        {"a blink's stamp missing", [](Fixture& f) { f.time[10] = INFINITY; }, {8, 9, 10, 11, 12}},
        {"a trial boundary", [](Fixture& f) { std::fill(f.trial.begin() + 10, f.trial.end(), 2); }, {8, 9, 10, 11}},
        {"a gap in the stamps",
         [](Fixture& f) {
             // Moves all later stamps, so only the interval from 9 to 10 grows, to 4 ms; windows
             // centred on 8 to 11 span it.
             for (std::size_t i = 10; i < f.time.size(); ++i) f.time[i] += 2;
         },
         {8, 9, 10, 11}},
        {"a stamp repeated", [](Fixture& f) { f.time[10] = f.time[9]; }, {8, 9, 10, 11, 12}},
        {"an interval within the break interval", [](Fixture& f) { f.time[10] += 0.9; }, {}},
    };
    for (const Break& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = straight(22);
        c.make(f);
        const EyeVelocity v = eye_velocity(f.samples(), 1.5);
        // 22 samples leave full windows only around 2 to 19.
        EXPECT_FALSE(v.has(0) || v.has(1) || v.has(20) || v.has(21));
        for (std::size_t n = 2; n < 20; ++n) EXPECT_EQ(v.has(n), !c.without.contains(n)) << n;
    }
}

}  // namespace
}  // namespace tavix::host
