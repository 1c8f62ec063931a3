// The point bound and the row bound: for one amplitude a and one phase, the
// exact sum of squared residuals against the phase's computed sines s_i is a
// quadratic in the offset,
//   E(o) = sum of (x_i - o - a s_i)^2 = c0 + c1 o + n o^2,
// whose coefficients the phase's sums give (PhaseTerms).  lower_bound
// carries E to the float-rounded sum.
//
// Error budget, term by term:
//  - the computed c0 and c1, and E at an offset, lie within (2n + 10)
//    extended roundoffs of M, the sum of the magnitudes of their terms:
//    quadratic_error allows 4 (2n + 16) of them;
//  - the row's least value c0 - c1^2 / 4n adds the magnitude of c1^2 / 4n to
//    M, bounded through (sum |x| + |a| n)^2 / n;
//  - the computed residuals lie within residual_slack of the exact ones.
// Precondition: finite samples (SampleSums::finite); no sum of the pass can
// be NaN.
#pragma once

#include <cmath>

#include "sinefit/pass/core.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

struct Quadratic {
    ext c0, c1;
};

inline Quadratic offset_quadratic(const SampleSums& samples, const PhaseTerms& terms, float amplitude) {
    const ext a = wide(amplitude);
    return {samples.squares - 2 * a * terms.sampleSines + a * a * terms.sineSquares,
            2 * (a * terms.sines - samples.sum)};
}

// The bound of the grid point (a, o).
inline ext point_lower_bound(const SampleSums& samples, const Quadratic& q, float amplitude, float offset) {
    const ext a = std::fabs(wide(amplitude)), o = wide(offset), n = wide(samples.count);
    const ext estimate = q.c0 + o * (q.c1 + n * o);
    const ext magnitudes =
        samples.squares + 2 * (std::fabs(o) + a) * samples.magnitudes + n * (std::fabs(o) + a) * (std::fabs(o) + a);
    return lower_bound(estimate, quadratic_error(n, magnitudes), residual_slack(samples, std::fabs(o), a),
                       samples.count);
}

// The bound of every offset of a row: the least value of the quadratic over
// all offsets, c0 - c1^2 / 4n.
inline ext row_lower_bound(const SampleSums& samples, const Quadratic& q, float amplitude, ext largestOffset) {
    if (samples.count < 1) return 0;
    const ext a = std::fabs(wide(amplitude)), n = wide(samples.count);
    const ext estimate = q.c0 - q.c1 * q.c1 / (4 * n);
    const ext cross = samples.magnitudes + a * n;
    const ext magnitudes = samples.squares + 2 * a * samples.magnitudes + a * a * n + cross * cross / n;
    return lower_bound(estimate, quadratic_error(n, magnitudes), residual_slack(samples, largestOffset, a),
                       samples.count);
}

}  // namespace tavix::sinefit::pass
