// The proven lower bounds of one pass of the sine-fit grid: on the
// float-rounded squared-error sum of a grid point, a row of offsets, a
// window of offsets and a whole phase.  Each rules out only grid points
// whose sums cannot beat (or, where asked, equal) the best sum; the
// rounding each allows for is stated where it is used.  Internal to
// evaluate_grid.cpp and surely_rejected.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "pass_terms.h"

namespace tavix::sinefit::reference::pass {

// The slacks of the bounds below.  Each covers a rounding error shown where it
// is used, with room to spare.
inline constexpr struct Slack {
    // The unit roundoff of the extended type.
    ext extendedRoundoff = 0x1p-64L;
    // Each computed residual lies within 1.01 extended roundoffs of
    // |x| + |o| + |a| of the exact one; 4 roundoffs (2^-62) are allowed.
    ext residualPerMagnitude = 0x1p-62L;
    // The square root in the bound: correctly rounded, 2^-64; 2^-60 allowed.
    ext rootRounding = 0x1p-60L;
    // Rounding a residual to double and squaring it in double: at most 3
    // double roundoffs (3 x 2^-53) of the square; 2^-50 allowed.
    ext doubleSquareRounding = 0x1p-50L;
    // Each addition to the float sum loses at most 2^-24 of the sum to the
    // float rounding and 2^-64 to the extended addition before it (2^-62
    // allowed); in the subnormal range at most 2^-150, half the least
    // subnormal (2^-149 allowed).
    ext floatAdditionRelative = 0x1p-24L + 0x1p-62L;
    ext floatAdditionAbsolute = 0x1p-149L;
    // The rounding of the bound's own arithmetic.
    ext ownRounding = 0x1p-40L;
    // The computed quadratic in the offset lies within (2n + 10) extended
    // roundoffs of M of the exact one, M the sum of the magnitudes of its
    // terms; 4 x (2n + 16) roundoffs are allowed.
    ext quadraticSafety = 4;
    std::int32_t quadraticExtraTerms = 16;
} kSlack;

// A lower bound on the float-rounded squared-error sum of `count` terms
// whose exact sum E (of the exact residuals against the computed sines)
// lies within `error` of `estimate`, where every computed residual lies
// within eta_i of its exact one and the root of the sum of eta_i^2 is at
// most `residualSlack`.
//
// By Minkowski's inequality the computed residuals have a sum of squares of
// at least (sqrt(E) - residualSlack)^2; rounding each residual and its
// square to double, and every addition to the float sum, lose at most what
// kSlack states.
inline ext lower_bound(ext estimate, ext error, ext residualSlack, std::int32_t count) {
    const ext exactLeast = estimate - error;
    if (!(exactLeast > 0)) return 0;
    const ext root = square_root(exactLeast);
    const ext rootLeast = root - residualSlack - kSlack.rootRounding * root;
    if (!(rootLeast > 0)) return 0;
    const ext squares = rootLeast * rootLeast * (1 - kSlack.doubleSquareRounding);
    const ext n = wide(count);
    const ext floatSum = squares * (1 - n * kSlack.floatAdditionRelative) - n * kSlack.floatAdditionAbsolute;
    return floatSum * (1 - kSlack.ownRounding);
}

// lower_bound turned round: a root R such that lower_bound(estimate, error,
// residualSlack, count) exceeds bestError, strictly, whenever
//   sqrt(estimate - error) (1 - kSlack.rootRounding) - residualSlack >= R.
// Each step inverts one of lower_bound's, rounded up; +inf when the float
// additions of `count` terms may lose the whole sum.
inline ext root_to_beat(float bestError, std::int32_t count) {
    const ext n = wide(count), up = 1 + 0x1p-50L;
    const ext keeps = 1 - n * kSlack.floatAdditionRelative;
    if (!(keeps > 0)) return std::numeric_limits<ext>::infinity();
    const ext target = wide(bestError) * (1 + 0x1p-40L) + 0x1p-140L;  // strictly above the best sum
    const ext squares = (target / (1 - kSlack.ownRounding) + n * kSlack.floatAdditionAbsolute) /
                        ((1 - kSlack.doubleSquareRounding) * keeps) * up;
    return square_root(squares) * up;
}

// The least root of an exact sum whose lower_bound, with `residualSlack`,
// exceeds the best sum that `rootToBeat` (from root_to_beat) was formed for:
// sqrt(E) at or above it does, rounded up.
inline ext exact_root_to_beat(ext rootToBeat, ext residualSlack) {
    return (rootToBeat + residualSlack) / (1 - kSlack.rootRounding) * (1 + 0x1p-50L);
}

// Whether a lower bound rules a grid point (or a row or phase of them) out.
inline bool ruled_out(ext bound, float bestError, bool equalMayWin) {
    return equalMayWin ? bound > wide(bestError) : bound >= wide(bestError);
}

// The error allowed for the computed quadratic of n samples whose terms
// have magnitudes summing to M.
inline ext quadratic_error(ext n, ext magnitudes) {
    return kSlack.quadraticSafety * (2 * n + kSlack.quadraticExtraTerms) * kSlack.extendedRoundoff * magnitudes;
}

// The exact sum for one amplitude a and phase as a quadratic in the offset:
// E(o) = c0 + c1 o + n o^2.
struct Quadratic {
    ext c0, c1;
};

inline Quadratic offset_quadratic(const SampleSums& samples, const PhaseTerms& terms, float amplitude) {
    const ext a = wide(amplitude);
    return {samples.squares - 2 * a * terms.sampleSines + a * a * terms.sineSquares,
            2 * (a * terms.sines - samples.sum)};
}

// The root of the sum of the squared differences between the computed and
// the exact residuals of a grid point (|sine| <= 1).
inline ext residual_slack(const SampleSums& samples, ext offsetMagnitude, ext amplitudeMagnitude) {
    return kSlack.residualPerMagnitude *
           (square_root(samples.squares) + square_root(wide(samples.count)) * (offsetMagnitude + amplitudeMagnitude));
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
inline ext row_lower_bound(const SampleSums& samples, const Quadratic& q, float amplitude, const ScanSurvey& offsets) {
    if (samples.count < 1) return 0;
    const ext a = std::fabs(wide(amplitude)), n = wide(samples.count);
    const ext estimate = q.c0 - q.c1 * q.c1 / (4 * n);
    const ext cross = samples.magnitudes + a * n;
    const ext magnitudes = samples.squares + 2 * a * samples.magnitudes + a * a * n + cross * cross / n;
    return lower_bound(estimate, quadratic_error(n, magnitudes), residual_slack(samples, offsets.largestMagnitude, a),
                       samples.count);
}

// The computed sine S_i and cosine C_i of every valid sample's angle A_i
// without the phase (the extended product the sample's angle starts from),
// summed as the bounds on whole phases need them: by the angle-addition
// identity the sine that a grid point at phase p computes for sample i lies
// within `sineError` of S_i cos p + C_i sin p.  `sineError` covers the error
// of sine() at A_i + p, that of the extended addition of p to A_i (2^-64 of
// the angle) and those of S_i and C_i; all three rest on the error model of
// sine() and cosine() stated with kTrigErrorUnits, which is why the sums are
// usable only while every angle of the pass lies within kTrigModelReach.
struct ModelSines {
    bool usable = false;
    ext xs = 0, xc = 0, s1 = 0, c1 = 0, ss = 0, sc = 0, cc = 0;  // sums of x S, x C, S, C, S^2, S C, C^2
    ext sineError = 0;
};

// For every phase up to `largestPhase` in magnitude.
inline ModelSines sum_model_sines(const Stretch& stretch, const SampleSums& samples, ext largestPhase) {
    ModelSines model;
    if (!samples.finite || samples.count < 1) return model;
    const ext farthest = static_cast<ext>(std::int64_t{stretch.endIndex} - stretch.startIndex);
    const ext largestStart = farthest * std::fabs(wide(stretch.cycleRate));
    const ext largestAngle = largestPhase + largestStart;
    if (!(largestAngle <= kTrigModelReach)) return model;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        const ext s = sine(start), c = cosine(start), x = wide(stretch.samples[i]);
        model.xs += x * s;
        model.xc += x * c;
        model.s1 += s;
        model.c1 += c;
        model.ss += s * s;
        model.sc += s * c;
        model.cc += c * c;
    }
    const ext unit = kTrigErrorUnits * kSlack.extendedRoundoff;
    model.sineError =
        unit * (1 + largestAngle) + 2 * kSlack.extendedRoundoff * largestAngle + 2 * unit * (1 + largestStart);
    model.usable = true;
    return model;
}

// For the phases of one pass.
inline ModelSines sum_model_sines(const Stretch& stretch, const SampleSums& samples, const ScanSurvey& phases) {
    if (phases.count == 0) return {};
    return sum_model_sines(stretch, samples, phases.largestMagnitude);
}

// A bound on every grid point of a phase, formed before any of its sines.
//
// The sines of phase p are within D (ModelSines::sineError) of the model
// sines S_i cos p + C_i sin p.  Against those model sines the exact sum, at its least over every real
// offset (or at offset 0 in the two-parameter search), is one convex
// quadratic q(u, v) in u = a cos p and v = a sin p, the same for every phase
// and amplitude of the pass.  Around a point z0 near its minimum,
// q(z) >= q(z0) - G d + lambda d^2 with d = |z - z0|, G at least the
// gradient's length at z0 and lambda at most the least eigenvalue.  A phase
// whose angle lies at least delta from z0's angle (modulo 2 pi) puts every
// amplitude of the pass at a distance d that delta bounds from below, so one
// number per best sum, the least delta at which this bound beats it, rules
// out every phase beyond it; Minkowski's inequality carries the bound from
// the model sines to the computed ones as in lower_bound, with D times the
// largest amplitude added to each residual.
class PhaseSkip {
public:
    PhaseSkip(const Grid& grid, const SampleSums& samples, const ModelSines& model, const ScanSurvey& amplitudes,
              const ScanSurvey& phases, const ScanSurvey& offsets) {
        if (!model.usable || samples.count < 2 || phases.count < kLeastPhases || amplitudes.count == 0) return;
        leastAmplitude_ = std::fmin(wide(amplitudes.first), wide(amplitudes.last));
        largestAmplitude_ = amplitudes.largestMagnitude;
        if (!(leastAmplitude_ >= 0)) return;
        const ext xs = model.xs, xc = model.xc, s1 = model.s1, c1 = model.c1, ss = model.ss, sc = model.sc,
                  cc = model.cc;
        const ext n = wide(samples.count);
        if (grid.fitOffset) {
            gamma_ = samples.squares - samples.sum * samples.sum / n;
            b1_ = samples.sum * s1 / n - xs;
            b2_ = samples.sum * c1 / n - xc;
            h11_ = ss - s1 * s1 / n;
            h12_ = sc - s1 * c1 / n;
            h22_ = cc - c1 * c1 / n;
        } else {
            gamma_ = samples.squares;
            b1_ = -xs;
            b2_ = -xc;
            h11_ = ss;
            h12_ = sc;
            h22_ = cc;
        }
        const ext det = h11_ * h22_ - h12_ * h12_;
        if (!(det > 0) || !std::isfinite(det)) return;
        const ext u = (h12_ * b2_ - h22_ * b1_) / det, v = (h12_ * b1_ - h11_ * b2_) / det;
        if (!std::isfinite(u) || !std::isfinite(v)) return;

        // The minimum's angle, checked against sine() and cosine() (within
        // 2^-50 of the truth by the model at this angle): an angle whose
        // computed point lies within 2^-36 rho of (u, v) is within 2^-35 of
        // its angle.
        radius_ = square_root(u * u + v * v);
        if (!(radius_ > 0)) return;
        angle_ = wide(std::atan2(static_cast<double>(v), static_cast<double>(u)));
        const ext miss = std::fabs(radius_ * cosine(angle_) - u) + std::fabs(radius_ * sine(angle_) - v);
        if (!(miss <= kAngleCheck * radius_)) return;

        const ext gu = 2 * (h11_ * u + h12_ * v + b1_), gv = 2 * (h12_ * u + h22_ * v + b2_);
        const ext gradientMagnitude = 2 * (std::fabs(h11_ * u) + std::fabs(h12_ * v) + std::fabs(b1_) +
                                           std::fabs(h12_ * u) + std::fabs(h22_ * v) + std::fabs(b2_));
        gradient_ = square_root(gu * gu + gv * gv) * (1 + kOwnRounding) + kOwnRounding * gradientMagnitude;
        const ext valueMagnitude = std::fabs(gamma_) + 2 * (std::fabs(b1_ * u) + std::fabs(b2_ * v)) +
                                   std::fabs(h11_) * u * u + 2 * std::fabs(h12_ * u * v) + std::fabs(h22_) * v * v;
        least_ = gamma_ + 2 * (b1_ * u + b2_ * v) + h11_ * u * u + 2 * h12_ * u * v + h22_ * v * v -
                 kOwnRounding * valueMagnitude;
        const ext halfTrace = (h11_ + h22_) / 2, halfGap = (h11_ - h22_) / 2;
        curvature_ = halfTrace - square_root(halfGap * halfGap + h12_ * h12_) -
                     kOwnRounding * (std::fabs(h11_) + std::fabs(h22_) + std::fabs(h12_));
        if (!(curvature_ > 0) || !std::isfinite(least_) || !std::isfinite(gradient_)) return;

        // The error of the computed coefficients: each is a sum of n products
        // or two such sums combined by at most four operations, so q at any
        // |u|, |v| <= the largest amplitude lies within (2n + 16) extended
        // roundoffs of M of the exact q, M the sum of these magnitudes
        // (|S_i|, |C_i| <= 1); quadratic_error allows 4 times that.
        const ext a = largestAmplitude_;
        const ext magnitudes =
            samples.squares + samples.magnitudes * samples.magnitudes / n + 8 * a * samples.magnitudes + 8 * a * a * n;
        coefficientError_ = quadratic_error(n, magnitudes);
        residualSlack_ = residual_slack(samples, offsets.largestMagnitude, a) +
                         a * model.sineError * square_root(n) * (1 + kOwnRounding);
        count_ = samples.count;
        active_ = true;
    }

