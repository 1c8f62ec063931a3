// The phase box: a bound on every grid point of one phase, formed from the
// phase's own cosine and sine instead of a sine per sample.
//
// Theorem.  Against the model sines m_i = S_i cos p + C_i sin p of
// ModelSines (with cos p and sin p as a PhaseTurner gives them, which adds
// its error to D), the exact sum is
//   f(a, o) = sum of (x_i - o - a m_i)^2,
// a convex quadratic in the amplitude and the offset; its least value over
// the pass's box of amplitudes and offsets (or over the amplitudes at offset
// 0 in the two-parameter search) is bounded from below by the tangent plane
// at a point near the minimum, and lower_bound carries that to the float
// sums as for a row, with D times the largest amplitude added to each
// residual.  The same bound is also taken row by row at the grid's
// amplitudes (and, with the offsets' lattice, at the distance from each
// row's vertex to the nearest offset); the rows it rules out are kept for
// row_out().  A phase within an angle Delta of one it rules out is ruled out
// too, as f and sqrt(f) change at most so fast with the phase.  Unlike
// PhaseSkip it needs no full-rank quadratic and it sees the offset range and
// the direction of each phase, so it also rules out phases when the samples
// say little about the phase (one or two valid samples, samples all equal,
// an offset range that misses the samples).
//
// Preconditions: usable model sines, at least kLeastPhases phases, grid
// points in the pass.  Caps: the reach at most 2^21 radians; rests (Rests)
// while it seldom helps.
// Error budget, term by term (f and its gradient are formed in double
// precision from the pass's sums rounded to double, for millions of phases):
//  - the sums' extended rounding: quadratic_error of the magnitudes of f's
//    and its gradient's terms, bounded through |x_i| + |o| + 2|a|
//    (|m_i| <= |S_i| + |C_i| <= 2);
//  - rounding them to double and the twenty or so double operations that
//    form f or its gradient: 2^-47 of those magnitudes;
//  - the tangent plane's few operations: 2^-47 of what they add up, all
//    raised by 2^-50;
//  - the residuals: residual_slack, D sqrt(n) times the largest amplitude,
//    and the turn's error times |a| sqrt(n) (|(S_i, C_i)| below 1 + 2^-40);
//  - the reach: each step rounded towards a smaller angle (2^-40, 2^-50).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "sinefit/pass/core.h"
#include "sinefit/pass/offset_lattice.h"
#include "sinefit/pass/phase_turner.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

class PhaseBox {
public:
    PhaseBox(const Grid& grid, const SampleSums& samples, const ModelSines& model, const ScanSurvey& amplitudes,
             const ScanSurvey& phases, const ScanSurvey& offsets, const AmplitudeTable& amplitudeTable,
             const OffsetLattice* lattice, bool* rowOut, bool enabled)
        : fitOffset_(grid.fitOffset), lattice_(lattice), rowOut_(rowOut) {
        // The rows' verdicts go to `rowOut`, room for every amplitude of the table.
        if (amplitudeTable.filled() && rowOut) {
            amplitudes_ = amplitudeTable.values();
            amplitudeCount_ = amplitudeTable.size();
        }
        if (!enabled || !model.usable || phases.count < kLeastPhases || amplitudes.count == 0 || offsets.count == 0)
            return;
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
        turnSlack_ = raised<40>(a * square_root(n));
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
        phaseSlope_ = raised<40>(2 * a * xsc + a * a * gap + 2 * a * o * sc1) + 0x1p-1000L;
        count_ = samples.count;
        active_ = true;
    }
    bool active() const { return active_; }

    // Whether the bound is to be tried on the next phase (Rests).
    bool awake() { return active_ && rests_.awake(); }

    // Whether `phase` lies within the reach of the last phase the box ruled
    // out: ruled out too, strictly, against a best sum that has only fallen
    // since.
    bool within_reach(float phase) const {
        return phaseReach_ > 0 && std::fabs(static_cast<double>(phase) - reachFrom_) <= phaseReach_;
    }

    // A float up to which every phase from one within_reach is within it
    // too: the reach's upper end, lowered by 2^-50 of its terms and rounded
    // down (the difference within_reach forms is then at most the reach,
    // rounding being monotone).
    float reach_end() const {
        const double end = (reachFrom_ + phaseReach_) - 0x1p-50 * (std::fabs(reachFrom_) + phaseReach_);
        const float rounded = static_cast<float>(end);
        return static_cast<double>(rounded) <= end ? rounded : std::nextafter(rounded, -INFINITY);
    }

