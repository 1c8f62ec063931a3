/*
 * Checks the sine fit, the gain and lag built from it, and the whole path from a generated pursuit
 * recording to them. closed_form solves the same least-squares problem separately and serves as
 * the reference for fit_sine and for the size of the noise. The recording tests generate the weak
 * pursuer, detect its saccades, take the marked samples out and compare eye and target velocity
 * cycle by cycle. They do so in three ways: with the parts called one by one, through a Recording
 * and pursuit_velocity, and through desaccade and a CycleStudy.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "host/saccades/desaccade.h"
#include "host/saccades/detect_saccades.h"
#include "host/saccades/eye_velocity.h"
#include "host/saccades/pursuit_velocity.h"
#include "host/saccades/recording_saccades.h"
#include "host/saccades/velocity_gain.h"
#include "host/study/cycle_study.h"
#include "host/study/least_squares.h"
#include "saccade_recordings.h"
#include "support/random_draws.h"
#include "support/seed.h"

namespace tavix::host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The least-squares sine by its normal equations, solved by elimination in
// long double: (along sin, along cos, offset), and the residual spread.
struct ClosedForm {
    // A sin(angle + phase) splits into A cos(phase) along the sine and A sin(phase) along the
    // cosine, so the amplitude is their hypotenuse and the phase atan2(alongCosine, alongSine).
    double alongSine = 0, alongCosine = 0, offset = 0, residual = 0;
    int count = 0;
    double amplitude() const { return std::hypot(alongSine, alongCosine); }
};

// Takes t in seconds and frequency in Hz. Values that are not finite are skipped, which is how
// callers leave samples out. There must be more finite values than parameters, at times that
// determine them, or the divisions by a pivot and by count - m have no meaning.
ClosedForm closed_form(const std::vector<double>& y, const std::vector<double>& t, double frequency, bool fitOffset) {
    const int m = fitOffset ? 3 : 2;
    // Column m holds the right-hand side, so without an offset the system is 2 by 3 and the rest
    // stays 0.
    long double a[3][4] = {};
    ClosedForm c;
    for (std::size_t k = 0; k < y.size(); ++k) {
        if (!std::isfinite(y[k])) continue;
        const long double angle = 2 * kPi * frequency * t[k];
        const long double row[3] = {std::sin(angle), std::cos(angle), 1};
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) a[i][j] += row[i] * row[j];
            a[i][m] += row[i] * y[k];
        }
        ++c.count;
    }
    // Eliminates below the diagonal without exchanging rows: the matrix is a sum of products of
    // each row with itself, so its pivots are positive when the parameters are determined.
    for (int i = 0; i < m; ++i)
        for (int r = i + 1; r < m; ++r) {
            const long double f = a[r][i] / a[i][i];
            for (int j = i; j <= m; ++j) a[r][j] -= f * a[i][j];
        }
    // x[2] stays 0 when no offset is fitted, so the residuals below can add c.offset in both
    // cases.
    long double x[3] = {};
    for (int i = m - 1; i >= 0; --i) {
        long double s = a[i][m];
        for (int j = i + 1; j < m; ++j) s -= a[i][j] * x[j];
        x[i] = s / a[i][i];
    }
    c.alongSine = static_cast<double>(x[0]);
    c.alongCosine = static_cast<double>(x[1]);
    c.offset = static_cast<double>(x[2]);
    long double squares = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        if (!std::isfinite(y[k])) continue;
        const double angle = 2 * kPi * frequency * t[k];
        const double e = y[k] - (c.alongSine * std::sin(angle) + c.alongCosine * std::cos(angle) + c.offset);
        squares += e * e;
    }
    // Each fitted parameter uses up one degree of freedom: 380 values and an offset divide by 377.
    c.residual = std::sqrt(static_cast<double>(squares / (c.count - m)));
    return c;
}

TEST(FitSine, AgreesWithTheNormalEquations) {
    testing::RandomDraws draws(testing::test_seed(11));
    for (int round = 0; round < 20; ++round) {
        const bool fitOffset = round % 2 == 0;
        const double frequency = draws.uniform(0.1, 3), amplitude = draws.uniform(0.1, 50);
        const double phase = draws.uniform(-kPi, kPi), offset = fitOffset ? draws.uniform(-20, 20) : 0;
        std::vector<double> y, t, masked;
        std::vector<std::uint8_t> mask;
        for (int k = 0; k < 400; ++k) {
            // 400 samples span about 1.2 s, which at 0.1 Hz is only about an eighth of a cycle,
            // where sine, cosine and offset are hard to tell apart.
            t.push_back(0.003 * k);
            y.push_back(offset + amplitude * std::sin(2 * kPi * frequency * t.back() + phase) + draws.gauss());
            // Any non-zero byte means valid, so three different ones are mixed.
            mask.push_back(draws.chance(20) ? 0 : draws.choose<std::uint8_t>({1, 7, 127}));
            masked.push_back(mask.back() ? y.back() : NAN);
        }
        const FittedSine f = fit_sine(y, t, mask, frequency, fitOffset);
        const ClosedForm c = closed_form(masked, t, frequency, fitOffset);
        EXPECT_EQ(f.valid, c.count);
        EXPECT_NEAR(f.amplitude, c.amplitude(), 1e-9 * c.amplitude());
        // Compares components instead of phases, which could differ by a whole turn near pi.
        EXPECT_NEAR(f.amplitude * std::cos(f.phase), c.alongSine, 1e-9 * c.amplitude());
        EXPECT_NEAR(f.amplitude * std::sin(f.phase), c.alongCosine, 1e-9 * c.amplitude());
        // The amplitude is part of the tolerance because the offset is 0 in odd rounds.
        EXPECT_NEAR(f.offset, c.offset, 1e-9 * (std::fabs(c.offset) + c.amplitude()));
    }
}

TEST(FitSine, NotDeterminedBySamplesThatLeaveAParameterFree) {
    // At 1 Hz these times are quarter turns. With all times equal, each row of the system is the
    // same, so one equation has to serve three parameters.
    const std::vector<double> y = {1, 2, 3, 4}, t = {0, 0.25, 0.5, 0.75}, once = {0.1, 0.1, 0.1, 0.1};
    const std::vector<std::uint8_t> two = {1, 0, 1, 0}, none = {0, 0, 0, 0};
    struct Row {
        const char* name;
        const std::vector<double>& times;
        // An empty mask takes all samples. Brace initialization keeps the temporary {} alive as
        // long as rows; a constructor taking references would not.
        const std::vector<std::uint8_t>& mask;
        int valid;
    };
    const Row rows[] = {
        {"fewer samples than parameters", t, two, 2},
        {"no sample", t, none, 0},
        {"every sample at one phase", once, {}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FittedSine f = fit_sine(y, row.times, row.mask, 1.0, true);
        EXPECT_EQ(f.valid, row.valid);
        EXPECT_TRUE(std::isnan(f.amplitude) && std::isnan(f.phase) && std::isnan(f.offset));
    }
    EXPECT_TRUE(std::isfinite(fit_sine(y, t, two, 1.0, false).amplitude));  // two samples, two parameters
}

TEST(VelocityGain, RatioOfAmplitudesAndLagWithinHalfATurn) {
    const FittedSine target{100, 20, -3.0, 0};
    const VelocityGain g = velocity_gain({100, 14, 3.0, 0}, target);
    EXPECT_DOUBLE_EQ(g.gain, 0.7);
    // -3 - 3 = -6 lies outside the half turn, so a whole turn is added: about 0.283.
    EXPECT_NEAR(g.phaseLag, 2 * kPi - 6.0, 1e-15);
    // The difference is -pi, which the half-open range reports as +pi.
    EXPECT_DOUBLE_EQ(velocity_gain({100, 14, -3.0 + kPi, 0}, target).phaseLag, kPi);
    EXPECT_TRUE(std::isnan(velocity_gain({100, 14, 0, 0}, {100, 0, 0, 0}).gain));
    EXPECT_TRUE(std::isnan(velocity_gain({1, NAN, NAN, NAN}, target).phaseLag));
    const VelocityGain still = velocity_gain({100, 0, 0, 0}, target);
    EXPECT_EQ(still.gain, 0);
    EXPECT_TRUE(std::isnan(still.phaseLag));
}

// The weak pursuer: smooth gain 0.7, its position held near the target by
// catch-up saccades.  Desaccaded, its velocity gives the smooth gain on
// every cycle; its position does not.
TEST(VelocityGain, DesaccadedPursuitGivesItsSmoothGainOnEveryCycle) {
    testing::RecordingPlan plan = testing::catch_up_pursuit();
    plan.seed = testing::test_seed(plan.seed);
    const testing::GeneratedRecording r = testing::generate(plan);
    const SaccadeDetection d = detect_saccades(r.samples(), {});
    for (const testing::TrueSaccade& made : r.saccades) {
        int found = 0;
        // Counts detections that share at least one sample with the saccade, ends included; more
        // than one would mean it was split.
        for (const Saccade& s : d.saccades) found += s.onset <= made.offset && made.onset <= s.offset;
        EXPECT_EQ(found, 1) << "the saccade made from sample " << made.onset;
    }
    EXPECT_EQ(d.saccades.size(), r.saccades.size());

    const std::vector<std::uint8_t> marks = saccade_marks(r.samples(), d.saccades);
    // A copy, since r.valid is needed unchanged for the position fit below.
    std::vector<std::uint8_t> desaccaded = r.valid;
    take_out(desaccaded, marks);
    GazeSamples eye = r.samples();
    const EyeVelocity raw = eye_velocity(eye, 1.5);
    // raw must be computed before this mask replaces the one with only the blinks taken out.
    eye.mask = desaccaded;
    const EyeVelocity smooth = eye_velocity(eye, 1.5);
    const std::vector<double> still(r.x.size(), 0.0);
    // The target moves along x only and is not interrupted by blinks, so it gets zeros for y and
    // no mask.
    const EyeVelocity target = eye_velocity({r.target, still, r.time, 1e-3, {}, {}}, 1.5);

    const auto period = static_cast<std::size_t>(plan.rate / plan.frequency);
    for (std::size_t cycle = 0; cycle < 10; ++cycle) {
        // 1250 samples at 500 Hz and 0.4 Hz, plus the end sample, which the next cycle takes as
        // its first. The tenth cycle ends on the last of the 12501 samples.
        const std::size_t first = cycle * period, count = period + 1;
        std::vector<double> t;
        for (std::size_t i = first; i < first + count; ++i) t.push_back((r.time[i] - r.time[first]) / 1000);
        const auto part = [&](const std::vector<double>& v) {
            return std::vector<double>(v.begin() + first, v.begin() + first + count);
        };
        const auto fit = [&](const std::vector<double>& v) { return fit_sine(part(v), t, {}, plan.frequency, true); };
        const FittedSine eyeFit = fit(smooth.x), targetFit = fit(target.x);
        const VelocityGain gain = velocity_gain(eyeFit, targetFit);
        const ClosedForm check = closed_form(part(smooth.x), t, plan.frequency, true);
        EXPECT_NEAR(eyeFit.amplitude, check.amplitude(), 1e-9 * check.amplitude());
        // The noise's share of the gain: the amplitude's standard error over
        // the target's amplitude.
        const double noise = check.residual * std::sqrt(2.0 / check.count) / targetFit.amplitude;
        EXPECT_NEAR(gain.gain, plan.gain, 4 * noise) << "cycle " << cycle + 1;
        // The smooth part is made as a plain multiple of the target, so no lag is expected.
        EXPECT_NEAR(gain.phaseLag, 0, 4 * noise) << "cycle " << cycle + 1;

        std::vector<double> positions = part(r.x);
        // Blinks read 0, which the fit would take for a real position if they were not made NaN.
        for (std::size_t i = 0; i < count; ++i)
            if (!r.valid[first + i]) positions[i] = NAN;
        const FittedSine targetPosition = fit_sine(part(r.target), t, {}, plan.frequency, true);
        const double positionGain =
            fit_sine(positions, t, {}, plan.frequency, true).amplitude / targetPosition.amplitude;
        const double rawGain = velocity_gain(fit(raw.x), targetFit).gain;
        std::printf(
            "[ %-9s] cycle %zu: position gain %.4f, velocity gain %.4f (+- %.4f; %.4f with the saccades), "
            "%zu saccade samples\n",
            "pursuit", cycle + 1, positionGain, gain.gain, noise, rawGain,
            count_marked(marks, first, first + count - 1));
        // The saccades move with the target, so leaving them in raises the gain above the smooth
        // 0.7.
        EXPECT_GT(rawGain, 0.8);
        EXPECT_GT(positionGain, 0.8);
    }
}

// The same pursuer as a recording is read (floats), through the library's
// velocity: each cycle's desaccaded velocity gain against least squares on
// differences in double, over the samples away from the saccades the test
// made and from the blinks.
TEST(VelocityGain, OfARecordingsCyclesAgreesWithDifferencesAwayFromTheSaccadesMade) {
    testing::RecordingPlan plan = testing::catch_up_pursuit();
    plan.seed = testing::test_seed(plan.seed);
    const testing::GeneratedRecording made = testing::generate(plan);
    const auto floats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    const Recording r =
        series_recording("pursuit", {{"x", floats(made.x)}, {"y", floats(made.y)}, {"target", floats(made.target)}},
                         made.time, made.valid.data(), "ms");
    const RecordingSaccades found = saccades_of(r, "x", "y", {});
    const PursuitVelocity v = pursuit_velocity(r, "x", "target", {0, r.size() - 1}, found.marks);

    // Away: no sample within 20 ms (10 samples) and 3 more of a saccade made
    // or a blink, on either side of a difference.
    const std::size_t n = made.time.size(), reach = 13;
    std::vector<bool> away(n, true);
    const auto keep_off = [&](std::size_t from, std::size_t to) {
        // The indices are unsigned, so the lower end is tested before subtracting, which would
        // otherwise wrap round.
        for (std::size_t i = from > reach ? from - reach : 0; i <= std::min(n - 1, to + reach); ++i) away[i] = false;
    };
    for (const testing::TrueSaccade& s : made.saccades) keep_off(s.onset, s.offset);
    for (std::size_t i = 0; i < n; ++i)
        if (!made.valid[i]) keep_off(i, i);
    const auto difference = [&](const std::vector<float>& p, std::size_t i) {
        // Widening the first operand makes the subtraction double. The neighbours on both sides
        // are used, so i must be within 1 to n - 2.
        return (static_cast<double>(p[i + 1]) - p[i - 1]) / ((made.time[i + 1] - made.time[i - 1]) / 1000);
    };

    const auto period = static_cast<std::size_t>(plan.rate / plan.frequency);
    for (std::size_t cycle = 0; cycle < 10; ++cycle) {
        const std::size_t first = cycle * period, last = first + period;
        const VelocityGain gain =
            cycle_velocity_gain(v, static_cast<int>(first), static_cast<int>(last), plan.frequency);
        std::vector<double> eye, target, t;
        for (std::size_t i = std::max<std::size_t>(first, 1); i <= std::min(last, n - 2); ++i) {
            // Eye and target are dropped at the same samples, so both sines are fitted over the
            // same times; NaN keeps the lists as long as t.
            const bool use = away[i];
            eye.push_back(use ? difference(r["x"], i) : NAN);
            target.push_back(use ? difference(r["target"], i) : NAN);
            t.push_back(made.time[i] / 1000);
        }
        const ClosedForm e = closed_form(eye, t, plan.frequency, true),
                         g = closed_form(target, t, plan.frequency, true);
        const double closed = e.amplitude() / g.amplitude();
        const double noise = e.residual * std::sqrt(2.0 / e.count) / g.amplitude();
        std::printf("[ %-9s] cycle %zu: velocity gain %.4f, by differences %.4f (+- %.4f), lag %.4f rad\n", "recording",
                    cycle + 1, gain.gain, closed, noise, gain.phaseLag);
        EXPECT_NEAR(gain.gain, closed, 4 * noise) << "cycle " << cycle + 1;
        EXPECT_NEAR(gain.gain, plan.gain, 4 * noise) << "cycle " << cycle + 1;
        const auto phase = [](const ClosedForm& c) { return std::atan2(c.alongCosine, c.alongSine); };
        // remainder brings the difference of two atan2 phases back to within half a turn.
        EXPECT_NEAR(gain.phaseLag, std::remainder(phase(g) - phase(e), 2 * kPi), 4 * noise) << "cycle " << cycle + 1;
    }
}

// The study of the pursuer desaccaded: every cycle's row gives the smooth
// gain as its velocity gain beside the position gain of the fits, and
// counts the samples its four saccades took with their margins.
TEST(VelocityGain, ADesaccadedStudyGivesItBesideThePositionGain) {
    testing::RecordingPlan plan = testing::catch_up_pursuit();
    plan.seed = testing::test_seed(plan.seed);
    const testing::GeneratedRecording made = testing::generate(plan);
    const auto floats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    Recording r =
        series_recording("pursuit", {{"x", floats(made.x)}, {"y", floats(made.y)}, {"target", floats(made.target)}},
                         made.time, made.valid.data(), "ms");
    // Changes r in place, which is why r is not const; the study below then reads the reduced
    // mask.
    const RecordingSaccades found = desaccade(r, "x", "y", {}, kDefaultMarginMs);
    EXPECT_EQ(r.saccadeMarks, found.marks);
    for (std::size_t i = 0; i < found.marks.size(); ++i)
        if (found.marks[i]) {
            // Tested in one direction only, as a blink's samples may be masked without a mark.
            ASSERT_EQ(r.mask[i], 0) << "sample " << i;
        }
    StudyRequest request;
    request.column = "x";
    request.target = "target";
    request.period = 1000 / plan.frequency;
    request.settings.timeLimit = 60;
    // The gaps desaccading leaves take the routine's sine far from the
    // least-squares one on most cycles (a few per cent): kept here, to be
    // seen beside the velocity gain.
    request.keepFar = true;
    const CycleStudy study(r, request, {0, r.size() - 1});
    ASSERT_EQ(study.cycles().size(), 10u);
    EXPECT_EQ(CycleStudy::header(false, true, true).back(), "velocity_phase_lag");
    for (int c = 0; c < 10; ++c) {
        const CycleRow row = study.row(c, study.fit(c));
        std::printf(
            "[ %-9s] cycle %d: position gain %.4f (amplitude %.4f, least squares %.4f%s), velocity gain "
            "%.4f, velocity lag %.4f rad, %d saccade samples\n",
            "study", row.cycle, row.gain, row.amplitude, row.lsqAmplitude, row.far ? ", far" : "", row.velocityGain,
            row.velocityPhaseLag, row.saccadeSamples);
        EXPECT_NEAR(row.velocityGain, plan.gain, 0.01) << "cycle " << row.cycle;
        EXPECT_NEAR(row.velocityPhaseLag, 0, 0.01) << "cycle " << row.cycle;
        // Taking the samples out does not undo the shift each saccade made, so the position still
        // follows the target more closely than 0.7.
        EXPECT_GT(row.gain, 0.85) << "cycle " << row.cycle;
        // Four saccades of 15 samples, each found within a few samples and
        // widened by 10 on either side.
        EXPECT_GE(row.saccadeSamples, 4 * 28) << "cycle " << row.cycle;
        // Nominally 15 + 2 * 10 = 35 samples each, 140 a cycle; the bounds are 112 and 152.
        EXPECT_LE(row.saccadeSamples, 4 * 38) << "cycle " << row.cycle;
    }
}

}  // namespace
}  // namespace tavix::host
