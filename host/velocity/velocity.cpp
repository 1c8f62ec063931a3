/*
 * Turns a column of positions into velocities per second. routine_stamps first yields float stamps
 * for the range or throws; velocity_of then runs the library routine on each stretch from
 * velocity_stretches, marks which results count as formed, and scales them. Stretches, stamps and
 * results are indexed from range.first, while the recording's own arrays need that offset added.
 */
#include "host/velocity/velocity.h"

#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "host/reading/tracker_export.h"
#include "host/validity.h"
#include "host/velocity/velocity_window.h"

namespace tavix::host {

std::vector<Range> velocity_stretches(const Recording& r, Range range) {
    // One flag per sample of the range, which must not be empty: its first sample opens a stretch
    // unconditionally.
    std::vector<bool> starts(static_cast<std::size_t>(range.count()), false);
    starts[0] = true;
    if (const TrackerExport* tracker = r.table.tracker.get())
        for (const auto& s : tracker->trialStarts)
            if (s.first > range.first && s.first <= range.last)
                starts[static_cast<std::size_t>(s.first - range.first)] = true;
    // With a median of 2, a step of 4 exceeds 3 and splits. A non-finite stamp on either side
    // makes no break.
    const double longest = kBreakIntervals * median_interval(r.time);
    for (int i = range.first + 1; !r.time.empty() && i <= range.last; ++i) {
        const double before = r.time[static_cast<std::size_t>(i - 1)], t = r.time[static_cast<std::size_t>(i)];
        if (std::isfinite(before) && std::isfinite(t) && t - before > longest)
            starts[static_cast<std::size_t>(i - range.first)] = true;
    }
    std::vector<Range> stretches;
    for (int i = 0; i < range.count(); ++i)
        if (starts[static_cast<std::size_t>(i)]) {
            // Each stretch is entered as running to the end of the range and shortened when the
            // next one starts: with starts 0 and 4 of 10 samples, {0, 9} becomes {0, 3} and {4, 9}
            // follows.
            if (!stretches.empty()) stretches.back().last = i - 1;
            stretches.push_back({i, range.count() - 1});
        }
    return stretches;
}

Velocity velocity_of(const Recording& r, const std::string& column, Range range, const FloatStamps& stamps,
                     std::int32_t window, const std::uint8_t* rangeMask) {
    const int n = range.count();
    const float* positions = r[column].data() + range.first;
    const bool allValid = !rangeMask && r.mask.empty();
    const std::vector<std::uint8_t> valid(allValid ? static_cast<std::size_t>(n) : 0, 1);
    // rangeMask already starts at range.first, so only the recording's mask is offset.
    const std::uint8_t* mask = rangeMask ? rangeMask : allValid ? valid.data() : r.mask.data() + range.first;
    Velocity v;
    v.values.assign(static_cast<std::size_t>(n), NAN);
    v.formed.assign(static_cast<std::size_t>(n), false);
    for (const Range& s : velocity_stretches(r, range)) {
        const int count = s.count();
        const auto at = static_cast<std::size_t>(s.first);
        // All pointers move to the stretch's start, so the routine's index 0 is its first sample
        // and no quotient reaches back before it.
        CalcVelocity_Lib(v.values.data() + at, positions + at, stamps.values.data() + at, count, mask + at, window);
        const auto quotient = [&](int j) { return j >= 1 && is_valid(mask[at + j]) && is_valid(mask[at + j - 1]); };
        for (int i = 1; i < count; ++i) {
            const VelocityWindow w = velocity_window(window, i, count);
            bool formed = w.averaged || !averages(window);
            // For window 4, i = 10 and count = 20 the quotients are 8 to 11, so samples 7 to 11
            // must all be valid.
            for (int j = w.first; formed && j <= w.last; ++j) formed = quotient(j);
            v.formed[at + static_cast<std::size_t>(i)] = formed;
        }
    }
    // The quotients are per float stamp unit; entries left as NaN stay NaN.
    for (float& value : v.values) value = static_cast<float>(static_cast<double>(value) * stamps.perSecond);
    return v;
}

double centre_time(const double* time, int n, std::int32_t window, int i) {
    const VelocityWindow w = velocity_window(window, i, n);
    // With window 4 and i = 10 this averages stamps 7, 8, 10 and 11, which is the time of sample 9
    // on a regular clock. Needs i of at least 1.
    return w.averaged ? (time[w.first - 1] + time[w.first] + time[w.last - 1] + time[w.last]) / 4.0
                      : (time[i - 1] + time[i]) / 2.0;
}

FloatStamps routine_stamps(const Recording& r, Range range, const std::string& advice) {
    FloatStamps s = float_stamps(r.time, range.first, range.last, r.timeUnit);
    // Past this return an interval was measured, so worst is a real index into the whole
    // recording, not the range.
    if (s.error <= kStampTolerance) return s;
    char error[32];
    std::snprintf(error, sizeof error, "%.2g", s.error);
    throw InputError(r.table.path + ":" + std::to_string(r.table.lines[static_cast<std::size_t>(s.worst)]) + ": time " +
                     format_double(r.time[static_cast<std::size_t>(s.worst)]) + " " + r.timeUnit +
                     ": the routine's float stamps cannot hold the sampling interval to 1e-4 of it, even counted "
                     "from the first stamp of samples " +
                     std::to_string(range.first) + " to " + std::to_string(range.last) + " (this interval is off by " +
                     error + " of it): they lie too far from the first for their interval; " + advice);
}

}  // namespace tavix::host
