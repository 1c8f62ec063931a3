// The samples a command works on: by index (--start/--end) or by time
// (--from/--to), the whole recording by default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/recording/recording.h"

namespace tavix::host {

struct Range {
    int first, last;
    int count() const { return last - first + 1; }
};

// The bounds asked for: indices, or times in the recording's time unit
// (not both).
struct RangeRequest {
    std::optional<int> start, end;
    std::optional<double> from, to;
};

// The samples the request selects among the first `limit` (a shorter second
// recording caps the default end); InputError for times without a time
// column, a bound outside the recording or an empty selection.
Range pick_range(const Recording& r, const RangeRequest& q, int limit);

// A stretch of a range counted and drawn apart: a trial of a tracker's
// export (its TRIALID name and index; index -1 for the samples before the
// first trial, with no name), or the whole range.
struct TrialStretch {
    std::string trial;
    int trialIndex;
    Range range;
};

// The trials of `range`, each cut to it, when the recording is an export
// with trials (byTrial true); else the whole range as one stretch.
std::vector<TrialStretch> trial_stretches(const Recording& r, Range range, bool& byTrial);

}  // namespace tavix::host
