// Eye velocity for saccade detection: the 5-sample window of (micro)saccade
// research,
//   v[n] = (p[n+2] + p[n+1] - p[n-1] - p[n-2]) / (t[n+2] + t[n+1] - t[n-1] - t[n-2]),
// in double, which for evenly spaced stamps is the usual division by 6 dt and
// for a jittered clock weighs the stamps as the positions.  It belongs to
// the time of sample n (no lag), unlike the library's velocity, whose
// average of successive quotients lags its sample by 1.5 samples and is
// float: detection thresholds are calibrated on this estimator.
#pragma once

#include <cmath>
#include <vector>

#include "host/saccades/gaze_samples.h"

namespace tavix::host {

struct EyeVelocity {
    std::vector<double> x, y;  // position units per second; NaN where none is formed
    bool has(std::size_t n) const { return !std::isnan(x[n]); }
    double speed(std::size_t n) const;
};

// A velocity is formed at sample n only when samples n-2 to n+2 are all
// usable and of one trial, and none of their four intervals is a break: a
// stamp that does not increase, or an interval longer than `breakInterval`
// median intervals (median_interval, over the whole recording).
// So a blink, an invalid sample, a trial boundary or a gap in the stamps
// gives no velocity to the two samples on either side of it.
EyeVelocity eye_velocity(const GazeSamples& samples, double breakInterval);

}  // namespace tavix::host
