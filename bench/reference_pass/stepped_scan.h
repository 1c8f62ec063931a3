// The float-stepped scan as the earlier evaluation stepped it: the counter
// rounded to a float through the extended type after every step.
#pragma once

#include "frame/numeric.h"

namespace tavix::sinefit::reference {

template <class Visit>
void stepped_scan_as_before(float low, float high, float step, Visit&& visit) {
    const bool ascending = step >= 0.0f;
    float counter = low;
    while (ascending ? counter <= high : counter >= high) {
        visit(counter);
        const float next = to_float(wide(counter) + wide(step));
        if (next == counter) break;
        counter = next;
    }
}

}  // namespace tavix::sinefit::reference
