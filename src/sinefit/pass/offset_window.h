// The offset window: the offsets of a row that can still beat the best sum,
// found without a bound per offset.
//
// Theorem.  With v the exact quadratic's vertex -c1 / 2n (OffsetQuadratic),
// the exact sum of every offset o is at least n (o - v)^2 (its least value
// over all offsets is a sum of squares, never negative), so an offset
// farther than sqrt(Y / n) from v has an exact sum of at least Y; aim()
// picks Y so that lower_bound rules out every sum of at least Y, strictly,
// at any amplitude of the pass.
//
// Preconditions: finite samples, the offsets in the lattice's table, float
// additions that keep part of the sum (1 - n 2^-24 > 0).
// Error budget, term by term:
//  - the vertex (sum of x - a sum of s) / n: the sums' own rounding stays
//    within quadratic_error of c1 = 2 (a sum of s - sum of x), over 2n;
//    forming it in double precision from the means loses a few 2^-53 of
//    (sum of |x|) / n + a: 2^-48 allowed;
//  - the half width sqrt(Y / n): rounded up by 2^-50 twice in extended
//    precision, and by 2^-50 more for its rounding to double;
//  - a mean sine known only to within a spread moves the vertex by
//    |a| x spread, which widens the window (raised by 2^-50).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "sinefit/pass/core.h"
#include "sinefit/pass/offset_lattice.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

class OffsetWindow {
public:
    OffsetWindow(const SampleSums& samples, const ScanSurvey& amplitudes, const ScanSurvey& offsets,
                 const OffsetLattice& lattice, bool enabled)
        : lattice_(lattice) {
        if (!enabled || !samples.finite || samples.count < 1) return;
        n_ = wide(samples.count);
        const ext a = amplitudes.largestMagnitude;
        const ext c1Magnitude = 2 * (a * n_ + samples.magnitudes);
        vertexError_ = quadratic_error(n_, c1Magnitude) / (2 * n_) + 0x1p-48L * (samples.magnitudes / n_ + a);
        meanSample_ = static_cast<double>(samples.sum / n_);
        residualSlack_ = residual_slack(samples, offsets.largestMagnitude, a);
        count_ = samples.count;
        aimable_ = 1 - n_ * kSlack.floatAdditionRelative > 0;
        active_ = aimable_ && lattice.filled();
    }

    // Whether the window holds the offsets by their numbers in the lattice
    // (window()); without the lattice (too many offsets for its table) it
    // may still be aimed and give its bounds (bounds()).
    bool active() const { return active_; }
    bool aimable() const { return aimable_; }

    // Aims the window at `bestError`: afterwards no offset outside it can
    // reach bestError.
    void aim(float bestError) {
        if (!aimable_ || bestError == aimedAt_) return;
        aimedAt_ = bestError;
        const ext root = exact_root_to_beat(root_to_beat(bestError, count_), residualSlack_);
        halfWidth_ = raised(static_cast<double>(raised(vertexError_ + raised(square_root(root * root / n_)))));
        usable_ = std::isfinite(halfWidth_);
    }

    // Whether window() may be asked: aimed at a finite width.
    bool usable() const { return active_ && usable_; }

    // The half width last aimed at.
    double half_width() const { return halfWidth_; }

    // The offsets from low to high (in double precision) that the window of
    // the row at `amplitude` of a phase whose sines have the mean
    // `meanSine` leaves, as window() forms them; aimed at a finite width.
    bool bounds_usable() const { return aimable_ && usable_; }
    std::pair<double, double> bounds(float amplitude, double meanSine) const {
        const double vertex = meanSample_ - static_cast<double>(amplitude) * meanSine;
        return {vertex - halfWidth_, vertex + halfWidth_};
    }

    // The numbers [first, last) of the offsets within the window of the row
    // at `amplitude` of a phase whose sines have the mean `meanSine` (known
    // to within `spread`); every other offset of the row is ruled out.  The
    // vertex, the mean sample less the amplitude times the mean sine, is
    // formed in double precision, which its allowed error covers.
    std::pair<std::size_t, std::size_t> window(float amplitude, double meanSine, double spread = 0) const {
        const double vertex = meanSample_ - static_cast<double>(amplitude) * meanSine;
        const double halfWidth =
            spread > 0 ? raised(halfWidth_ + std::fabs(static_cast<double>(amplitude)) * spread) : halfWidth_;
        const double low = vertex - halfWidth, high = vertex + halfWidth;
        if (!(low <= high)) return {0, lattice_.size()};
        if (lattice_.least_distance(vertex) > halfWidth) return {0, 0};
        return lattice_.within(low, high);
    }

    // The mean of the samples, and of a phase's sines, as window() takes
    // them: the vertex is meanSample - amplitude x meanSine.
    double mean_sample() const { return meanSample_; }
    double mean_sine(const PhaseTerms& terms) const { return static_cast<double>(terms.sines / n_); }

private:
    const OffsetLattice& lattice_;
    bool aimable_ = false, active_ = false, usable_ = false;
    ext n_ = 0, vertexError_ = 0, residualSlack_ = 0;
    std::int32_t count_ = 0;
    double meanSample_ = 0, halfWidth_ = 0;
    float aimedAt_ = std::numeric_limits<float>::quiet_NaN();
};

}  // namespace tavix::sinefit::pass
