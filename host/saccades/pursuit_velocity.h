// The velocities a cycle's velocity gain is fitted to: the eye's, with the
// samples desaccading takes out made invalid first, and the target's on
// that same mask, each by the velocity policy (the library's velocity,
// velocity.h) and belonging to the centre of its window.  Both are fitted
// over the samples where both are formed, so that their sines share
// samples and a time origin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/saccades/velocity_gain.h"

namespace tavix::host {

// The velocity window of pursuit velocities: the velocity command's default.
inline constexpr std::int32_t kPursuitWindow = 5;

struct PursuitVelocity {
    // Index 0 at the range's first sample; NaN where the eye's or the
    // target's velocity is not formed.  Per second of the recording.
    std::vector<double> eye, target;
    std::vector<double> seconds;  // each window's centre, from the range's first stamp
};

// `marks` covers the recording (saccade_marks).  InputError where the
// routine's float stamps cannot hold the range's intervals.
PursuitVelocity pursuit_velocity(const Recording& r, const std::string& eye, const std::string& target, Range range,
                                 std::span<const std::uint8_t> marks, std::int32_t window = kPursuitWindow);

// The velocity gain of samples first..last (indices of `v`) at `hertz`:
// least-squares sines, offset fitted, of the eye's and the target's
// velocity there.
VelocityGain cycle_velocity_gain(const PursuitVelocity& v, int first, int last, double hertz);

}  // namespace tavix::host
