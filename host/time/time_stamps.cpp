#include "host/time/time_stamps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavix::host {

const char* const kTimeUnitRule =
    "below 0.1: s, from 0.1 up to 100: ms, 500 or more: us; from 100 up to 500 the recording's rate (an export's "
    "RATE), else --time-unit";

std::string time_unit_for(double interval, std::optional<double> rate) {
    if (interval < 0.1) return "s";
    if (interval < kAmbiguousFrom) return "ms";
    if (interval >= kAmbiguousTo) return "us";
    if (!rate || !(*rate > 0)) return "";
    // The unit in which the interval lasts one sample at the rate: the
    // nearer of the two by ratio.
    const double asMs = std::fabs(std::log(interval * 1e-3 * *rate)),
                 asUs = std::fabs(std::log(interval * 1e-6 * *rate));
    return asMs <= asUs ? "ms" : "us";
}

std::string unknown_unit(double interval) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the median interval between time stamps, %.6g, reads as %.6g ms (%.3g Hz) and as %.6g us (%.3g "
                  "kHz): give the time unit with --time-unit ms or --time-unit us",
                  interval, interval, 1e3 / interval, interval, 1e3 / interval);
    return text;
}

double milliseconds_per(const std::string& unit) { return unit == "s" ? 1000.0 : unit == "us" ? 0.001 : 1.0; }

double seconds_per(const std::string& unit) { return milliseconds_per(unit) / 1000.0; }

double period_of_frequency(double hertz, const std::string& unit) { return 1.0 / hertz / seconds_per(unit); }

double median_interval(const std::vector<double>& time) {
    return time.empty() ? 0.0 : median_interval(time, 0, static_cast<int>(time.size()) - 1);
}

double median_interval(const std::vector<double>& time, int first, int last) {
    std::vector<double> steps;
    for (auto i = static_cast<std::size_t>(first) + 1; i <= static_cast<std::size_t>(last); ++i)
        if (std::isfinite(time[i]) && std::isfinite(time[i - 1])) steps.push_back(time[i] - time[i - 1]);
    if (steps.empty()) return 0.0;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

namespace {

// The spacing of doubles at t: what reading a stamp's text may have put
// into it.
double spacing(double t) {
    const double a = std::fabs(t);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

// The step of the decimal grid every finite stamp of the stretch lies on
// (1, 0.1, ... 1e-9, as the stamps were written), or 0 for none: a float
// stamp within it of the double loses nothing the text held (a clock at
// 300 Hz written to the microsecond, say, held as whole mean intervals).
double written_step(const std::vector<double>& time, int first, int last) {
    for (int digits = 0; digits <= 9; ++digits) {
        const double scale = std::pow(10.0, digits);
        bool onGrid = true;
        for (int i = first; onGrid && i <= last; ++i) {
            const double t = time[static_cast<std::size_t>(i)] * scale;
            onGrid = !std::isfinite(t) || std::fabs(t - std::round(t)) <= 1e-3;
        }
        if (onGrid) return 1.0 / scale;
    }
    return 0.0;
}

// The stamps in float units of `unitsPerMillisecond` from `origin`, and how
// well they hold the intervals.
FloatStamps scaled(const std::vector<double>& time, int first, int last, double origin, double millisecondsPerStamp,
                   double unitsPerMillisecond, double medianMilliseconds, double step) {
    FloatStamps s;
    s.perSecond = 1000.0 * unitsPerMillisecond;
    for (int i = first; i <= last; ++i) {
        const double t = time[static_cast<std::size_t>(i)];
        s.values.push_back(static_cast<float>((t - origin) * millisecondsPerStamp * unitsPerMillisecond));
        if (i == first || !std::isfinite(t) || !std::isfinite(time[static_cast<std::size_t>(i - 1)])) continue;
        const double before = time[static_cast<std::size_t>(i - 1)];
        const double held =
            (static_cast<double>(s.values.back()) - s.values[s.values.size() - 2]) / unitsPerMillisecond;
        const double exact = (t - before) * millisecondsPerStamp;
        const double allowed = std::max(spacing(t) + spacing(before), step) * millisecondsPerStamp;
        const double error = std::max(0.0, std::fabs(held - exact) - allowed) / medianMilliseconds;
        if (s.worst < 0 || error > s.error) {
            s.error = error;
            s.worst = i;
        }
    }
    return s;
}

}  // namespace

FloatStamps float_stamps(const std::vector<double>& time, int first, int last, const std::string& unit) {
    int firstFinite = -1, lastFinite = -1;
    for (int i = first; i <= last; ++i)
        if (std::isfinite(time[static_cast<std::size_t>(i)])) {
            if (firstFinite < 0) firstFinite = i;
            lastFinite = i;
        }
    const double origin = firstFinite < 0 ? 0.0 : time[static_cast<std::size_t>(firstFinite)];
    const double perStamp = milliseconds_per(unit);
    const double median = median_interval(time, first, last) * perStamp;
    // The grid the stamps were written on excuses an error only when it is
    // fine against the interval itself.
    const double written = written_step(time, first, last);
    const double step = written * perStamp <= 1e-3 * median ? written : 0.0;
    FloatStamps ms = scaled(time, first, last, origin, perStamp, 1.0, median, step);
    if (!(median > 0) || ms.error == 0.0 || lastFinite <= firstFinite) return ms;
    // The mean interval as the unit: a regular clock's stamps are then near
    // whole numbers, which floats hold exactly.
    const double mean = (time[static_cast<std::size_t>(lastFinite)] - origin) * perStamp / (lastFinite - firstFinite);
    FloatStamps intervals = scaled(time, first, last, origin, perStamp, 1.0 / mean, median, step);
    return intervals.error < ms.error ? intervals : ms;
}

}  // namespace tavix::host