    bool active() const { return active_; }

    // A lower bound on the angle between `phase` and the minimum's, modulo 2 pi.
    ext distance(float phase) const {
        const ext t = wide(phase) - angle_;
        const ext turns = static_cast<ext>(static_cast<std::int64_t>(t / kTwoPiExtended));
        const ext r = std::fabs(t - turns * kTwoPiExtended);
        const ext folded = r <= kPiExtended ? r : kTwoPiExtended - r;
        return folded - kDistanceSlack;
    }

    // Aims the skip at `bestError`: afterwards a phase at a distance of at
    // least cut() has no grid point with a sum of bestError or less.
    void aim(float bestError) {
        cut_ = kNever;
        if (!(bound_at(kPiExtended) > wide(bestError))) return;
        ext low = 0, high = kPiExtended;
        if (bound_at(low) > wide(bestError)) {
            cut_ = low;
            return;
        }
        for (int step = 0; step < 48; ++step) {
            const ext middle = (low + high) / 2;
            (bound_at(middle) > wide(bestError) ? high : low) = middle;
        }
        cut_ = high;
    }

    bool rules_out(ext distance) const { return distance >= cut_; }

private:
    static constexpr std::int64_t kLeastPhases = 4;
    static constexpr ext kOwnRounding = 0x1p-56L;
    static constexpr ext kAngleCheck = 0x1p-36L;
    // The angle's error (2^-35 at most, checked) and that of reducing a
    // phase below 2^21 modulo 2 pi (below 2^-40): 2^-30 allowed.
    static constexpr ext kDistanceSlack = 0x1p-30L;
    static constexpr ext kPiExtended = 3.14159265358979323851L;     // within 2^-63 of pi
    static constexpr ext kTwoPiExtended = 6.28318530717958647703L;  // within 2^-62 of 2 pi
    static constexpr ext kNever = std::numeric_limits<ext>::infinity();

