// The velocity policy: CalcVelocity_Lib's quotients per second, written
// only where they rest on measured samples, and the time each belongs to.
//
// The routine's quotient at sample i, (x[i] - x[i-1]) / (t[i] - t[i-1]),
// belongs to the time halfway between the two samples; a window W of 2 or
// more averages the quotients of samples i + W/2 - W to i + W/2 - 1 (not at
// the first and last W samples).  A velocity is formed only at a valid
// sample whose quotient, and every quotient its window averages, the
// routine formed from two valid samples (the routine averages every entry
// whose mask byte is not 0 and keeps the caller's value where it forms no
// quotient; that value is NaN here).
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

// The velocity of positions[0..n-1] (mask: their validity bytes, null: all
// valid) with the routine's float stamps, averaged over `window`.
Velocity velocity_of(const float* positions, const std::uint8_t* mask, int n, const FloatStamps& stamps,
                     std::int32_t window);

// The time velocity i (of n) belongs to: the centre of its window, halfway
// between the first quotient's two samples and the last one's (`time`: the
// stamps of the n samples; i of 1 or more).
double centre_time(const double* time, int n, std::int32_t window, int i);

// The float stamps the routine takes over the range of a recording (from
// its first stamp); InputError, naming the line and ending with `advice`,
// when they cannot hold the intervals to kStampTolerance of the median
// interval.
FloatStamps routine_stamps(const Recording& r, Range range,
                           const std::string& advice = "choose a shorter stretch with --start and --end");

}  // namespace tavix::host
