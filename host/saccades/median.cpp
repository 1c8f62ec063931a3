/*
 * Finds the middle by partly ordering the function's own copy, which must hold no NaN, as NaN has
 * no order.
 */
#include "host/saccades/median.h"

#include <algorithm>
#include <limits>

namespace tavix::host {

double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // What lies before `middle` is now no larger than it, so the largest there is the lower middle
    // value: 4 1 3 2 gives 2 + 1 / 2 = 2.5.
    const double below = *std::max_element(values.begin(), middle);
    return below + (*middle - below) / 2;
}

}  // namespace tavix::host
