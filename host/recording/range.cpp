/*
 * Turns a request for part of a recording into first and last sample indices, both included, and
 * cuts such a range into stretches by trial. pick_range goes by time when --from or --to is given
 * and by index otherwise. trial_stretches relies on the trialStarts gathered while the export's
 * samples were read, so it comes after reading.
 */
#include "host/recording/range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/reading/tracker_export.h"

namespace tavix::host {

namespace {

Range by_time(const Recording& r, const RangeRequest& q, int n) {
    const std::string& path = r.table.path;
    if (r.time.empty()) throw InputError("--from/--to need a time column (--time-column)");
    const double firstTime = r.time.front(), lastTime = r.time[static_cast<std::size_t>(n - 1)];
    // Builds the error and leaves the throw to the caller.
    const auto outside = [&](const char* option, double t) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", t);
        return InputError(path + ": " + option + " " + text + " " + r.timeUnit +
                          " (in the recording's time unit) lies outside the recording (times " +
                          format_double(firstTime) + " to " + format_double(lastTime) + " " + r.timeUnit + ", " +
                          lines_of(r, 0, n - 1) + ")");
    };
    // A side not given is open. The tests below ask for the option first, because an infinite
    // default would always fail them.
    const double from = q.from.value_or(-INFINITY), to = q.to.value_or(INFINITY);
    if (q.from && !(from >= firstTime && from <= lastTime)) throw outside("--from", from);
    if (q.to && !(to >= firstTime && to <= lastTime)) throw outside("--to", to);
    int first = -1, last = -1;
    // Times 0, 4, 8, 12 with --from 3 --to 9 give samples 1 to 2.
    for (int i = 0; i < n; ++i) {
        const double t = r.time[static_cast<std::size_t>(i)];
        if (t >= from && t <= to) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Both bounds can lie inside the recording and still hold no sample, as 5 to 7 would there, or
    // a --from after --to.
    if (first < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "no sample has a time from %g to %g", from, to);
        throw InputError(path + ": empty range: " + text + " " + r.timeUnit);
    }
    return {first, last};
}

}  // namespace

Range pick_range(const Recording& r, const RangeRequest& q, int limit) {
    // `limit` caps the samples that may be chosen, so the last index allowed, and the default end,
    // is n - 1.
    const int n = std::min(r.size(), limit);
    if (q.from || q.to) return by_time(r, q, n);
    const auto index = [&](const char* option, std::optional<int> given, int fallback) {
        const int v = given.value_or(fallback);
        if (v < 0 || v >= n)
            throw InputError(r.table.path + ": " + option + " " + std::to_string(v) + " lies outside the recording (" +
                             "samples 0 to " + std::to_string(n - 1) + ", " + lines_of(r, 0, n - 1) + ")");
        return v;
    };
    const Range range{index("--start", q.start, 0), index("--end", q.end, n - 1)};
    if (range.first > range.last)
        throw InputError(r.table.path + ": empty range: --start " + std::to_string(range.first) + " lies after --end " +
                         std::to_string(range.last));
    return range;
}

std::vector<TrialStretch> trial_stretches(const Recording& r, Range range, bool& byTrial) {
    const TrackerExport* tracker = r.table.tracker.get();
    byTrial = tracker && !tracker->trials.empty();
    // Without trials the whole range is one stretch with no name and index -1.
    if (!byTrial) return {{"", -1, range}};
    std::vector<TrialStretch> stretches;
    const auto& starts = tracker->trialStarts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int first = std::max(starts[k].first, range.first);
        // A run ends just before the next begins, the last with the recording. Runs starting at 0,
        // 3 and 8 of 12 samples, cut to the range 2 to 9, give 2 to 2, 3 to 7 and 8 to 9.
        const int last = std::min(k + 1 < starts.size() ? starts[k + 1].first - 1 : r.size() - 1, range.last);
        if (first > last) continue;
        const int trial = starts[k].trial;
        stretches.push_back({trial < 0 ? "" : tracker->trials[static_cast<std::size_t>(trial)], trial, {first, last}});
    }
    return stretches;
}

}  // namespace tavix::host
