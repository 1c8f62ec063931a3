// The evaluation of a pass as the library had it before (evaluate_grid.cpp
// here), for bench_sinefit.
#pragma once

#include "sinefit/sine_fit.h"

namespace tavix::sinefit::reference {

bool evaluate_grid(const Stretch& stretch, const Grid& grid, Best& best);

}  // namespace tavix::sinefit::reference
