/*
 * Checks that the spans agree and answers questions about single samples and trials; the answers
 * index the spans unguarded, so check() must have passed first.
 */
#include "host/saccades/gaze_samples.h"

#include <cmath>
#include <stdexcept>

#include "host/validity.h"

namespace tavix::host {

void GazeSamples::check() const {
    const std::size_t n = size();
    if (y.size() != n || time.size() != n || !(mask.empty() || mask.size() == n) ||
        !(trial.empty() || trial.size() == n))
        throw std::invalid_argument("x, y, time, mask and trial must hold one value for each sample");
    if (!(std::isfinite(secondsPerStamp) && secondsPerStamp > 0))
        throw std::invalid_argument("the unit of the time stamps must be a finite number of seconds above 0");
}

bool GazeSamples::usable(std::size_t i) const {
    return (mask.empty() || is_valid(mask[i])) && std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(time[i]);
}

// For trials 1 1 2 2 1 this gives 2 from sample 0 and 4 from sample 2: the last 1 is a run of its
// own. The end is at least first + 1.
std::size_t GazeSamples::trial_end(std::size_t first) const {
    std::size_t end = first + 1;
    while (end < size() && trial_of(end) == trial_of(first)) ++end;
    return end;
}

}  // namespace tavix::host
