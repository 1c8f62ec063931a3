/*
 * Turns two fitted sines, eye and target, into a gain and a lag.
 */
#include "host/saccades/velocity_gain.h"

#include <cmath>
#include <limits>

#include "host/study/cycle_study.h"

namespace tavix::host {

VelocityGain velocity_gain(const FittedSine& eye, const FittedSine& target) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Undetermined fits carry NaN amplitudes, and the > 0 test rules out dividing by zero.
    if (!(std::isfinite(eye.amplitude) && std::isfinite(target.amplitude) && target.amplitude > 0)) return {none, none};
    return {eye.amplitude / target.amplitude, eye.amplitude > 0 ? phase_lag(target.phase, eye.phase) : none};
}

}  // namespace tavix::host
