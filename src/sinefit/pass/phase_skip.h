// The phase skip: whole phases ruled out before any of their sines, by their
// angle from the minimum of the pass's model quadratic.
//
// Theorem.  The sines of phase p are within D (ModelSines::sineError) of the
// model sines S_i cos p + C_i sin p.  Against those model sines the exact
// sum, at its least over every real offset (or at offset 0 in the
// two-parameter search), is one convex quadratic q(u, v) in u = a cos p and
// v = a sin p, the same for every phase and amplitude of the pass.  Around a
// point z0 near its minimum, q(z) >= q(z0) - G d + lambda d^2 with
// d = |z - z0|, G at least the gradient's length at z0 and lambda at most
// the least eigenvalue.  A phase whose angle lies at least delta from z0's
// angle (modulo 2 pi) puts every amplitude of the pass at a distance d that
// delta bounds from below, so one number per best sum, the least delta at
// which this bound beats it, rules out every phase beyond it; Minkowski's
// inequality carries the bound from the model sines to the computed ones as
// in lower_bound, with D times the largest amplitude added to each residual.
//
// Preconditions: usable model sines, at least two valid samples, a
// full-rank quadratic (positive determinant and curvature), amplitudes of
// one sign (the least at least 0).  Caps: passes of at least kLeastPhases
// phases; the cut is found by 11 halvings from above, starting from the
// last cut of the pass (or pi).
//
// Error budget, term by term:
//  - the quadratic's coefficients: (2n + 16) extended roundoffs of their
//    magnitudes at |u|, |v| up to the largest amplitude (quadratic_error
//    allows 4 times that);
//  - q(z0), its gradient and curvature: 2^-56 of their magnitudes each;
//  - the minimum's angle: checked against sine() and cosine() to 2^-36 of
//    the radius, so within 2^-35; reducing a phase below 2^21 modulo 2 pi
//    below 2^-40: 2^-30 allowed (kDistanceSlack);
//  - cos(delta) bounded from above by its Taylor polynomials, plus 2^-56;
//  - the distance to the nearest amplitude: 2^-50 each way, 2^-56 of the
//    squared magnitudes, 2^-60 of its root and 2^-58 of the radius;
//  - the residuals: residual_slack plus D sqrt(n) times the largest
//    amplitude.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "sinefit/pass/core.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

class PhaseSkip {
public:
    PhaseSkip(const Grid& grid, const SampleSums& samples, const ModelSines& model, const ScanSurvey& amplitudes,
              const ScanSurvey& phases, const ScanSurvey& offsets, bool enabled) {
        if (!enabled || !model.usable || samples.count < 2 || phases.count < kLeastPhases || amplitudes.count == 0)
            return;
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
        const ext turns = whole_part(t / kTwoPiExtended);  // |t| below 2^21: well within its reach
        const ext r = std::fabs(t - turns * kTwoPiExtended);
        const ext folded = r <= kPiExtended ? r : kTwoPiExtended - r;
        return folded - kDistanceSlack;
    }

    // Aims the skip at `bestError`: afterwards a phase at a distance of at
    // least cut() has no grid point with a sum of bestError or less.
    // Within a pass the best sum only falls, and the cut for a larger best
    // sum holds for a smaller one too: the search starts from it.
    void aim(float bestError) {
        close_gap();
        const ext previous = cut_;
        cut_ = kNever;
        if (previous == kNever && !(bound_at(kPiExtended) > wide(bestError))) return;
        ext low = 0, high = previous == kNever ? kPiExtended : previous;
        if (bound_at(low) > wide(bestError)) {
            cut_ = low;
            return;
        }
        for (int step = 0; step < kCutHalvings; ++step) {
            const ext middle = (low + high) / 2;
            (bound_at(middle) > wide(bestError) ? high : low) = middle;
        }
        cut_ = high;
    }

    bool rules_out(ext distance) const { return distance >= cut_; }

    // The gap of phases rules_out_phase rules out with two comparisons: low
    // to high (an empty one, low above high, before any).
    std::pair<float, float> gap() const { return {gapLow_, gapHigh_}; }

    // Whether `phase` is ruled out, as rules_out(distance(phase)) tells
    // (`distance` is set where it is not): most phases by two comparisons of
    // floats, within the gap of ruled-out phases that the last phase found
    // ruled out lies in.  The gap is the arc of phases at least the cut and
    // the slack from the minimum's angle, between two of its turns, narrowed
    // by kGapMargin for the rounding of its ends (below 2^-42 for phases
    // below 2^21) and rounded inwards to floats.
    bool rules_out_phase(float phase, ext& distance) {
        if (phase >= gapLow_ && phase <= gapHigh_) return true;
        distance = this->distance(phase);
        if (!rules_out(distance)) return false;
        open_gap(phase);
        return true;
    }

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
    static constexpr ext kGapMargin = 0x1p-30L;
    // The cut to within 2^-11 of the last one (or of pi: 0.0015 rad), below
    // a quarter of the half-degree phase step: a cut a little too far rules
    // out a little less, never more.
    static constexpr int kCutHalvings = 11;

    void close_gap() {
        gapLow_ = std::numeric_limits<float>::infinity();
        gapHigh_ = -std::numeric_limits<float>::infinity();
    }

    // The gap around a phase that the cut rules out.
    void open_gap(float phase) {
        const ext t = wide(phase) - angle_;
        ext turns = whole_part(t / kTwoPiExtended);
        if (t < turns * kTwoPiExtended) turns -= 1;  // the turn at or below t
        const ext edge = cut_ + kDistanceSlack + kGapMargin;
        const ext low = angle_ + turns * kTwoPiExtended + edge, high = angle_ + (turns + 1) * kTwoPiExtended - edge;
        if (!(low < high)) return;
        float lowFloat = to_float(low), highFloat = to_float(high);
        if (wide(lowFloat) < low) lowFloat = std::nextafter(lowFloat, std::numeric_limits<float>::infinity());
        if (wide(highFloat) > high) highFloat = std::nextafter(highFloat, -std::numeric_limits<float>::infinity());
        gapLow_ = lowFloat;
        gapHigh_ = highFloat;
    }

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
        if (rho * c < lowered(leastAmplitude_) - 0x1p-50L * rho)
            squared = at(leastAmplitude_);
        else if (rho * c > raised(largestAmplitude_) + 0x1p-50L * rho)
            squared = at(largestAmplitude_);
        else
            squared = rho * rho * (1 - c * c);
        const ext a = largestAmplitude_;
        squared -= kOwnRounding * (a * a + rho * rho + 2 * a * rho);
        if (!(squared > 0)) return 0;
        const ext d = lowered<60>(square_root(squared)) - 0x1p-58L * rho;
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
    float gapLow_ = std::numeric_limits<float>::infinity(), gapHigh_ = -std::numeric_limits<float>::infinity();
};

}  // namespace tavix::sinefit::pass