    // An upper bound on cos(delta), 0 <= delta <= pi: 1 - x^2/2 + x^4/24 is
    // at least cos x everywhere, and cos x = -cos(pi - x) with cos y at least
    // 1 - y^2/2 + y^4/24 - y^6/720, which falls with y on [0, 2] (so y is
    // taken from above).
    static ext cosine_above(ext delta) {
        if (delta <= kPiExtended / 2) {
            const ext x2 = delta * delta;
            return 1 - x2 / 2 + x2 * x2 / 24 + kOwnRounding;
        }
        const ext y = kPiExtended - delta + 0x1p-60L;
        const ext y2 = y * y;
        return -(1 - y2 / 2 + y2 * y2 / 24 - y2 * y2 * y2 / 720) + kOwnRounding;
    }

    // A lower bound on the distance from the minimum's point to every point
    // of an amplitude of the pass at an angle of at least delta from it.
    ext least_distance(ext delta) const {
        const ext c = cosine_above(delta), rho = radius_;
        const auto at = [&](ext a) { return a * a + rho * rho - 2 * a * rho * c; };
        ext squared;
        if (rho * c < leastAmplitude_ * (1 - 0x1p-50L) - 0x1p-50L * rho)
            squared = at(leastAmplitude_);
        else if (rho * c > largestAmplitude_ * (1 + 0x1p-50L) + 0x1p-50L * rho)
            squared = at(largestAmplitude_);
        else
            squared = rho * rho * (1 - c * c);
        const ext a = largestAmplitude_;
        squared -= kOwnRounding * (a * a + rho * rho + 2 * a * rho);
        if (!(squared > 0)) return 0;
        const ext d = square_root(squared) * (1 - 0x1p-60L) - 0x1p-58L * rho;
        return d > 0 ? d : 0;
    }

    // The bound on the float sum of every grid point at distance delta or more.
    ext bound_at(ext delta) const {
        const ext d = least_distance(delta);
        const ext vertex = gradient_ / (2 * curvature_);
        ext q;
        if (d >= vertex)
            q = least_ - gradient_ * d + curvature_ * d * d;
        else
            q = least_ - gradient_ * gradient_ / (4 * curvature_);
        q -= kOwnRounding * (std::fabs(least_) + gradient_ * (d + vertex) + curvature_ * (d * d + vertex * vertex));
        return lower_bound(q, coefficientError_, residualSlack_, count_);
    }

    bool active_ = false;
    ext leastAmplitude_ = 0, largestAmplitude_ = 0;
    ext gamma_ = 0, b1_ = 0, b2_ = 0, h11_ = 0, h12_ = 0, h22_ = 0;
    ext radius_ = 0, angle_ = 0, gradient_ = 0, least_ = 0, curvature_ = 0;
    ext coefficientError_ = 0, residualSlack_ = 0;
    std::int32_t count_ = 0;
    ext cut_ = kNever;
};

// Whether a filter of whole phases is worth its cost: one that helps with
// fewer than one phase in 64 of a trial of 256 rests for the next 4,096
// phases and is then tried again (the best sum may have fallen since).
class Rests {
public:
    bool awake() {
        if (resting_ == 0) return true;
        --resting_;
        return false;
    }
    void record(bool helped) {
        ++tried_;
        if (helped) ++helped_;
        if (tried_ == kTrial) {
            if (helped_ * kLeastShare < tried_) resting_ = kRest;
            tried_ = helped_ = 0;
        }
    }

private:
    static constexpr std::int64_t kTrial = 256, kRest = 4096, kLeastShare = 64;
    std::int64_t tried_ = 0, helped_ = 0, resting_ = 0;
};

// The cosine and sine of phases of a scan, asked in scan order, in double
// precision: from cosine() and sine() every kResync phases and after a
// large step, and otherwise by rotating the last pair through the
// difference to the phase asked (whose cosine and sine are formed once per
// distinct difference).
// `error` bounds the Euclidean distance of the pair from the true cosine and
// sine; it is carried through every rotation, on the error model of
// cosine() and sine() stated with kTrigErrorUnits (so for phases within
// kTrigModelReach).
struct PhaseTurn {
    double cosine = 1, sine = 0, error = 0;
};

class PhaseTurner {
public:
    // Whether the last turn asked was that of phase number j.
    bool holds(std::int64_t j) const { return j == lastNumber_; }

    // The turn of phase number j of the scan, whose value is `phase`.
    PhaseTurn at(std::int64_t j, float phase) {
        if (j == lastNumber_) return turn_;
        const double p = phase;
        // The difference of two floats is exact in double precision unless
        // their exponents lie far apart; 2^-53 of it is allowed.
        const double step = p - last_;
        const bool rotates = lastNumber_ >= 0 && j > lastNumber_ && ++rotations_ % kResync != 0 &&
                             (step == step_ || std::fabs(step) <= kSmallStep);
        lastNumber_ = j;
        if (!rotates) {
            // Rounding each of the two to double adds 2^-53 to each.
            turn_ = {static_cast<double>(cosine(wide(phase))), static_cast<double>(sine(wide(phase))),
                     kComponents * (kUnit * (1 + std::fabs(p)) + 0x1p-53)};
        } else {
            if (step != step_) turn_by(step);
            const double c = turn_.cosine * stepCosine_ - turn_.sine * stepSine_;
            const double s = turn_.sine * stepCosine_ + turn_.cosine * stepSine_;
            // The computed rotation lies within 2 stepError_ of the true one
            // (Frobenius norm), and its two products and one sum per
            // component lose at most 3 x 2^-53 of a pair of length near 1:
            // 2^-49 is allowed for both.
            turn_ = {c, s, (turn_.error * (1 + 2 * stepError_) + 2 * stepError_ + 0x1p-49) * (1 + 0x1p-50)};
        }
        last_ = p;
        return turn_;
    }

private:
    static constexpr std::int64_t kResync = 64;
    static constexpr double kSmallStep = 0.25;
    static constexpr double kUnit = static_cast<double>(kTrigErrorUnits) * 0x1p-64;
    static constexpr double kComponents = 1.5;  // sqrt 2, the Euclidean norm of two component errors, rounded up

    // The cosine and sine of a step, and how far each may lie from the
    // truth.  A small step's come from their Taylor series to the 13th
    // power, whose remainders stay below 2^-80 for |step| <= 1/4; their
    // dozen double operations lose less than 2^-49.  A larger one's come
    // from cosine() and sine().
    void turn_by(double step) {
        step_ = step;
        const double z = step * step;
        if (std::fabs(step) <= kSmallStep) {
            stepSine_ = step * (1 - z / 6 * (1 - z / 20 * (1 - z / 42 * (1 - z / 72 * (1 - z / 110 * (1 - z / 156))))));
            stepCosine_ = 1 - z / 2 * (1 - z / 12 * (1 - z / 30 * (1 - z / 56 * (1 - z / 90 * (1 - z / 132)))));
            stepError_ = 0x1p-48 + 0x1p-53 * std::fabs(step);
        } else {
            stepCosine_ = static_cast<double>(cosine(wide(step)));
            stepSine_ = static_cast<double>(sine(wide(step)));
            stepError_ = kUnit * (1 + std::fabs(step)) + 0x1p-53 * std::fabs(step) + 0x1p-53;
        }
    }