    // Whether no grid point of phase number j (whose value is `phase` and
    // whose cosine and sine `turn` gives) can beat `bestError` (nor equal
    // it, where the tie rule says so).  Where it rules the phase out
    // strictly, it keeps an angle within which every other phase is ruled
    // out too (within_reach): as sqrt(f) changes by at most A sqrt(n) per
    // radian of phase (|a| <= A, and the model sines of a sample change by
    // at most |(S_i, C_i)| per radian), a phase within Delta of this one has
    // a bound with the turn's error grown by Delta.
    bool rules_out(std::int64_t phaseNumber, float phase, const PhaseTurn& turn, float bestError, TieRule tie) {
        const Coefficients q = coefficients(turn);
        // The tangent plane at the unconstrained minimum drawn into the box
        // often suffices; the one at the box's own minimum is closer.
        Plane plane = tangent_plane(q, clamped_minimum(q));
        bool out = ruled_out(bound(plane, turn), bestError, tie);
        if (!out && fitOffset_) {
            plane = tangent_plane(q, box_minimum(q));
            out = ruled_out(bound(plane, turn), bestError, tie);
        }
        if (out) {
            const double reach = strict_reach(plane, turn, bestError);
            if (reach > 0) std::tie(reachFrom_, phaseReach_) = std::pair(static_cast<double>(phase), reach);
        }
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

    // f(a, o) from the phase's coefficients, in double precision.
    double f_at(const Coefficients& q, double a, double o) const {
        return squares_ - 2 * a * q.xm - 2 * o * sum_ + a * a * q.mm + 2 * a * o * q.m1 + n_ * o * o;
    }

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
        const double value = f_at(q, a0, o0);
        const double ga = 2 * (a0 * q.mm + o0 * q.m1 - q.xm);
        const double go = fitOffset_ ? 2 * (a0 * q.m1 + n_ * o0 - sum_) : 0;
        const double towardsLowA = ga * (amplitudeLow_ - a0), towardsHighA = ga * (amplitudeHigh_ - a0);
        const double towardsLowO = go * (offsetLow_ - o0), towardsHighO = go * (offsetHigh_ - o0);
        const double linear = (towardsLowA < towardsHighA ? towardsLowA : towardsHighA) +
                              (fitOffset_ ? (towardsLowO < towardsHighO ? towardsLowO : towardsHighO) : 0);
        // The few operations here lose less than 2^-47 of what they add up.
        const double error = raised(valueError_ + gradientError_ * reach_ +
                                    0x1p-47 * (std::fabs(value) + (std::fabs(ga) + std::fabs(go)) * reach_));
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
        const double least =
            raised(static_cast<double>(exact_sum_to_beat(rootToBeat_, residualSlack_ + turnSlack_ * wide(turn.error))));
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
            const double value = f_at(q, a, o);
            // As for the box, with the offset's span alone.
            const double error =
                raised(valueError_ + gradientError_ * spanO + 0x1p-47 * (std::fabs(value) + std::fabs(go) * spanO));
            double rowLeast = value + linear - error;
            if (fitOffset_ && o == vertex && lattice_) {
                // The vertex lies in the box, and f(a, o_k) = f(a, v) +
                // g (o_k - v) + n (o_k - v)^2 exactly, with g near 0: every
                // offset of the scan lies at least d from v, and n t^2 - G t
                // (G >= |g| allowed its error) grows for t >= G / 2n.
                const double slope = std::fabs(go) + gradientError_;
                const double d = lattice_->least_distance(vertex);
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
        leastToBeat_ = exact_sum_to_beat(rootToBeat_, residualSlack_);
    }

    double strict_reach(const Plane& plane, const PhaseTurn& turn, float bestError) {
        if (bestError != reachAimedAt_) aim_reach(bestError);
        const ext exactLeast = plane.estimate - plane.error;
        if (!(exactLeast > 0)) return 0;
        const ext root = lowered(square_root(exactLeast));
        const ext spare =
            root * (1 - kSlack.rootRounding) - rootToBeat_ - residualSlack_ - turnSlack_ * wide(turn.error);
        const ext byRoot = lowered<40>(spare / turnSlack_);
        const ext trueRoot = root - turnSlack_ * wide(turn.error);
        const ext bySlope = trueRoot > 0 ? lowered<40>((lowered(trueRoot * trueRoot) - leastToBeat_) / phaseSlope_) : 0;
        ext delta = byRoot > bySlope ? byRoot : bySlope;
        if (!(delta > 0)) return 0;  // NaN too
        if (delta > kMostReach) delta = kMostReach;
        return lowered(static_cast<double>(delta));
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
    const OffsetLattice* lattice_;  // the offsets' lattice, where it is used
    const float* amplitudes_ = nullptr;
    std::int64_t amplitudeCount_ = 0;
    std::int64_t rowsOf_ = -1;
    bool* rowOut_;
    static constexpr ext kMostReach = 0x1p21L;
    double reachFrom_ = 0, phaseReach_ = 0;
};

}  // namespace tavix::sinefit::pass
