// The velocity gain of a cycle: the amplitude of the least-squares sine (at
// the cycle's frequency, in double) of the desaccaded eye velocity over that
// of the target's velocity, and how far the eye's velocity lags the
// target's.  Both sines come from fit_sine (least_squares.h) over the same
// times, so that their phases share one origin.
#pragma once

#include "host/study/least_squares.h"

namespace tavix::host {

struct VelocityGain {
    double gain;      // eye amplitude / target amplitude
    double phaseLag;  // the target's phase less the eye's, radians within (-pi, pi] (phase_lag)
};

// NaN for both when either sine is not determined or the target's
// amplitude is 0; the lag NaN when the eye's amplitude is 0.
VelocityGain velocity_gain(const FittedSine& eye, const FittedSine& target);

}  // namespace tavix::host