    std::int64_t lastNumber_ = -2, rotations_ = 0;
    double last_ = 0, step_ = std::numeric_limits<double>::quiet_NaN();
    double stepCosine_ = 1, stepSine_ = 0, stepError_ = 0;
    PhaseTurn turn_;
};

// The offsets of a row that a bound leaves, found without a bound per
// offset.  With v the exact quadratic's vertex -c1 / 2n, the exact sum of
// every offset o is at least n (o - v)^2 (its least value over all offsets
// is a sum of squares, never negative), so an offset farther than
// sqrt(Y / n) from v has an exact sum of at least Y; aim() picks Y so that
// lower_bound rules out every sum of at least Y, strictly, at any amplitude
// of the pass.  The computed vertex is allowed its own error.  Used where
// the scan's offsets fit a small table on the stack.
class OffsetWindow {
public:
    OffsetWindow(const Grid& grid, const SampleSums& samples, const ScanSurvey& amplitudes, const ScanSurvey& offsets) {
        if (!samples.finite || samples.count < 1 || offsets.count < kLeastOffsets || offsets.count > kMostOffsets)
            return;
        scan_offsets(grid, [&](float offset) { offsets_[size_++] = offset; });
        ascending_ = offsets_[size_ - 1] >= offsets_[0];
        const double span = std::fabs(static_cast<double>(offsets_[size_ - 1]) - static_cast<double>(offsets_[0]));
        stepsPerUnit_ = span > 0 ? static_cast<double>(size_ - 1) / span : 0;
        // The even grid: start_ + k evenStep_ in increasing order, and how
        // far the offsets lie from it (with room for the rounding of the
        // places themselves).
        start_ = ascending_ ? offsets_[0] : -static_cast<double>(offsets_[0]);
        evenStep_ = span / static_cast<double>(size_ - 1);
        for (std::size_t k = 0; k < size_; ++k) {
            const double along = ascending_ ? offsets_[k] : -static_cast<double>(offsets_[k]);
            deviation_ = std::fmax(deviation_, std::fabs(along - (start_ + static_cast<double>(k) * evenStep_)));
        }
        deviation_ = deviation_ * (1 + 0x1p-50) + 0x1p-50 * (std::fabs(start_) + span);
        fixedSlack_ = deviation_ + 0x1p-48 * (std::fabs(start_) + span);
        n_ = wide(samples.count);
        const ext a = amplitudes.largestMagnitude;
        // The vertex is (sum of x - a sum of s) / n: the sums' own rounding
        // stays within quadratic_error of c1 = 2 (a sum of s - sum of x).
        // Forming the vertex in double precision from the means loses at most
        // a few 2^-53 of (sum of |x|) / n + a; 2^-48 is allowed.
        const ext c1Magnitude = 2 * (a * n_ + samples.magnitudes);
        vertexError_ = quadratic_error(n_, c1Magnitude) / (2 * n_) + 0x1p-48L * (samples.magnitudes / n_ + a);
        meanSample_ = static_cast<double>(samples.sum / n_);
        residualSlack_ = residual_slack(samples, offsets.largestMagnitude, a);
        // Each float addition keeps at least 1 - n 2^-24 of the sum.
        count_ = samples.count;
        active_ = 1 - n_ * kSlack.floatAdditionRelative > 0;
    }

    bool active() const { return active_; }

    // Aims the window at `bestError`: afterwards no offset outside it can
    // reach bestError.
    void aim(float bestError) {
        if (!active_ || bestError == aimedAt_) return;
        aimedAt_ = bestError;
        const ext up = 1 + 0x1p-50L;
        const ext root = exact_root_to_beat(root_to_beat(bestError, count_), residualSlack_);
        // Rounded to double, and up.
        halfWidth_ = static_cast<double>((vertexError_ + square_root(root * root / n_) * up) * up) * (1 + 0x1p-50);
        usable_ = std::isfinite(halfWidth_);
    }

    // The numbers [first, last) of the offsets within the window of the row
    // at `amplitude` of a phase whose sines have the mean `meanSine`; every
    // other offset of the row is ruled out.  The vertex, the mean sample less
    // the amplitude times the mean sine, is formed in double precision, which
    // its allowed error covers.
    //
    // A mean sine known only to within `spread` moves the vertex by up to
    // |amplitude| x spread, which then widens the window.
    std::pair<std::size_t, std::size_t> window(float amplitude, double meanSine, double spread = 0) const {
        const std::size_t size = size_;
        const double vertex = meanSample_ - static_cast<double>(amplitude) * meanSine;
        const double halfWidth =
            spread > 0 ? (halfWidth_ + std::fabs(static_cast<double>(amplitude)) * spread) * (1 + 0x1p-50) : halfWidth_;
        const double low = vertex - halfWidth, high = vertex + halfWidth;
        if (!(low <= high)) return {0, size};
        if (least_distance(vertex) > halfWidth) return {0, 0};
        return within(low, high);
    }

    // The numbers [first, last) of the offsets from `low` to `high`.
    std::pair<std::size_t, std::size_t> within(double low, double high) const {
        const std::size_t size = size_;
        // The offsets are in scan order; `along` turns them into increasing
        // order.  The first offset at or beyond the window's start is guessed
        // from the mean step and then found by walking, so the guess only
        // decides the time taken.
        const double start = ascending_ ? low : -high, end = ascending_ ? high : -low;
        const auto along = [&](std::size_t k) {
            return ascending_ ? static_cast<double>(offsets_[k]) : -static_cast<double>(offsets_[k]);
        };
        const double guess = (start - along(0)) * stepsPerUnit_;
        std::size_t k =
            guess >= 0 ? (guess < static_cast<double>(size) ? static_cast<std::size_t>(guess) : size - 1) : 0;
        while (k > 0 && along(k - 1) >= start) --k;
        while (k < size && along(k) < start) ++k;
        std::size_t last = k;
        while (last < size && along(last) <= end) ++last;
        return {k, last};
    }

    // Whether no offset lies within the window around `vertex`, from the
    // offsets' distance to an even grid through the first and the last:
    // arithmetic only, for the rows of millions of phases.  An offset lies
    // within deviation_ of its place on the even grid; the vertex's distance
    // to the nearest place is formed with an error below the slack.
    bool surely_empty(double vertex) const { return least_distance(vertex) > halfWidth_; }

    // A lower bound on the distance from `point` to the nearest offset of
    // the scan, from the even grid as for surely_empty (0 where it says
    // nothing).
    double least_distance(double point) const {
        const double along = ascending_ ? point : -point;
        const double t = (along - start_) * stepsPerUnit_;  // the place number, within 2^-50 of it relative
        const double lastPlace = static_cast<double>(size_ - 1);
        double nearest;
        if (t < 0)
            nearest = start_ - along;
        else if (t > lastPlace)
            nearest = along - (start_ + lastPlace * evenStep_);
        else if (t < 0x1p52)
            nearest = std::fabs(t - static_cast<double>(static_cast<std::int64_t>(t + 0.5))) * evenStep_;
        else
            return 0;
        const double distance = nearest - (fixedSlack_ + 0x1p-48 * std::fabs(along));
        return distance > 0 ? distance : 0;  // NaN too
    }

    // Whether every row of a phase whose sines have the mean `meanSine` is
    // surely empty: outside every interval of mean sines in which some row
    // of the amplitudes last given to sift_rows() has an offset within its
    // window.  Asked only after sift_rows().
    bool rows_surely_empty(double meanSine) const { return rows_surely_empty_within(meanSine, 0); }

    // The same for every mean sine within `spread` of `meanSine`.
    bool rows_surely_empty_within(double meanSine, double spread) const {
        if (!sifting_) return false;
        const double low = meanSine - spread, high = meanSine + spread;
        // The first interval that does not end before `low`.
        std::int32_t first = 0, past = intervals_;
        while (first < past) {
            const std::int32_t middle = (first + past) / 2;
            if (siftHigh_[middle] < low)
                first = middle + 1;
            else
                past = middle;
        }
        return first == intervals_ || high < siftLow_[first];
    }

