// The straightforward evaluation of a fit's pass: one sine and one square per
// valid sample per grid point.  It is the oracle the library's evaluation is
// checked against, bit for bit, in the tests and the benchmark.
#pragma once

#include "sinefit/sine_fit.h"

namespace tavix::testing {

bool evaluate_grid_plain(const sinefit::Stretch& stretch, const sinefit::Grid& grid, sinefit::Best& best);

// The squared-error sum of one grid point.
float squared_error(const sinefit::Stretch& stretch, float amplitude, float phase, float offset);

}  // namespace tavix::testing
