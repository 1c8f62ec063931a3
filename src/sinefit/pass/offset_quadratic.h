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
#include <utility>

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

// The offsets of a row that its point bounds may leave, for rows of more
// offsets than to bound one by one (millions, after an offset range reset
// around a huge mean): every offset o outside the returned [low, high]
// (none where low > high), with |o| at most `largestOffset`, has a float
// sum above bestError.  The computed coefficients define the quadratic
// Q(o) = c0 + c1 o + n o^2 = Q* + n (o - v)^2 exactly, with v = -c1 / 2n
// and Q* = c0 - c1^2 / 4n, and Q(o) lies within the point bound's
// quadratic_error (at the largest |o|) of the exact sum; lower_bound then
// beats bestError strictly where Q reaches exact_sum_to_beat with the
// residual slack at the largest |o|, plus that error.  v and Q* are formed
// in extended precision (2^-60 of their terms allowed), the half width
// rounded up by 2^-50 and the bounds rounded outwards to double.
inline std::pair<double, double> row_offset_reach(const SampleSums& samples, const Quadratic& q, float amplitude,
                                                  ext largestOffset, float bestError) {
    const ext a = std::fabs(wide(amplitude)), o = largestOffset, n = wide(samples.count);
    const ext magnitudes = samples.squares + 2 * (o + a) * samples.magnitudes + n * (o + a) * (o + a);
    const ext toBeat = exact_sum_to_beat(root_to_beat(bestError, samples.count), residual_slack(samples, o, a)) +
                       quadratic_error(n, magnitudes);
    const ext vertex = -q.c1 / (2 * n), curve = q.c1 * q.c1 / (4 * n);
    const ext gap = toBeat - (q.c0 - curve) + 0x1p-60L * (std::fabs(q.c0) + curve);
    if (!(gap == gap) || !std::isfinite(vertex)) return {-INFINITY, INFINITY};
    if (!(gap > 0)) return {INFINITY, -INFINITY};
    const ext half = raised(square_root(gap / n)) + 0x1p-60L * std::fabs(vertex) + 0x1p-1000L;
    const double low = static_cast<double>(vertex - half), high = static_cast<double>(vertex + half);
    return {std::nextafter(low, -INFINITY), std::nextafter(high, INFINITY)};
}

}  // namespace tavix::sinefit::pass