    // Forms the intervals of rows_surely_empty() for these amplitudes and the
    // width last aimed at, if there are few enough of them (and not more
    // often than every kSiftEvery phases: intervals formed for a wider window
    // still hold).  Row m has offset k within its window when the vertex
    // formed in double precision, meanSample - a_m meanSine, lies within the
    // half width of o_k; as that vertex lies within 2^-52 (|meanSample| + a)
    // of the exact one, that needs |meanSample - a_m meanSine - o_k| <= H
    // with H the half width and 2^-50 of that more.
    void sift_rows(const float* amplitudes, std::int64_t count) {
        ++sinceSift_;
        if (siftedFor_ == halfWidth_ || (sifting_ && sinceSift_ < kSiftEvery)) return;
        sinceSift_ = 0;
        sifting_ = false;
        siftedFor_ = halfWidth_;
        if (!usable_ || count * static_cast<std::int64_t>(size_) > kMostIntervals) return;
        Interval* const found = found_;
        std::int32_t made = 0;
        for (std::int64_t m = 0; m < count; ++m) {
            const double a = amplitudes[m];
            if (!(std::fabs(a) > 0x1p-500) || !std::isfinite(a)) return;  // no interval to speak of
            const double reach = std::fabs(meanSample_) + std::fabs(a);
            for (std::size_t k = 0; k < size_; ++k) {
                const double o = offsets_[k];
                const double h = halfWidth_ + 0x1p-50 * reach;
                // The centre and half width of the interval, each with room
                // for its own rounding.
                const double centre = (meanSample_ - o) / a;
                const double half =
                    (h + 0x1p-50 * (std::fabs(meanSample_) + std::fabs(o) + h)) / std::fabs(a) * (1 + 0x1p-50);
                const double spare = 0x1p-50 * std::fabs(centre) + 0x1p-1000;
                found[made++] = {centre - half - spare, centre + half + spare};
            }
        }
        std::sort(found, found + made, [](const Interval& x, const Interval& y) { return x.low < y.low; });
        intervals_ = 0;
        for (std::int32_t i = 0; i < made; ++i) {
            if (!(found[i].low <= found[i].high)) return;  // NaN
            if (intervals_ > 0 && found[i].low <= siftHigh_[intervals_ - 1]) {
                siftHigh_[intervals_ - 1] = std::fmax(siftHigh_[intervals_ - 1], found[i].high);
            } else {
                siftLow_[intervals_] = found[i].low;
                siftHigh_[intervals_] = found[i].high;
                ++intervals_;
            }
        }
        sifting_ = true;
    }

    // Whether window() may be asked: aimed at a finite width.
    bool usable() const { return active_ && usable_; }

    // The mean of the samples, and of a phase's sines, as window() takes
    // them: the vertex is meanSample - amplitude x meanSine.
    double mean_sample() const { return meanSample_; }
    double mean_sine(const PhaseTerms& terms) const { return static_cast<double>(terms.sines / n_); }

    std::size_t size() const { return size_; }
    float offset(std::size_t k) const { return offsets_[k]; }

private:
    static constexpr std::int64_t kLeastOffsets = 3;
    static constexpr std::int64_t kMostOffsets = 1024;  // a table of 4 KiB on the stack
    static constexpr std::int64_t kMostIntervals = 512;
    static constexpr std::int64_t kSiftEvery = 64;
    struct Interval {
        double low, high;
    };
    Interval found_[kMostIntervals];
    double siftLow_[kMostIntervals], siftHigh_[kMostIntervals];
    std::int32_t intervals_ = 0;
    bool sifting_ = false;
    double siftedFor_ = std::numeric_limits<double>::quiet_NaN();
    std::int64_t sinceSift_ = 0;
    float offsets_[kMostOffsets];
    std::size_t size_ = 0;
    bool ascending_ = true, active_ = false, usable_ = false;
    ext n_ = 0, vertexError_ = 0, residualSlack_ = 0;
    std::int32_t count_ = 0;
    double meanSample_ = 0, halfWidth_ = 0, stepsPerUnit_ = 0;
    double start_ = 0, evenStep_ = 0, deviation_ = 0, fixedSlack_ = 0;
    float aimedAt_ = std::numeric_limits<float>::quiet_NaN();
};

// A bound on every grid point of one phase, formed from the phase's own
// cosine and sine instead of a sine per sample.  Against the model sines
// m_i = S_i cos p + C_i sin p of ModelSines (with cos p and sin p as a
// PhaseTurner gives them, which adds its error to D), the exact sum is
//   f(a, o) = sum of (x_i - o - a m_i)^2,
// a convex quadratic in the amplitude and the offset; its least value over
// the pass's box of amplitudes and offsets (or over the amplitudes at offset
// 0 in the two-parameter search) is bounded from below by the tangent plane
// at a point near the minimum, and lower_bound carries that to the float
// sums as for a row, with D times the largest amplitude added to each
// residual.  Unlike PhaseSkip it needs no full-rank quadratic and it sees
// the offset range and the direction of each phase, so it also rules out
// phases when the samples say little about the phase (one or two valid
// samples, samples all equal, an offset range that misses the samples).
//
// It is a filter for millions of phases, so f and its gradient are formed
// in double precision from the pass's sums rounded to double; the errors
// allowed for them cover those roundings.
class PhaseBox {
public:
    PhaseBox(const Grid& grid, const SampleSums& samples, const ModelSines& model, const ScanSurvey& amplitudes,
             const ScanSurvey& phases, const ScanSurvey& offsets, const AmplitudeTable& amplitudeTable,
             const OffsetWindow& window)
        : fitOffset_(grid.fitOffset), window_(window) {
        if (amplitudeTable.filled()) {
            amplitudes_ = amplitudeTable.values();
            amplitudeCount_ = amplitudeTable.size();
        }
        if (!model.usable || phases.count < kLeastPhases || amplitudes.count == 0 || offsets.count == 0) return;
        const auto d = [](ext v) { return static_cast<double>(v); };
        xs_ = d(model.xs);
        xc_ = d(model.xc);
        s1_ = d(model.s1);
        c1_ = d(model.c1);
        ss_ = d(model.ss);
        sc_ = d(model.sc);
        cc_ = d(model.cc);
        n_ = samples.count;
        squares_ = d(samples.squares);
        sum_ = d(samples.sum);
        std::tie(amplitudeLow_, amplitudeHigh_) =
            std::minmax(static_cast<double>(amplitudes.first), static_cast<double>(amplitudes.last));
        std::tie(offsetLow_, offsetHigh_) =
            std::minmax(static_cast<double>(offsets.first), static_cast<double>(offsets.last));
        reach_ = (amplitudeHigh_ - amplitudeLow_) + (fitOffset_ ? offsetHigh_ - offsetLow_ : 0);
        const ext a = amplitudes.largestMagnitude, o = offsets.largestMagnitude, n = wide(samples.count);
        // |m_i| <= |S_i| + |C_i| <= 2 (and a little): every term of f and of
        // its gradient is bounded through |x_i| + |o| + 2|a|.  The sums'
        // extended rounding stays within quadratic_error; rounding them to
        // double and the twenty or so double operations that form f or its
        // gradient from them lose less than 2^-47 of those magnitudes.
        const ext far = o + 2 * a;
        const ext valueMagnitude = samples.squares + 2 * far * samples.magnitudes + n * far * far;
        const ext gradientMagnitude = 4 * (samples.magnitudes + n * far);
        valueError_ = d(quadratic_error(n, valueMagnitude) + 0x1p-47L * valueMagnitude);
        gradientError_ = d(quadratic_error(n, gradientMagnitude) + 0x1p-47L * gradientMagnitude);
        // |S_i (c - cos p) + C_i (s - sin p)| <= |(S_i, C_i)| x the turn's
        // error, and |(S_i, C_i)| stays below 1 + 2^-40.
        residualSlack_ = residual_slack(samples, o, a) + a * model.sineError * square_root(n) * (1 + kOwnRounding);
        turnSlack_ = a * square_root(n) * (1 + 0x1p-40L);
        // The derivative of f in the phase, for the model sines with the true
        // cosine and sine c, s: -2a (x . S' ) + a^2 (m . m)' + 2ao (sum of m)',
        // whose three sums change at most as fast as |(xs, xc)|, the gap of
        // the eigenvalues of [[ss, sc], [sc, cc]] and |(s1, c1)| (each
        // allowed the rounding of its sums).
        const ext sumsRounding = (n + 4) * kSlack.extendedRoundoff * 4 * (samples.magnitudes + n);
        const ext xsc = square_root(model.xs * model.xs + model.xc * model.xc) + sumsRounding;
        const ext gap =
            square_root((model.cc - model.ss) * (model.cc - model.ss) + 4 * model.sc * model.sc) + sumsRounding;
        const ext sc1 = square_root(model.s1 * model.s1 + model.c1 * model.c1) + sumsRounding;
        phaseSlope_ = (2 * a * xsc + a * a * gap + 2 * a * o * sc1) * (1 + 0x1p-40L) + 0x1p-1000L;
        count_ = samples.count;
        active_ = true;
    }
    bool active() const { return active_; }

