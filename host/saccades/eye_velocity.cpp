#include "host/saccades/eye_velocity.h"

#include <cmath>
#include <limits>

#include "host/time/time_stamps.h"

namespace tavix::host {

namespace {

// Whether sample i follows sample i - 1 within one trial, both usable.
bool successive(const GazeSamples& s, std::size_t i) {
    return s.usable(i) && s.usable(i - 1) && s.trial_of(i) == s.trial_of(i - 1);
}

}  // namespace

double EyeVelocity::speed(std::size_t n) const { return std::hypot(x[n], y[n]); }

EyeVelocity eye_velocity(const GazeSamples& s, double breakInterval) {
    s.check();
    const std::size_t count = s.size();
    const double longest = breakInterval * median_interval(std::vector<double>(s.time.begin(), s.time.end()));
    // linked[i]: samples i - 1 and i may share a window.
    std::vector<bool> linked(count, false);
    for (std::size_t i = 1; i < count; ++i) {
        const double interval = s.time[i] - s.time[i - 1];
        linked[i] = successive(s, i) && interval > 0 && interval <= longest;
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    EyeVelocity v{std::vector<double>(count, none), std::vector<double>(count, none)};
    for (std::size_t n = 2; n + 2 < count; ++n) {
        if (!(linked[n - 1] && linked[n] && linked[n + 1] && linked[n + 2])) continue;
        // Differences across the window first: stamps counted from millions
        // keep their digits.
        const double seconds = ((s.time[n + 2] - s.time[n - 2]) + (s.time[n + 1] - s.time[n - 1])) * s.secondsPerStamp;
        const double vx = ((s.x[n + 2] - s.x[n - 2]) + (s.x[n + 1] - s.x[n - 1])) / seconds;
        const double vy = ((s.y[n + 2] - s.y[n - 2]) + (s.y[n + 1] - s.y[n - 1])) / seconds;
        if (!(std::isfinite(vx) && std::isfinite(vy))) continue;
        v.x[n] = vx;
        v.y[n] = vy;
    }
    return v;
}

}  // namespace tavix::host
