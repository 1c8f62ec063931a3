// The median of a list in double: the middle value, or the mean of the two
// middle values of an even count; NaN for an empty list.
#pragma once

#include <vector>

namespace tavix::host {

double median(std::vector<double> values);

}  // namespace tavix::host