    // Whether the bound is to be tried on the next phase (Rests).
    bool awake() { return active_ && rests_.awake(); }

    // Whether no grid point of the phase whose cosine and sine `turn` gives
    // can beat `bestError` (nor equal it, with `equalMayWin`).  `reach` is
    // set to an angle within which every other phase is ruled out too,
    // strictly (0 when there is none): as sqrt(f) changes by at most
    // A sqrt(n) per radian of phase (|a| <= A, and the model sines of a
    // sample change by at most |(S_i, C_i)| per radian), a phase within
    // Delta of this one has a bound with the turn's error grown by Delta.
    bool rules_out(std::int64_t phaseNumber, const PhaseTurn& turn, float bestError, bool equalMayWin, double& reach) {
        reach = 0;
        const Coefficients q = coefficients(turn);
        // The tangent plane at the unconstrained minimum drawn into the box
        // often suffices; the one at the box's own minimum is closer.
        Plane plane = tangent_plane(q, clamped_minimum(q));
        bool out = ruled_out(bound(plane, turn), bestError, equalMayWin);
        if (!out && fitOffset_) {
            plane = tangent_plane(q, box_minimum(q));
            out = ruled_out(bound(plane, turn), bestError, equalMayWin);
        }
        if (out) reach = strict_reach(plane, turn, bestError);
        if (!out && amplitudes_) out = every_row_out(phaseNumber, q, turn, bestError);
        rests_.record(out);
        return out;
    }

private:
    static constexpr std::int64_t kLeastPhases = 4;
    static constexpr ext kOwnRounding = 0x1p-56L;

    static double clamp(double v, double low, double high) {
        return v >= low ? (v <= high ? v : high) : low;
    }  // NaN: low

    // The coefficients of f for one phase: f(a, o) = squares - 2 a xm - 2 o sum
    // + a^2 mm + 2 a o m1 + n o^2.
    struct Coefficients {
        double xm, m1, mm;
    };

    Coefficients coefficients(const PhaseTurn& turn) const {
        const double c = turn.cosine, s = turn.sine;
        return {c * xs_ + s * xc_, c * s1_ + s * c1_, c * c * ss_ + 2 * c * s * sc_ + s * s * cc_};
    }

    struct Point {
        double a, o;
    };

    // Points of the box near the least f (only the closeness of the bound
    // depends on them): the unconstrained minimum drawn into the box, and
    // the minimum inside the box or else the least of its four sides'
    // (offset 0 in the two-parameter search).
    Point clamped_minimum(const Coefficients& q) const {
        if (!fitOffset_) return {clamp(q.xm / q.mm, amplitudeLow_, amplitudeHigh_), 0};
        const double det = q.mm * n_ - q.m1 * q.m1;
        return {clamp((q.xm * n_ - sum_ * q.m1) / det, amplitudeLow_, amplitudeHigh_),
                clamp((sum_ * q.mm - q.xm * q.m1) / det, offsetLow_, offsetHigh_)};
    }

    Point box_minimum(const Coefficients& q) const {
        const double det = q.mm * n_ - q.m1 * q.m1;
        const Point inside{(q.xm * n_ - sum_ * q.m1) / det, (sum_ * q.mm - q.xm * q.m1) / det};
        if (inside.a >= amplitudeLow_ && inside.a <= amplitudeHigh_ && inside.o >= offsetLow_ &&
            inside.o <= offsetHigh_)
            return inside;
        const auto amplitude_for = [&](double o) {
            return clamp((q.xm - o * q.m1) / q.mm, amplitudeLow_, amplitudeHigh_);
        };
        const auto offset_for = [&](double a) { return clamp((sum_ - a * q.m1) / n_, offsetLow_, offsetHigh_); };
        const Point sides[4] = {{amplitudeLow_, offset_for(amplitudeLow_)},
                                {amplitudeHigh_, offset_for(amplitudeHigh_)},
                                {amplitude_for(offsetLow_), offsetLow_},
                                {amplitude_for(offsetHigh_), offsetHigh_}};
        Point best = sides[0];
        double least = std::numeric_limits<double>::infinity();
        for (const Point& z : sides) {
            // f less its constant term
            const double value = z.a * (z.a * q.mm - 2 * q.xm) + z.o * (n_ * z.o - 2 * sum_) + 2 * z.a * z.o * q.m1;
            if (value < least) {
                least = value;
                best = z;
            }
        }
        return best;
    }

    // The tangent plane of f at a point z* of the box, at its least over the
    // box: estimate and error of a lower bound on the exact f.  The computed
    // coefficients give f and its gradient at any point of the box within
    // valueError_ and gradientError_; for the exact, convex f,
    //   f(z) >= f(z*) + g(z*) . (z - z*),
    // whose least value over the box is taken at its corners, so any z* of
    // the box gives a bound, and one near the minimum a close one.
    struct Plane {
        ext estimate, error;
    };

    Plane tangent_plane(const Coefficients& q, const Point& z) const {
        const double a0 = z.a, o0 = z.o;
        const double value =
            squares_ - 2 * a0 * q.xm - 2 * o0 * sum_ + a0 * a0 * q.mm + 2 * a0 * o0 * q.m1 + n_ * o0 * o0;
        const double ga = 2 * (a0 * q.mm + o0 * q.m1 - q.xm);
        const double go = fitOffset_ ? 2 * (a0 * q.m1 + n_ * o0 - sum_) : 0;
        const double towardsLowA = ga * (amplitudeLow_ - a0), towardsHighA = ga * (amplitudeHigh_ - a0);
        const double towardsLowO = go * (offsetLow_ - o0), towardsHighO = go * (offsetHigh_ - o0);
        const double linear = (towardsLowA < towardsHighA ? towardsLowA : towardsHighA) +
                              (fitOffset_ ? (towardsLowO < towardsHighO ? towardsLowO : towardsHighO) : 0);
        // The few operations here lose less than 2^-47 of what they add up.
        const double error = (valueError_ + gradientError_ * reach_ +
                              0x1p-47 * (std::fabs(value) + (std::fabs(ga) + std::fabs(go)) * reach_)) *
                             (1 + 0x1p-50);
        return {wide(value + linear), wide(error)};
    }

    ext bound(const Plane& plane, const PhaseTurn& turn) const {
        return lower_bound(plane.estimate, plane.error, residualSlack_ + turnSlack_ * wide(turn.error), count_);
    }

