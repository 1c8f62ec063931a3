// Saccade detection by a velocity threshold, in double: the velocity of the
// 5-sample window (eye_velocity.h), each sample above or below a threshold
// (λ times each axis's median-based spread within the trial, or a fixed
// speed), runs of at least a minimum number of samples above it, and runs
// closer than a minimum gap joined.  A sample without a velocity (a blink,
// an invalid sample, a trial boundary or a break in the stamps within two
// samples of it) ends a saccade and is never part of one.
#pragma once

#include <cstdint>
#include <vector>

#include "host/saccades/gaze_samples.h"
#include "host/saccades/saccade_parameters.h"

namespace tavix::host {

struct Saccade {
    std::int32_t trial = 0;                // the trial of its samples
    std::size_t onset = 0, offset = 0;     // its first and last sample, inclusive
    double onsetTime = 0, offsetTime = 0;  // their stamps, as given
    double durationMs = 0;                 // from the onset's stamp to the offset's
    double amplitude = 0;                  // the distance from the position at onset to that at offset
    double extent = 0;        // the largest extent: the hypotenuse of the ranges of x and of y over the saccade
    double peakVelocity = 0;  // the largest speed within it, position units per second
    // The angle of the onset-to-offset vector in degrees within (-180, 180],
    // from the +x axis towards +y (in screen pixels, whose y grows
    // downwards, 90 is straight down).
    double direction = 0;
};

// The thresholds a trial was judged by (position units per second); for the
// velocity method both are the fixed speed.  A median spread of 0 (most
// velocities equal, as with positions in whole pixels) gives way to the
// standard deviation; an axis still without spread takes no part.
struct TrialThresholds {
    std::int32_t trial = 0;
    std::size_t first = 0, last = 0;  // its samples, inclusive
    double x = 0, y = 0;
};

struct SaccadeDetection {
    std::vector<Saccade> saccades;            // in the order of their onsets
    std::vector<TrialThresholds> thresholds;  // one per trial, in order
};

// Throws std::invalid_argument for refused settings (refusal) or samples
// that do not agree (GazeSamples::check).  Short runs are dropped before
// close ones are joined, so that noise does not add up to a saccade.
SaccadeDetection detect_saccades(const GazeSamples& samples, const SaccadeSettings& settings);

}  // namespace tavix::host
