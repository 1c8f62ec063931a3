// The velocity policy: CalcVelocity_Lib's quotients per second, written
// only where they rest on measured samples, and the time each belongs to.
//
// The routine's quotient at sample i, (x[i] - x[i-1]) / (t[i] - t[i-1]),
// belongs to the time halfway between the two samples; a window W of 2 or
// more averages the quotients of samples i + W/2 - W to i + W/2 - 1 (not at
// the first and last W samples of its call).  The routine is called on each
// stretch of samples apart: a trial boundary and a break in the stamps (an
// interval over kBreakIntervals median intervals) end a stretch, so that no
// quotient spans them.  A velocity is formed only where the routine
// averaged a whole window (W of 2 or more) of quotients it formed from two
// valid samples, or with W of 0 or 1 (no averaging) where it formed the
// quotient so: the routine averages whatever entries beside a gap have a
// mask byte that is not 0, and leaves the first and last W of its call
// unaveraged, and neither is written among averages.
#pragma once

#include <cstdint>
#include <vector>

#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/time/time_stamps.h"

namespace tavix::host {

struct Velocity {
    std::vector<float> values;  // per second; NaN where the routine wrote nothing
    std::vector<bool> formed;   // where a velocity is reported
};

// The stretches of `range` the routine is called on (indices from
// range.first): split at each trial boundary of a tracker's export and
// wherever successive finite stamps lie more than kBreakIntervals median
// intervals (of the whole recording) apart.
std::vector<Range> velocity_stretches(const Recording& r, Range range);

// The velocity of `column` over `range` (index 0 at range.first) with the
// routine's float stamps of the range, averaged over `window`, formed per
// stretch; `rangeMask`, when not null, holds the validity of the range's
// samples in place of the recording's mask (desaccaded, say).
Velocity velocity_of(const Recording& r, const std::string& column, Range range, const FloatStamps& stamps,
                     std::int32_t window, const std::uint8_t* rangeMask = nullptr);

// The time velocity i (of n) belongs to: the centre of its window, halfway
// between the first quotient's two samples and the last one's (`time`: the
// stamps of the n samples; a velocity that is formed).
double centre_time(const double* time, int n, std::int32_t window, int i);

// The float stamps the routine takes over the range of a recording (from
// its first stamp); InputError, naming the line and ending with `advice`,
// when they cannot hold the intervals to kStampTolerance of the median
// interval.
FloatStamps routine_stamps(const Recording& r, Range range,
                           const std::string& advice = "choose a shorter stretch with --start and --end");

}  // namespace tavix::host