    // The same bound row by row, at each amplitude of the pass (the box
    // spans the amplitudes between the grid's too, where the least f of a
    // phase may lie when only the grid's amplitudes tell the phases apart):
    // the tangent line in the offset at the offset nearest the row's least,
    // or the row's only point at offset 0; where the row's least lies among
    // the offsets, also the distance from it to the nearest offset.  Every row must lie at or above
    // the least f whose bound beats bestError strictly.  Which rows it rules
    // out is kept for row_out().
    bool every_row_out(std::int64_t phaseNumber, const Coefficients& q, const PhaseTurn& turn, float bestError) {
        if (bestError != reachAimedAt_) aim_reach(bestError);
        const ext root = exact_root_to_beat(rootToBeat_, residualSlack_ + turnSlack_ * wide(turn.error));
        const double least = static_cast<double>(root * root * (1 + 0x1p-50L)) * (1 + 0x1p-50);
        if (!(least < std::numeric_limits<double>::infinity())) return false;
        const double spanO = fitOffset_ ? offsetHigh_ - offsetLow_ : 0;
        bool every = true;
        rowsOf_ = phaseNumber;
        for (std::int64_t m = 0; m < amplitudeCount_; ++m) {
            const double a = amplitudes_[m];
            const double vertex = (sum_ - a * q.m1) / n_;
            double o = 0, linear = 0, go = 0;
            if (fitOffset_) {
                o = clamp(vertex, offsetLow_, offsetHigh_);
                go = 2 * (a * q.m1 + n_ * o - sum_);
                const double towardsLow = go * (offsetLow_ - o), towardsHigh = go * (offsetHigh_ - o);
                linear = towardsLow < towardsHigh ? towardsLow : towardsHigh;
            }
            const double value = squares_ - 2 * a * q.xm - 2 * o * sum_ + a * a * q.mm + 2 * a * o * q.m1 + n_ * o * o;
            // As for the box, with the offset's span alone.
            const double error =
                (valueError_ + gradientError_ * spanO + 0x1p-47 * (std::fabs(value) + std::fabs(go) * spanO)) *
                (1 + 0x1p-50);
            double rowLeast = value + linear - error;
            if (fitOffset_ && o == vertex && window_.active()) {
                // The vertex lies in the box, and f(a, o_k) = f(a, v) +
                // g (o_k - v) + n (o_k - v)^2 exactly, with g near 0: every
                // offset of the scan lies at least d from v, and n t^2 - G t
                // (G >= |g| allowed its error) grows for t >= G / 2n.
                const double slope = std::fabs(go) + gradientError_;
                const double d = window_.least_distance(vertex);
                const double t = d > slope / (2 * n_) ? d : slope / (2 * n_);
                const double lattice = value - error - slope * t + n_ * t * t;
                const double latticeLeast = lattice - 0x1p-50 * (std::fabs(value) + slope * t + n_ * t * t);
                if (latticeLeast > rowLeast) rowLeast = latticeLeast;
            }
            rowOut_[m] = rowLeast >= least;
            every = every && rowOut_[m];
        }
        return every;
    }

public:
    // Whether row m (the amplitude's number) of phase number j was ruled out
    // when the box last bounded that phase row by row.
    bool row_out(std::int64_t j, std::int64_t m) const { return rowsOf_ == j && rowOut_[m]; }

private:
    // The larger of two angles within which every phase is ruled out
    // strictly, each step rounded towards a smaller angle.  With F the lower
    // bound on f over the box at this phase, and R = root_to_beat(bestError):
    //  - sqrt(f) changes by at most turnSlack_ per radian, so Delta may reach
    //    sqrt(F) (1 - rootRounding) - residualSlack_
    //        - turnSlack_ (turn error + Delta) >= R;
    //  - f itself changes by at most phaseSlope_ per radian (for the model
    //    sines with the true cosine and sine), so with G the least f those
    //    true model sines allow here, (sqrt(F) - turnSlack_ x turn error)^2,
    //    Delta may reach
    //    G - phaseSlope_ Delta >= ((R + residualSlack_) / (1 - rootRounding))^2.
    //    This one reaches far where f hardly changes with the phase.
    void aim_reach(float bestError) {
        reachAimedAt_ = bestError;
        rootToBeat_ = root_to_beat(bestError, count_);
        const ext root = exact_root_to_beat(rootToBeat_, residualSlack_);
        leastToBeat_ = root * root * (1 + 0x1p-50L);
    }

    double strict_reach(const Plane& plane, const PhaseTurn& turn, float bestError) {
        if (bestError != reachAimedAt_) aim_reach(bestError);
        const ext exactLeast = plane.estimate - plane.error;
        if (!(exactLeast > 0)) return 0;
        const ext root = square_root(exactLeast) * (1 - 0x1p-50L);
        const ext spare =
            root * (1 - kSlack.rootRounding) - rootToBeat_ - residualSlack_ - turnSlack_ * wide(turn.error);
        const ext byRoot = spare / turnSlack_ * (1 - 0x1p-40L);
        const ext trueRoot = root - turnSlack_ * wide(turn.error);
        const ext bySlope =
            trueRoot > 0 ? (trueRoot * trueRoot * (1 - 0x1p-50L) - leastToBeat_) / phaseSlope_ * (1 - 0x1p-40L) : 0;
        ext delta = byRoot > bySlope ? byRoot : bySlope;
        if (!(delta > 0)) return 0;  // NaN too
        if (delta > kMostReach) delta = kMostReach;
        return static_cast<double>(delta) * (1 - 0x1p-50);
    }

    bool fitOffset_;
    bool active_ = false;
    double xs_ = 0, xc_ = 0, s1_ = 0, c1_ = 0, ss_ = 0, sc_ = 0, cc_ = 0;
    double n_ = 0, squares_ = 0, sum_ = 0;
    double amplitudeLow_ = 0, amplitudeHigh_ = 0, offsetLow_ = 0, offsetHigh_ = 0, reach_ = 0;
    double valueError_ = 0, gradientError_ = 0;
    ext residualSlack_ = 0, turnSlack_ = 0;
    std::int32_t count_ = 0;
    Rests rests_;
    float reachAimedAt_ = std::numeric_limits<float>::quiet_NaN();
    ext rootToBeat_ = 0, leastToBeat_ = 0, phaseSlope_ = 0;
    const OffsetWindow& window_;
    const float* amplitudes_ = nullptr;
    std::int64_t amplitudeCount_ = 0;
    std::int64_t rowsOf_ = -1;
    bool rowOut_[AmplitudeTable::kMost] = {};
    static constexpr ext kMostReach = 0x1p21L;
};

// The sines of one phase by the angle-addition identity, each an estimate
// within a stated allowance of the sine a grid point computes, for the few
// valid samples of a pass that say little about the phase: there every
// phase's sums come near the best one and only the float rounding tells them
// apart, so no bound on the exact sums rules a phase out, yet the float sums
// themselves can be followed through their roundings without the samples'
// sines.
//
// The sine computed for sample k at phase p lies within D
// (ModelSines::sineError) of S_k cos p + C_k sin p; with cos p and sin p as
// the turn gives them, within its error times |(S_k, C_k)| (below
// 1 + 2^-40) more; forming the estimate in double precision from S_k and C_k
// rounded to double loses less than 2^-50.  The allowance is the sum of the
// three, a little more for its own rounding.  The few samples and their
// estimates stay in small tables on the stack.
class NearSines {
public:
    NearSines(const Stretch& stretch, const SampleSums& samples, const ModelSines& model) {
        if (!model.usable || !samples.finite || samples.count < 1 || samples.count > kMost) return;
        for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
            if (!is_valid_sample(stretch.mask[i])) continue;
            const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
            startSine_[count_] = static_cast<double>(sine(start));
            startCosine_[count_] = static_cast<double>(cosine(start));
            samples_[count_] = stretch.samples[i];
            sampleValues_[count_] = stretch.samples[i];
            largestSample_ = std::fmax(largestSample_, std::fabs(sampleValues_[count_]));
            ++count_;
        }
        sineError_ = static_cast<double>(model.sineError);
        squares_ = static_cast<double>(samples.squares);
        sum_ = static_cast<double>(samples.sum);
        active_ = true;
    }

    bool active() const { return active_; }

