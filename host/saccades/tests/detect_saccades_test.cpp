/*
 * Runs the detector on generated recordings whose saccades are known and compares the two. The
 * main test goes both ways: each made saccade must match exactly one found, within a tolerance in
 * samples and with its measures within the noise, and each found one must overlap a made one.
 * Further tests cut a saccade with a blink or a trial boundary, vary the minimum duration and gap,
 * and give input to be refused. The helpers at the top turn the plan's noise and the 5-sample
 * window into the bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "host/saccades/detect_saccades.h"
#include "saccade_recordings.h"
#include "support/seed.h"

namespace tavix::host {
namespace {

using testing::GeneratedRecording;
using testing::RecordingPlan;
using testing::TrueSaccade;

constexpr double kPi = 3.14159265358979323846;

// Subtracts the smaller from the larger, as an unsigned difference below 0 would wrap.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

bool overlaps(const Saccade& found, const TrueSaccade& made) {
    return found.onset <= made.offset && made.onset <= found.offset;
}

// The 5-sample velocity of a raised-cosine saccade at its middle, noise
// aside: the estimate of its peak speed.
double windowed_peak(const TrueSaccade& s, double rate) {
    // A raised cosine of n intervals moves amplitude * sin(pi k / n) from k / 2 samples before its
    // middle to k / 2 after; the window's pairs lie 4 and 2 samples apart, which gives the two
    // sines, divided by 6 sample intervals. For 10 deg, n = 22 and 500 Hz that is 10 * (0.282 +
    // 0.142) * 500 / 6, about 353 deg/s.
    const double n = static_cast<double>(s.offset - s.onset);
    return s.amplitude * (std::sin(2 * kPi / n) + std::sin(kPi / n)) * rate / 6;
}

// No detected saccade holds, or has within two samples (its velocity
// windows), a sample that is not usable or one of another trial.
void expect_clear_of_breaks(const GazeSamples& s, const std::vector<Saccade>& found) {
    for (const Saccade& c : found) {
        // These come first so that onset - 2 cannot wrap and offset + 2 stays in the recording. A
        // failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_GE(c.onset, 2u);
        ASSERT_LT(c.offset + 2, s.size());
        for (std::size_t n = c.onset - 2; n <= c.offset + 2; ++n) {
            EXPECT_TRUE(s.usable(n)) << "saccade at " << c.onset << " reaches sample " << n;
            EXPECT_EQ(s.trial_of(n), c.trial) << "saccade at " << c.onset << " reaches sample " << n;
        }
    }
}

// What the detector says of a saccade it found, against what the generator
// made between the samples it chose: the noise-free displacement, the
// 5-sample peak speed and the direction, each within the noise.
void expect_measured(const Saccade& s, const TrueSaccade& made, const RecordingPlan& plan,
                     const GeneratedRecording& r) {
    // Four independent errors add up to twice the noise of one, and the window divides by 6
    // intervals: 0.02 deg at 500 Hz gives 0.02 * 2 / 6 * 500, about 3.3 deg/s.
    const double position = plan.noise * r.unitsPerDegree, speed = position * 2 / 6 * plan.rate;
    const double moved = made.amplitude * (testing::part_made(made, s.offset) - testing::part_made(made, s.onset));
    // The difference of two noisy positions has sqrt(2) times the noise of one; five times that is
    // allowed.
    EXPECT_NEAR(s.amplitude, moved, 5 * std::sqrt(2.0) * position);
    EXPECT_GE(s.extent, s.amplitude);
    EXPECT_LE(s.extent, made.amplitude + 10 * position);
    EXPECT_NEAR(s.peakVelocity, windowed_peak(made, plan.rate), 0.1 * windowed_peak(made, plan.rate) + 4 * speed);
    // Noise at onset and offset turns the direction by about its share of
    // the amplitude.
    const double turn = std::atan2(5 * std::sqrt(2.0) * position, s.amplitude);
    // For 0.02 deg of noise and a saccade of 4 deg, turn is atan(0.141 / 4), about 2 degrees, so
    // about 3 are allowed.
    EXPECT_NEAR(s.direction, made.direction, 1 + turn * 180 / kPi);
    EXPECT_DOUBLE_EQ(s.durationMs, r.time[s.offset] - r.time[s.onset]);
}

struct Case {
    const char* name;
    std::function<RecordingPlan()> plan;
    SaccadeSettings settings;
    std::size_t tolerance;  // samples, at onset and offset
};

// The fixation's saccades of at least `smallest` deg.
RecordingPlan fixation(double rate, double pixelsPerDegree, double noise, double smallest) {
    RecordingPlan p = testing::fixation_with_saccades();
    p.rate = rate;
    p.pixelsPerDegree = pixelsPerDegree;
    p.noise = noise;
    std::erase_if(p.saccades, [&](const testing::PlannedSaccade& s) { return std::hypot(s.dx, s.dy) < smallest; });
    return p;
}

SaccadeSettings velocity(double threshold) {
    SaccadeSettings s;
    s.method = SaccadeMethod::Velocity;
    s.threshold = threshold;
    return s;
}

TEST(DetectSaccades, FindsEachMadeSaccadeAndNothingElse) {
    // The tolerance is in samples, so 4 at 500 Hz is 8 ms and 5 at 1000 Hz is 5 ms. A threshold in
    // pixels is scaled by hand: 30 deg/s at 35 pixels per degree is 1050 px/s. The pursuit plans
    // make no saccades, so the loop over made ones does not run for them and their tolerance goes
    // unused.
    const Case cases[] = {
        {"median, degrees, 500 Hz", [] { return fixation(500, 0, 0.02, 0); }, {}, 2},
        {"median, pixels, 1000 Hz", [] { return fixation(1000, 35, 0.01, 0); }, {}, 3},
        {"median, degrees, 500 Hz, noisy", [] { return fixation(500, 0, 0.05, 4); }, {}, 3},
        {"median, each trial its own thresholds",
         [] {
             RecordingPlan p = fixation(500, 0, 0.02, 0);
             p.trialStarts = {1.0, 2.6};
             return p;
         },
         {},
         2},
        {"velocity 30 deg/s, degrees, 500 Hz", [] { return fixation(500, 0, 0.02, 1); }, velocity(30), 4},
        {"velocity 30 deg/s, pixels, 1000 Hz", [] { return fixation(1000, 35, 0.01, 1); }, velocity(30 * 35), 5},
        {"median, pursuit without saccades, 500 Hz", [] { return testing::pursuit_without_saccades(); }, {}, 0},
        {"median, pursuit without saccades, 1000 Hz",
         [] {
             RecordingPlan p = testing::pursuit_without_saccades();
             p.rate = 1000;
             return p;
         },
         {},
         0},
    };
    const std::uint64_t seed = testing::test_seed(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlan plan = c.plan();
        plan.seed = seed;
        const GeneratedRecording r = testing::generate(plan);
        const SaccadeDetection d = detect_saccades(r.samples(), c.settings);
        for (const TrueSaccade& made : r.saccades) {
            SCOPED_TRACE("saccade made from sample " + std::to_string(made.onset));
            std::vector<Saccade> found;
            for (const Saccade& s : d.saccades)
                if (overlaps(s, made)) found.push_back(s);
            // Two here would mean that one made saccade was split; the assertion also guards
            // found[0].
            ASSERT_EQ(found.size(), 1u);
            const Saccade& s = found[0];
            EXPECT_LE(distance(s.onset, made.onset), c.tolerance);
            EXPECT_LE(distance(s.offset, made.offset), c.tolerance);
            expect_measured(s, made, plan, r);
        }
        for (const Saccade& s : d.saccades) {
            bool made = false;
            for (const TrueSaccade& m : r.saccades) made = made || overlaps(s, m);
            EXPECT_TRUE(made) << "a saccade found from sample " << s.onset << " to " << s.offset;
        }
        expect_clear_of_breaks(r.samples(), d.saccades);
        // Each start cuts the recording once more: starts at 1.0 and 2.6 s give three trials.
        EXPECT_EQ(d.thresholds.size(), plan.trialStarts.size() + 1);
    }
}

TEST(DetectSaccades, BlinksAndTrialBoundariesEndASaccade) {
    // A 10 deg saccade from sample 500 to 522 at 500 Hz, cut at sample 510.
    RecordingPlan plan;
    plan.saccades = {{1.0, 0.044, 10, 0}};
    for (const bool blink : {true, false}) {
        SCOPED_TRACE(blink ? "a blink" : "a trial boundary");
        RecordingPlan p = plan;
        if (blink)
            p.blinks = {{1.02, 0.1}};
        else
            p.trialStarts = {1.02};
        const GeneratedRecording r = testing::generate(p);
        const SaccadeDetection d = detect_saccades(r.samples(), {});
        // The blink lasts 0.1 s, past the end of the saccade at 522, so nothing is left to find
        // after it; a trial boundary leaves the second part to be found.
        ASSERT_EQ(d.saccades.size(), blink ? 1u : 2u);
        EXPECT_LE(distance(d.saccades[0].onset, 500), 2u);
        // Sample 507 is the last whose window, to 509, ends before the cut at 510.
        EXPECT_EQ(d.saccades[0].offset, 507u);
        if (!blink) {
            // The second trial starts at 510, so its first full window is 510 to 514, centred on
            // 512.
            EXPECT_EQ(d.saccades[1].onset, 512u);
            EXPECT_EQ(d.saccades[1].trial, 2);
            EXPECT_LE(distance(d.saccades[1].offset, 522), 2u);
        }
        expect_clear_of_breaks(r.samples(), d.saccades);
    }
}

TEST(DetectSaccades, MinimumDurationAndGap) {
    // Two 1 deg saccades of 20 ms, 6 ms apart: the speed falls below the
    // threshold for a few samples between them.
    RecordingPlan pair;
    pair.saccades = {{1.0, 0.02, 1, 0}, {1.026, 0.02, 1, 0}};
    struct Row {
        const char* name;
        RecordingPlan plan;
        int minDuration, minGap;
        std::size_t found;
    };
    // The pair is 3 samples apart at 500 Hz. A minimum gap of 10 joins them; with 0 they stay
    // apart, as no gap holds fewer than 0 samples.
    const Row rows[] = {
        {"two close saccades joined", pair, 3, 10, 1},
        {"two close saccades apart", pair, 3, 0, 2},
        {"a microsaccade shorter than the minimum", fixation(500, 0, 0.02, 0), 8, 5, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SaccadeSettings s;
        s.minDuration = row.minDuration;
        s.minGap = row.minGap;
        // The generated recording is a temporary that lives to the end of this statement, so its
        // spans hold for the call.
        const SaccadeDetection d = detect_saccades(testing::generate(row.plan).samples(), s);
        EXPECT_EQ(d.saccades.size(), row.found);
    }
}

TEST(DetectSaccades, RefusesSettingsAndSamplesThatDoNotAgree) {
    const GeneratedRecording r = testing::generate(RecordingPlan{});
    SaccadeSettings s;
    s.lambda = 0;
    EXPECT_THROW(detect_saccades(r.samples(), s), std::invalid_argument);
    GazeSamples shorter = r.samples();
    // Only y is cut, to 10 samples, so its length no longer agrees with that of x.
    shorter.y = shorter.y.first(10);
    EXPECT_THROW(detect_saccades(shorter, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tavix::host
