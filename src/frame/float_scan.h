// The float-stepped scan of the fits: a loop whose counter is a float.
#pragma once

#include <cstdint>

#include "cancel.h"
#include "numeric.h"

namespace tavix {

// Visits low, low + step, ... while the counter has not passed `high`.
// A step of at least 0 (negative zero included) scans upwards and goes on
// while counter <= high; any other step, NaN included, scans downwards and
// goes on while counter >= high.  A NaN counter or bound ends the scan.
//
// A counter that stops changing (a zero step, a step lost in the rounding
// beside a large counter, an infinite counter) would repeat its value for
// ever: the scan ends after that value instead.  A scan that advances is not
// affected.
// The counter's next value: counter + step in extended precision, rounded
// to a float.  The float sum gives the same bits without the store and
// reload through the extended type: the exact sum of two floats rounded to
// a 64-bit significand and then to 24 bits is the exact sum rounded to 24
// bits once, since 64 >= 2 x 24 + 2 (double rounding is innocuous for +
// when the first precision is at least twice the second plus two), and the
// extended exponent range holds every such sum, so neither rounding meets
// the subnormal or overflow range before the float's.  Round-to-nearest in
// both units and no flush-to-zero are the model's (ModelFpScope).
inline float next_counter(float counter, float step) { return counter + step; }

// The scan above; every kPollEvery-th value it polls the host's cancel flag
// (Cancelled).
template <class Visit>
void float_stepped_scan(float low, float high, float step, Visit&& visit) {
    const bool ascending = step >= 0.0f;
    float counter = low;
    std::int64_t steps = 0;
    while (ascending ? counter <= high : counter >= high) {
        if ((++steps & (kPollEvery - 1)) == 0) poll_cancel();
        visit(counter);
        const float next = next_counter(counter, step);
        if (next == counter) break;
        counter = next;
    }
}

// The number of values float_stepped_scan(low, high, step, ...) visits.
inline std::int64_t scan_length(float low, float high, float step) {
    std::int64_t n = 0;
    float_stepped_scan(low, high, step, [&](float) { ++n; });
    return n;
}

}  // namespace tavix