    // Forms the intervals of the phase whose cosine and sine `turn` gives.
    void form(const PhaseTurn& turn) {
        allowance_ = wide((sineError_ + turn.error * (1 + 0x1p-40) + 0x1p-50) * (1 + 0x1p-50)) + 0x1p-62L;
        double sines = 0;
        for (std::int32_t k = 0; k < count_; ++k) {
            estimates_[k] = startSine_[k] * turn.cosine + startCosine_[k] * turn.sine;
            sines += estimates_[k];
        }
        sines_ = sines;
        // The mean of the estimates lies within the allowance of the mean of
        // the computed sines; the n double additions of terms below 2 in
        // magnitude lose less than n^2 2^-52, less than n 2^-52 of the mean
        // (2^-45 allowed for n <= 32).
        meanSine_ = sines / count_;
        meanSpread_ = static_cast<double>(allowance_) * (1 + 0x1p-50) + 0x1p-45;
    }

    // Forms the sums of the estimates that row() needs, once form() has.
    void sum_estimates() {
        double sampleSines = 0, sineSquares = 0;
        for (std::int32_t k = 0; k < count_; ++k) {
            sampleSines += static_cast<double>(samples_[k]) * estimates_[k];
            sineSquares += estimates_[k] * estimates_[k];
        }
        sampleSines_ = sampleSines;
        sineSquares_ = sineSquares;
    }

    // The mean of the phase's computed sines lies within meanSpread() of
    // meanSine().
    double meanSine() const { return meanSine_; }
    double meanSpread() const { return meanSpread_; }

    // How far the phase's computed sines may lie from their estimates.
    ext allowance() const { return allowance_; }

    // The rows of a phase by the estimates' quadratic in the offset,
    // P(o) = c0 + c1 o + n o^2, the exact sum of squared residuals against
    // the estimates, formed in double precision.  A grid point's computed
    // residuals lie within its residual_slack plus |a| sqrt(n) allowance of
    // those exact residuals (Minkowski's inequality), so lower_bound holds
    // with P and that slack: a point whose P reaches the root of
    // root_to_beat, turned into the least exact root and squared, has a
    // float sum above bestError.  The double sums and coefficients, P at an
    // offset and the row's least value c0 - c1^2 / 4n lie within
    // (n + 8) 2^-52 of M of the exact ones, M bounding the magnitudes of
    // their terms at every amplitude and offset of the pass; (4n + 64) 2^-53
    // of M is allowed, and the sum to beat is raised by that.
    //
    // Formed for intervals as wide as `allowance`, which holds for every
    // phase whose allowance() is at most that.
    static double sum_to_beat(const SampleSums& samples, float bestError, ext amplitudeMagnitude, ext offsetMagnitude,
                              ext allowance) {
        const ext n = wide(samples.count), a = amplitudeMagnitude, o = offsetMagnitude;
        const ext slack = residual_slack(samples, o, a) + a * square_root(n) * allowance * (1 + 0x1p-40L);
        const ext root = exact_root_to_beat(root_to_beat(bestError, samples.count), slack);
        const ext cross = samples.magnitudes + a * n;
        const ext magnitudes =
            samples.squares + 2 * (o + a) * samples.magnitudes + n * (o + a) * (o + a) + cross * cross / n;
        const ext least = root * root * (1 + 0x1p-50L) + (4 * n + 64) * 0x1p-53L * magnitudes;
        return static_cast<double>(least) * (1 + 0x1p-50);
    }

    struct Row {
        double c0, c1, n;
    };
    // P at the offset o.
    static double value_at(const Row& r, double o) { return r.c0 + o * (r.c1 + r.n * o); }
    // A row's coefficients, once sum_estimates() has formed the sums.
    Row row(float amplitude) const {
        const double a = amplitude, n = count_;
        return {squares_ - 2 * a * sampleSines_ + a * a * sineSquares_, 2 * (a * sines_ - sum_), n};
    }

    // Whether every offset of a row from `low` to `high` reaches
    // `sumToBeat`: P is convex, so its least over them lies at the vertex
    // drawn into them, and that does.
    static bool row_out(const Row& r, double low, double high, double sumToBeat) {
        const double vertex = -r.c1 / (2 * r.n);
        return value_at(r, vertex >= low ? (vertex <= high ? vertex : high) : low) >= sumToBeat;  // NaN: low
    }

    // Whether the offset `offset` of a row reaches `sumToBeat`.
    static bool point_out(const Row& r, float offset, double sumToBeat) { return value_at(r, offset) >= sumToBeat; }

    // Where the offsets of a row may lie below `sumToBeat`: within the
    // returned half width of the vertex v = -c1 / 2n, as n (o - v)^2 reaches
    // the gap between the sum to beat and P's least value.  Rounded up, with
    // 2^-50 of the vertex for its own rounding.
    static std::pair<double, double> row_reach(const Row& r, double sumToBeat) {
        const double vertex = -r.c1 / (2 * r.n);
        const double gap = sumToBeat - (r.c0 - r.c1 * r.c1 / (4 * r.n));
        return {vertex, std::sqrt(gap / r.n) * (1 + 0x1p-50) + 0x1p-50 * std::fabs(vertex) + 0x1p-1000};
    }

    // A lower bound on the float sum of the grid point (amplitude, offset):
    // the sum formed as the grid point forms it, step by step, with each
    // residual rounded to double replaced by a magnitude it surely reaches
    // (add_least_square).  Squaring in double, the extended addition and the
    // rounding to float are all monotone, so every partial sum, and the
    // computed sum, is at least this one's.  Left once it reaches `stopAt`
    // (passes it, with `equalMayWin`): it can only rise.
    float least_sum(float amplitude, float offset, float stopAt, bool equalMayWin) const {
        return equalMayWin ? least_sum_until<true>(amplitude, offset, stopAt)
                           : least_sum_until<false>(amplitude, offset, stopAt);
    }

private:
    // One step of least_sum.  The extended residual r the grid point
    // computes lies within `reach` of the residual x - o - a e formed here
    // in double precision from the estimate e: |a| times the allowance for
    // the sine, 2^-61 of M = |x| + |o| + 2|a| for the extended roundings and
    // 2^-52 of M for the double ones here (2^-51 M allowed for both, and
    // 2^-1000 more).  So |r| is at least |x - o - a e| - reach when that is
    // positive, and r rounded to double at least that times 1 - 2^-50
    // (which also covers the rounding of the difference, and the absolute
    // 2^-1000 the subnormal range).
    static float add_least_square(float error, double centred, double a, double estimate, double reach) {
        const double apart = std::fabs(centred - a * estimate) - reach;
        const double least = apart > 0 ? apart * (1 - 0x1p-50) : 0.0;
        return to_float(wide(error) + wide(least * least));
    }

    template <bool EqualMayWin>
    float least_sum_until(float amplitude, float offset, float stopAt) const {
        const double a = amplitude, o = offset;
        const double reach = std::fabs(a) * static_cast<double>(allowance_) * (1 + 0x1p-50) +
                             0x1p-51 * (largestSample_ + std::fabs(o) + 2 * std::fabs(a)) + 0x1p-1000;
        const auto left = [stopAt](float error) { return EqualMayWin ? error > stopAt : error >= stopAt; };
        float error = 0.0f;
        std::int32_t k = 0;
        // Four steps at a time, and the test to leave after each four.
        for (; k + 4 <= count_; k += 4) {
            for (std::int32_t step = 0; step < 4; ++step)
                error = add_least_square(error, sampleValues_[k + step] - o, a, estimates_[k + step], reach);
            if (left(error)) return error;
        }
        for (; k < count_; ++k) error = add_least_square(error, sampleValues_[k] - o, a, estimates_[k], reach);
        return error;
    }

    static constexpr std::int32_t kMost = 32;
    double startSine_[kMost], startCosine_[kMost];
    float samples_[kMost];
    double sampleValues_[kMost], largestSample_ = 0;
    double estimates_[kMost];
    ext allowance_ = 0;
    double sines_ = 0, sampleSines_ = 0, sineSquares_ = 0;
    double squares_ = 0, sum_ = 0;
    std::int32_t count_ = 0;
    double sineError_ = 0, meanSine_ = 0, meanSpread_ = 0;
    bool active_ = false;
};

}  // namespace tavix::sinefit::reference::pass
