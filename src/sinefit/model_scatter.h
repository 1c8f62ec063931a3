// The scatter of the points (S_i, C_i) of ModelSines about their mean, as
// the bounds that rest on the model sines need it.  Internal to the fits'
// bounds.
#pragma once

#include <cstdint>

#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

// The least eigenvalue of the scatter of the points (S_i, C_i), rounded down.
// Each of the five sums of n terms of magnitude at most 1 lies within
// n^2 / 2 extended roundoffs of its exact value, each centred entry within
// 4 n^2 + 4 n of them, and the least eigenvalue moves by at most the sum of
// the entries' errors (with the cross entry twice); the formula's own
// rounding is far below the 64 (n^2 + n) roundoffs allowed.
inline ext least_scatter_eigenvalue(const ModelSines& model, std::int32_t count) {
    const ext n = wide(count);
    const ext ss = model.ss - model.s1 * model.s1 / n, cc = model.cc - model.c1 * model.c1 / n,
              sc = model.sc - model.s1 * model.c1 / n;
    const ext halfTrace = (ss + cc) / 2, halfGap = (ss - cc) / 2;
    const ext least = halfTrace - square_root(halfGap * halfGap + sc * sc);
    return least - 64 * (n * n + n) * kSlack.extendedRoundoff;
}

}  // namespace tavix::sinefit::pass
