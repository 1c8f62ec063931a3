// The samples a command works on: by index (--start/--end) or by time
// (--from/--to), the whole recording by default.
#pragma once

#include <optional>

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

}  // namespace tavix::host
