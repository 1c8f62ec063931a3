/*
 * Finds saccades trial by trial from one velocity trace computed over all samples. For each trial
 * thresholds_of sets the limits, runs_of collects and joins the stretches above them, and measure
 * turns each stretch into a Saccade. Velocity windows do not cross trials, and runs are sought
 * within one trial's bounds, so no saccade spans two.
 */
#include "host/saccades/detect_saccades.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "host/saccades/eye_velocity.h"
#include "host/saccades/median.h"

namespace tavix::host {

namespace {

// Sample indices, both inclusive.
struct Run {
    std::size_t first, last;
};

// sqrt(median(v^2) - median(v)^2); where that is 0, the standard deviation.
double spread(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::vector<double> squares;
    for (const double value : v) squares.push_back(value * value);
    const double middle = median(v);
    // The max keeps rounding from putting a negative number under the root.
    const double byMedian = std::sqrt(std::max(0.0, median(squares) - middle * middle));
    if (byMedian > 0) return byMedian;
    // For 0, 0, 0, 0, 5 both medians are 0; the mean is 1, the squared deviations sum to 20, and
    // the result is sqrt(20 / 5) = 2.
    double sum = 0.0, deviations = 0.0;
    for (const double value : v) sum += value;
    const double mean = sum / static_cast<double>(v.size());
    for (const double value : v) deviations += (value - mean) * (value - mean);
    return std::sqrt(deviations / static_cast<double>(v.size()));
}

TrialThresholds thresholds_of(const GazeSamples& s, std::size_t first, std::size_t end, const EyeVelocity& v,
                              const SaccadeSettings& settings) {
    TrialThresholds t{s.trial_of(first), first, end - 1, settings.threshold, settings.threshold};
    // The fixed speed is already in both fields, so the trial's velocities need not be gathered.
    if (settings.method == SaccadeMethod::Velocity) return t;
    std::vector<double> vx, vy;
    for (std::size_t n = first; n < end; ++n)
        if (v.has(n)) {
            vx.push_back(v.x[n]);
            vy.push_back(v.y[n]);
        }
    t.x = settings.lambda * spread(vx);
    t.y = settings.lambda * spread(vy);
    return t;
}

bool above(const EyeVelocity& v, std::size_t n, const TrialThresholds& t, SaccadeMethod method) {
    if (!v.has(n)) return false;
    if (method == SaccadeMethod::Velocity) return v.speed(n) > t.x;
    // An axis without spread takes no part.
    const double rx = t.x > 0 ? v.x[n] / t.x : 0.0, ry = t.y > 0 ? v.y[n] / t.y : 0.0;
    // The limit is an ellipse: with thresholds 30 and 40, a velocity of (24, 32) gives 0.64 + 0.64
    // = 1.28 and is above, though neither axis passes its own threshold. If neither axis has
    // spread the sum is 0 and nothing is above.
    return rx * rx + ry * ry > 1.0;
}

// Runs of samples above threshold in first..end - 1, at least minDuration
// long, those with fewer than minGap samples between them, each with a
// velocity, joined.
std::vector<Run> runs_of(const EyeVelocity& v, std::size_t first, std::size_t end, const TrialThresholds& t,
                         const SaccadeSettings& settings) {
    std::vector<Run> runs;
    for (std::size_t n = first; n < end; ++n) {
        if (!above(v, n, t, settings.method)) continue;
        Run r{n, n};
        while (r.last + 1 < end && above(v, r.last + 1, t, settings.method)) ++r.last;
        // Resumes after the run, whether it is kept or dropped.
        n = r.last;
        if (r.last - r.first + 1 < static_cast<std::size_t>(settings.minDuration)) continue;
        if (!runs.empty()) {
            Run& previous = runs.back();
            // Runs 10 to 13 and 17 to 20 have 17 - 13 - 1 = 3 samples between them, so a minGap of
            // 5 joins them into 10 to 20. Samples of a dropped short run count as part of the gap.
            const std::size_t between = r.first - previous.last - 1;
            bool unbroken = true;
            for (std::size_t k = previous.last + 1; k < r.first; ++k) unbroken = unbroken && v.has(k);
            if (unbroken && between < static_cast<std::size_t>(settings.minGap)) {
                previous.last = r.last;
                continue;
            }
        }
        runs.push_back(r);
    }
    return runs;
}

Saccade measure(const GazeSamples& s, const EyeVelocity& v, Run r) {
    Saccade c;
    c.trial = s.trial_of(r.first);
    c.onset = r.first;
    c.offset = r.last;
    c.onsetTime = s.time[r.first];
    c.offsetTime = s.time[r.last];
    // The unit in ms first: 1e-3 s a stamp makes exactly 1 ms.
    c.durationMs = (c.offsetTime - c.onsetTime) * (s.secondsPerStamp * 1000.0);
    const double dx = s.x[r.last] - s.x[r.first], dy = s.y[r.last] - s.y[r.first];
    // Amplitude compares the end points alone, extent the whole path: x going 0, 5, 1 at constant
    // y has amplitude 1 and extent 5.
    c.amplitude = std::hypot(dx, dy);
    c.direction = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    // atan2 can return -180 for a vector along -x whose dy is -0.0 or barely negative; folding it
    // keeps one value for that direction.
    if (c.direction == -180.0) c.direction = 180.0;
    const auto [xLow, xHigh] = std::minmax_element(s.x.begin() + r.first, s.x.begin() + r.last + 1);
    const auto [yLow, yHigh] = std::minmax_element(s.y.begin() + r.first, s.y.begin() + r.last + 1);
    c.extent = std::hypot(*xHigh - *xLow, *yHigh - *yLow);
    for (std::size_t n = r.first; n <= r.last; ++n) c.peakVelocity = std::max(c.peakVelocity, v.speed(n));
    return c;
}

}  // namespace

SaccadeDetection detect_saccades(const GazeSamples& samples, const SaccadeSettings& settings) {
    if (const auto why = refusal(settings)) throw std::invalid_argument(*why);
    const EyeVelocity v = eye_velocity(samples, settings.breakInterval);
    SaccadeDetection d;
    for (std::size_t first = 0; first < samples.size();) {
        const std::size_t end = samples.trial_end(first);
        const TrialThresholds t = thresholds_of(samples, first, end, v, settings);
        // Recorded even when the trial turns out to have no saccades.
        d.thresholds.push_back(t);
        for (const Run r : runs_of(v, first, end, t, settings)) d.saccades.push_back(measure(samples, v, r));
        first = end;
    }
    return d;
}

}  // namespace tavix::host
