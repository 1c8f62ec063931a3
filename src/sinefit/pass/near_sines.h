// The near sines: a phase passed over, before any of its sines, when the
// float sums its grid points can least have all reach the best sum, for the
// few valid samples of a pass that say little about the phase.  There every
// phase's sums come near the best one and only the float rounding tells
// them apart, so no bound on the exact sums rules a phase out, yet the float
// sums themselves can be followed through their roundings without the
// samples' sines.
//
// Theorem.  The sine computed for sample k at phase p lies within D
// (ModelSines::sineError) of S_k cos p + C_k sin p; with cos p and sin p as
// the turn gives them, within its error times |(S_k, C_k)| (below
// 1 + 2^-40) more.  Each residual the grid point computes then lies within a
// known reach of the one formed from that estimate, so its magnitude, less
// the reach, bounds it from below; squaring in double, the extended
// addition and the rounding to float are monotone, so the float sum formed
// from those least magnitudes is at most the grid point's own.
//
// Preconditions: usable model sines, finite samples, the amplitudes in
// their table, and the offsets in the window (or the single 0.0 of the
// two-parameter search).  Caps: at most kMost valid samples (tables on the
// stack); rests (Rests) while it seldom helps.
// Error budget, term by term:
//  - the estimate formed in double precision from S_k and C_k rounded to
//    double: 2^-50; the allowance, the sum of the three, raised by 2^-50
//    and 2^-62 more;
//  - a residual: |a| times the allowance, 2^-61 of M = |x| + |o| + 2|a| for
//    the extended roundings and 2^-52 of M for the double ones (2^-51 M
//    allowed), and 2^-1000; its rounding to double, 2^-50 of it;
//  - the estimates' quadratic in the offset (for whole rows and points):
//    (n + 8) 2^-52 of M in double precision, (4n + 64) 2^-53 allowed;
//  - the mean of the estimates: n^2 2^-52 for n double additions, 2^-45
//    allowed for n <= 32.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "frame/platform.h"
#include "sinefit/pass/core.h"
#include "sinefit/pass/followed_lanes.h"
#include "sinefit/pass/followed_sums.h"
#include "sinefit/pass/offset_lattice.h"
#include "sinefit/pass/offset_window.h"
#include "sinefit/pass/phase_turner.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

// The sines of one phase by the angle-addition identity, each an estimate
// within a stated allowance of the sine a grid point computes.
class SineEstimates {
public:
    // With more valid samples than its own tables hold, the tables of
    // `many` (the followed sums), or none.
    SineEstimates(const Stretch& stretch, const SampleSums& samples, const ModelSines& model, FollowedTables* many) {
        if (!model.usable || !samples.finite || samples.count < 1) return;
        EstimateTables tables;
        if (samples.count <= kMost) {
            // The start sines as the model sines formed them for the call, or formed here.
            tables = {.startSine = own_.startSine,
                      .startCosine = own_.startCosine,
                      .sampleValues = own_.sampleValues,
                      .estimates = own_.estimates};
            fill_start_tables(stretch, samples.count, starts_of(stretch, samples.count), tables);
        } else if (many) {
            tables = many->tables(stretch, samples.count);
        }
        if (tables.count != samples.count) return;
        startSine_ = tables.startSine;
        startCosine_ = tables.startCosine;
        sampleValues_ = tables.sampleValues;
        estimates_ = tables.estimates;
        samples_ = tables.samples;
        floatEstimates_ = tables.floatEstimates;
        largestSample_ = tables.largestSample;
        count_ = tables.count;
        sineError_ = static_cast<double>(model.sineError);
        squares_ = static_cast<double>(samples.squares);
        sum_ = static_cast<double>(samples.sum);
        active_ = true;
    }
    // The tables point into the object itself.
    SineEstimates(const SineEstimates&) = delete;
    SineEstimates& operator=(const SineEstimates&) = delete;

    bool active() const { return active_; }

    // Forms the intervals of the phase whose cosine and sine `turn` gives,
    // for the few samples of its own tables.
    void form(const PhaseTurn& turn) {
        allowance_ = allowance_of(turn);
        double sines = 0;
        for (std::int32_t k = 0; k < count_; ++k) {
            const double e = startSine_[k] * turn.cosine + startCosine_[k] * turn.sine;
            estimates_[k] = e;
            sines += e;
        }
        sines_ = sines;
        set_mean();
    }

    // With many samples: forms the phases whose turns are turns[0 ..
    // count - 1] at once (their estimates as floats side by side, in lanes
    // where `avx512`, and the sums of sum_estimates); use(i) then makes the
    // i-th the phase of the other members.
    void form_together(const PhaseTurn* turns, int count, bool avx512) {
        double c[FollowedPoints::kPhases], s[FollowedPoints::kPhases];
        for (int i = 0; i < count; ++i) c[i] = turns[i].cosine, s[i] = turns[i].sine;
        EstimateSums sums[FollowedPoints::kPhases];
        form_estimates(startSine_, startCosine_, samples_, count_, c, s, count, floatEstimates_, sums, avx512);
        for (int i = 0; i < count; ++i) formed_[i] = {turns[i], allowance_of(turns[i]), sums[i]};
    }
    void use(int i) {
        turn_ = formed_[i].turn;
        allowance_ = formed_[i].allowance;
        sines_ = formed_[i].sums.sines;
        sampleSines_ = formed_[i].sums.sampleSines;
        sineSquares_ = formed_[i].sums.sineSquares;
        set_mean();
    }

    // How far the computed sines of the phase of `turn` may lie from their
    // estimates.
    ext allowance_of(const PhaseTurn& turn) const {
        return wide(raised(sineError_ + raised<40>(turn.error) + 0x1p-50)) + 0x1p-62L;
    }
    // The mean of the estimates lies within the allowance of the mean of the
    // computed sines, and within mean_rounding of its exact value.
    void set_mean() {
        meanSine_ = sines_ / count_;
        meanSpread_ = raised(static_cast<double>(allowance_)) + mean_rounding(count_);
    }

    // Forms the sums of the estimates that row() needs, once form() has.
    void sum_estimates() {
        if (many_samples()) return;  // formed by form()
        double sampleSines = 0, sineSquares = 0;
        for (std::int32_t k = 0; k < count_; ++k) {
            sampleSines += sampleValues_[k] * estimates_[k];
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
        const ext slack = residual_slack(samples, o, a) + raised<40>(a * square_root(n) * allowance);
        const ext root = exact_root_to_beat(root_to_beat(bestError, samples.count), slack);
        const ext cross = samples.magnitudes + a * n;
        const ext magnitudes =
            samples.squares + 2 * (o + a) * samples.magnitudes + n * (o + a) * (o + a) + cross * cross / n;
        const ext least = raised(root * root) + (4 * n + 64) * 0x1p-53L * magnitudes;
        return raised(static_cast<double>(least));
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
        return {vertex, raised(std::sqrt(gap / r.n)) + 0x1p-50 * std::fabs(vertex) + 0x1p-1000};
    }

    // A lower bound on the float sum of the grid point (amplitude, offset),
    // for the few samples of the near sines' own tables: the sum formed as
    // the grid point forms it, step by step, with each residual rounded to
    // double replaced by a magnitude it surely reaches (add_least_square).
    // Squaring in double, the extended addition and the rounding to float
    // are all monotone, so every partial sum, and the computed sum, is at
    // least this one's.  Left once it reaches `stopAt` (passes it, with
    // `equalMayWin`): it can only rise.
    float least_sum(float amplitude, float offset, float stopAt, TieRule tie) const {
        // Many samples: the running sum in float arithmetic (followed_sums.h).
        if (many_samples())
            return tie.equalMayWin ? least_sum_until<true, true>(amplitude, offset, stopAt)
                                   : least_sum_until<false, true>(amplitude, offset, stopAt);
        return tie.equalMayWin ? least_sum_until<true, false>(amplitude, offset, stopAt)
                               : least_sum_until<false, false>(amplitude, offset, stopAt);
    }

    // With many samples, in AVX-512 lanes: the point (amplitude, offset) of
    // the i-th phase formed together into `lanes`, whose least sums
    // precise_out then gives as least_sum forms them (precise_points_out).
    void add_precise(PrecisePoints& lanes, int i, float amplitude, float offset, float stopAt, bool equalMayWin) const {
        const double a = amplitude, o = offset;
        lanes.add(formed_[i].turn.cosine, formed_[i].turn.sine, a, o, least_reach(a, o, formed_[i].allowance), stopAt,
                  equalMayWin);
    }
    std::uint32_t precise_out(const PrecisePoints& lanes) const {
        return precise_points_out(lanes, startSine_, startCosine_, sampleValues_, count_);
    }

    // More samples than its own tables hold: the followed sums' tables, with
    // the samples and the phase's estimates as floats for their lanes.
    bool many_samples() const { return count_ > kMost; }
    const float* samples() const { return samples_; }
    const float* float_estimates() const { return floatEstimates_; }
    double largest_sample() const { return largestSample_; }
    std::int32_t count() const { return count_; }

    // The square of one step of least_sum.  The extended residual r the
    // grid point computes lies within `reach` of the residual x - o - a e
    // formed here in double precision from the estimate e: |a| times the
    // allowance for the sine, 2^-61 of M = |x| + |o| + 2|a| for the extended
    // roundings and 2^-52 of M for the double ones here (2^-51 M allowed for
    // both, and 2^-1000 more).  So |r| is at least |x - o - a e| - reach
    // when that is positive, and r rounded to double at least that times
    // 1 - 2^-50 (which also covers the rounding of the difference, and the
    // absolute 2^-1000 the subnormal range).
    static double least_square(double centred, double a, double estimate, double reach) {
        const double apart = std::fabs(centred - a * estimate) - reach;
        const double least = apart > 0 ? lowered(apart) : 0.0;
        return least * least;
    }

private:
    // One step of least_sum: as the grid point adds its square, or in float
    // arithmetic from the float at most the square (followed_sums.h).
    template <bool InFloats>
    static float add_least_square(float error, double centred, double a, double estimate, double reach) {
        const double square = least_square(centred, a, estimate, reach);
        if constexpr (InFloats) return error + float_at_most(square);
        return to_float(wide(error) + wide(square));
    }

    // The reach of least_square for the point (a, o) of the phase whose
    // estimates lie within `allowance` of its sines.
    double least_reach(double a, double o, ext allowance) const {
        return raised(std::fabs(a) * static_cast<double>(allowance)) +
               0x1p-51 * (largestSample_ + std::fabs(o) + 2 * std::fabs(a)) + 0x1p-1000;
    }

    template <bool EqualMayWin, bool InFloats>
    float least_sum_until(float amplitude, float offset, float stopAt) const {
        const double a = amplitude, o = offset;
        const double reach = least_reach(a, o, allowance_);
        const auto left = [stopAt](float error) { return TieRule{EqualMayWin}.cannot_win(error, stopAt); };
        // Many samples: the estimate formed again, as form_estimates forms it.
        const auto estimate = [&](std::int32_t k) {
            return InFloats ? startSine_[k] * turn_.cosine + startCosine_[k] * turn_.sine : estimates_[k];
        };
        const auto add = [&](float error, std::int32_t k) {
            return add_least_square<InFloats>(error, sampleValues_[k] - o, a, estimate(k), reach);
        };
        float error = 0.0f;
        std::int32_t k = 0;
        // Four steps at a time, and the test to leave after each four.
        for (; k + 4 <= count_; k += 4) {
            for (std::int32_t step = 0; step < 4; ++step) error = add(error, k + step);
            if (left(error)) return error;
            if ((k & (kPollSamples - 1)) == 0) poll_cancel();
        }
        for (; k < count_; ++k) error = add(error, k);
        return error;
    }

    static constexpr std::int32_t kMost = FollowedTables::kFew;
    struct {
        double startSine[kMost], startCosine[kMost], sampleValues[kMost], estimates[kMost];
    } own_;
    double *startSine_ = nullptr, *startCosine_ = nullptr, *sampleValues_ = nullptr, *estimates_ = nullptr;
    float *samples_ = nullptr, *floatEstimates_ = nullptr;
    // The phases formed together, and the one in use.
    struct Formed {
        PhaseTurn turn;
        ext allowance;
        EstimateSums sums;
    };
    Formed formed_[FollowedPoints::kPhases];
    PhaseTurn turn_;
    double largestSample_ = 0;
    ext allowance_ = 0;
    double sines_ = 0, sampleSines_ = 0, sineSquares_ = 0;
    double squares_ = 0, sum_ = 0;
    std::int32_t count_ = 0;
    double sineError_ = 0, meanSine_ = 0, meanSpread_ = 0;
    bool active_ = false;
};

class NearSines {
public:
    NearSines(const Stretch& stretch, const Grid& grid, const SampleSums& samples, const ModelSines& model,
              const ScanSurvey& amplitudes, const ScanSurvey& offsets, const AmplitudeTable& amplitudeTable,
              const OffsetLattice& lattice, OffsetWindow& window, FollowedTables* many, bool enabled, bool avx512)
        : samples_(samples),
          estimates_(stretch, samples, model, many),
          amplitudeTable_(amplitudeTable),
          lattice_(lattice),
          window_(window),
          windowed_(window.active()),
          largestAmplitude_(amplitudes.largestMagnitude),
          largestOffset_(offsets.largestMagnitude),
          places_(many ? many->places() : nullptr) {
        std::tie(offsetLow_, offsetHigh_) =
            std::minmax(static_cast<double>(offsets.first), static_cast<double>(offsets.last));
        active_ = enabled && estimates_.active() && amplitudeTable.filled() && (windowed_ || !grid.fitOffset);
        if (active_ && estimates_.many_samples()) {
            active_ = places_ != nullptr;
            avx512_ = avx512 && platform::avx512_usable();
            mostFollowed_ = FollowedTables::most_points_per_phase(avx512_);
        }
    }

    bool active() const { return active_; }

    // Whether no grid point of phase number j, whose turn `turnOf()` gives,
    // can change the best point: each row that `rowOut(m)` leaves, and in it
    // each offset that the window and the estimates' quadratic leave, must
    // have a least float sum that cannot win by the tie rule `tieAt(m, k)`
    // gives.  With many samples, where it does not, it keeps which points
    // it ruled out (point_ruled_out).
    template <class TurnOf, class RowOut, class TieAt>
    bool rules_out(std::int64_t j, TurnOf&& turnOf, float bestError, RowOut&& rowOut, TieAt&& tieAt) {
        if (!active_) return false;
        if (estimates_.many_samples()) {
            // Followed with others before it was visited, or now alone.
            if (const Verdict* v = verdict(j)) return v->complete && v->survivors == 0;
            const PhaseTurn turn = turnOf();
            follow_phases(
                1, [&](int) { return std::pair(j, turn); }, bestError,
                [&](std::int64_t, std::int64_t m) { return rowOut(m); },
                [&](std::int64_t, std::int64_t m, std::int64_t k) { return tieAt(m, k); });
            const Verdict* v = verdict(j);
            return v && v->complete && v->survivors == 0;
        }
        if (!rests_.awake()) return false;
        estimates_.form(turnOf());
        aim(bestError);
        if (windowed_) window_.aim(bestError);
        if (windowed_ && !window_.usable()) return false;
        const bool out = rows_out(bestError, rowOut, tieAt);
        rests_.record(out);
        return out;
    }

    // Whether point (m, k) of phase number j is ruled out by its least sum
    // or by the estimates' bounds, as the last rules_out found them for
    // that phase; asked in scan order of the phase's rows and offsets.
    bool point_ruled_out(std::int64_t j, std::int64_t m, std::int64_t k) {
        Verdict* const v = verdict(j);
        if (!v || !v->decided(m, k)) return false;
        const Place* const survivors = places_ + v->first;
        while (v->next < v->survivors && before(survivors[v->next], m, k)) ++v->next;
        return !(v->next < v->survivors && survivors[v->next].amplitude == m && survivors[v->next].offset == k);
    }

    // Whether phases are best followed a few at once (follow_phases): with
    // many samples in AVX-512 lanes, where a phase of a few points would
    // leave each lane waiting on its own chain of additions.
    // Phases of many points fill the lanes alone, and are best followed
    // against the best sum of the phase before: a phase is followed with
    // others once the last one followed had few points.
    bool follows_together() const {
        return active_ && estimates_.many_samples() && avx512_ && lastPoints_ <= FollowedPoints::kLanes;
    }
    static constexpr int kTogether = FollowedTables::kTogether;

    // Follows phases 0 .. count - 1 of `phaseAt(i)` (their numbers and
    // turns, in the order they are to be visited) at once, against
    // `bestError`, each row of each left to `rowOut(j, m)` and each point's
    // tie rule to `tieAt(j, m, k)`; rules_out and point_ruled_out then give
    // their verdicts.  A verdict formed against a best sum holds for any
    // lower one: the best sum only falls while a pass goes on, and an equal
    // sum that could not win then cannot win later either.
    template <class PhaseAt, class RowOut, class TieAt>
    void follow_phases(int count, PhaseAt&& phaseAt, float bestError, RowOut&& rowOut, TieAt&& tieAt) {
        verdicts_ = 0;
        survivors_ = 0;
        batch_.clear();
        std::int64_t numbers[kTogether];
        PhaseTurn turns[kTogether];
        int formed = 0;
        for (int i = 0; i < count && formed < kTogether; ++i) {
            if (!rests_.awake()) continue;
            std::tie(numbers[formed], turns[formed]) = phaseAt(i);
            ++formed;
        }
        if (formed == 0) return;
        estimates_.form_together(turns, formed, avx512_);
        batch_.estimates = estimates_.float_estimates();
        for (int i = 0; i < formed; ++i) {
            const std::int64_t j = numbers[i];
            Verdict& v = verdicts_list_[i];
            v = Verdict{j};
            verdicts_ = i + 1;
            estimates_.use(i);
            aim(bestError);
            if (windowed_) window_.aim(bestError);
            if (windowed_ && !window_.usable()) continue;
            preciseLeft_[i] = FollowedTables::kMostPrecisePerPhase;
            v.complete = collect_rows(
                v, bestError, [&](std::int64_t m) { return rowOut(j, m); },
                [&](std::int64_t m, std::int64_t k) { return tieAt(j, m, k); });
        }
        flush();
        // Each verdict's points that came through, in places_ in order.
        std::int64_t first = 0;
        for (int i = 0; i < verdicts_; ++i) {
            Verdict& v = verdicts_list_[i];
            v.first = first;
            first += v.survivors;
            // Helped: the phase passed over, or most of its followed points.
            rests_.record(v.complete && v.survivors == 0 ? true : 2 * v.survivors < v.points);
            lastPoints_ = v.points;
        }
    }

private:
    static constexpr std::size_t kNarrowedFrom = 8;

    struct Point {
        std::int64_t m, k;
        float amplitude, offset;
    };

    // The sum to beat, formed again when the best sum changes or the
    // intervals outgrow the width it was formed for (twice the width of the
    // phase it was formed at).
    void aim(float bestError) {
        if (bestError == beatFor_ && !(estimates_.allowance() > beatAllowance_)) return;
        beatFor_ = bestError;
        beatAllowance_ = 2 * estimates_.allowance();
        sumToBeat_ = SineEstimates::sum_to_beat(samples_, bestError, largestAmplitude_, largestOffset_, beatAllowance_);
    }

    template <class TieAt>
    bool reaches(const Point& p, float bestError, TieAt&& tieAt) {
        const TieRule tie = tieAt(p.m, p.k);
        return tie.cannot_win(estimates_.least_sum(p.amplitude, p.offset, bestError, tie), bestError);
    }

    using Place = FollowedTables::Place;
    static bool before(const Place& p, std::int64_t m, std::int64_t k) {
        return p.amplitude != m ? p.amplitude < m : p.offset < k;
    }

    // What the followed sums found for one phase: whether every point was
    // followed (else those after `last` stay undecided), how many came
    // through (from places_[first] on), and the next one asked.
    struct Verdict {
        std::int64_t phase = -1;
        bool complete = false;
        Place last{-1, -1};
        std::int64_t points = 0, first = 0, survivors = 0, next = 0;
        bool decided(std::int64_t m, std::int64_t k) const {
            return complete || m < last.amplitude || (m == last.amplitude && k <= last.offset);
        }
    };

    Verdict* verdict(std::int64_t j) {
        for (int i = 0; i < verdicts_; ++i)
            if (verdicts_list_[i].phase == j) return &verdicts_list_[i];
        return nullptr;
    }

    // A phase's rows into the batch, which is followed whenever it fills;
    // false once the phase is left to its sines (its later points then stay
    // undecided).
    template <class RowOut, class TieAt>
    bool collect_rows(Verdict& v, float bestError, RowOut&& rowOut, TieAt&& tieAt) {
        for (std::int64_t m = 0; m < amplitudeTable_.size(); ++m) {
            if (rowOut(m)) continue;
            const float amplitude = amplitudeTable_[m];
            const SineEstimates::Row row = estimates_.row(amplitude);
            if (SineEstimates::row_out(row, offsetLow_, offsetHigh_, sumToBeat_)) continue;
            std::size_t first = 0, last = 1;
            if (windowed_) {
                std::tie(first, last) = window_.window(amplitude, estimates_.meanSine(), estimates_.meanSpread());
                if (last - first > kNarrowedFrom) {
                    const auto [vertex, half] = SineEstimates::row_reach(row, sumToBeat_);
                    const auto [low, high] = lattice_.within(vertex - half, vertex + half);
                    first = std::max(first, low);
                    last = std::min(last, high);
                }
            }
            for (std::size_t k = first; k < last; ++k) {
                const float offset = offset_at(k);
                if (SineEstimates::point_out(row, offset, sumToBeat_)) continue;
                const float reach = lane_reach(amplitude, offset, static_cast<double>(estimates_.allowance()),
                                               estimates_.largest_sample());
                if (!(reach >= 0) || v.points == mostFollowed_) return false;
                if (batch_.full() && !flush()) return false;
                const Place place{static_cast<std::int32_t>(m), static_cast<std::int32_t>(k)};
                batchPlaces_[batch_.count] = place;
                batch_.add(verdicts_ - 1, amplitude, offset, reach, bestError,
                           tieAt(m, static_cast<std::int64_t>(k)).equalMayWin);
                v.last = place;
                ++v.points;
            }
        }
        return true;
    }

    // Follows the batch; the points that came through go to their verdicts.
    // False where the phase is to be left to its sines: in scalar code, a
    // point that came through (its others would cost about as much as their
    // exact sums).
    bool flush() {
        if (batch_.count == 0) return true;
        const std::uint64_t out = follow_points(batch_, estimates_.samples(), estimates_.count(), avx512_);
        const std::uint64_t precise = avx512_ ? precise_verdicts(out) : 0;
        bool through = false;
        for (int p = 0; p < batch_.count; ++p) {
            const int slot = batch_.phase[p];
            if ((out >> p) & 1) continue;
            if (avx512_ ? precisely_out_as_found(slot, p, precise) : precisely_out(slot, p)) continue;
            places_[survivors_++] = batchPlaces_[p];
            ++verdicts_list_[slot].survivors;
            through = true;
        }
        batch_.clear();
        estimates_.use(verdicts_ - 1);
        return avx512_ || !through;
    }

    // The float lanes lose a few float roundings of |x| a step, far more
    // than the residual where the sine fits closely: a point that came
    // through is followed again in double precision while the cost rule
    // allows (kMostPrecisePerPhase, and none after one that comes through
    // this too).
    // In AVX-512 lanes: the verdicts of precisely_out formed beforehand for
    // every point it could ask within its phase's allowance (bit p), and
    // then taken in its order, so that the points followed again and their
    // verdicts are its own.
    std::uint64_t precise_verdicts(std::uint64_t out) const {
        std::int64_t left[kTogether];
        std::copy(preciseLeft_, preciseLeft_ + kTogether, left);
        std::uint64_t verdicts = 0;
        PrecisePoints lanes;
        int at[PrecisePoints::kLanes];
        const auto follow = [&] {
            const std::uint32_t found = estimates_.precise_out(lanes);
            for (int j = 0; j < lanes.count; ++j)
                if ((found >> j) & 1) verdicts |= std::uint64_t{1} << at[j];
            lanes.clear();
        };
        for (int p = 0; p < batch_.count; ++p) {
            const int slot = batch_.phase[p];
            if (((out >> p) & 1) || left[slot] <= 0) continue;
            --left[slot];
            at[lanes.count] = p;
            estimates_.add_precise(lanes, slot, batch_.amplitude[p], batch_.offset[p], batch_.stopAt[p],
                                   (batch_.equalMayWin >> p) & 1);
            if (lanes.count == PrecisePoints::kLanes) follow();
        }
        if (lanes.count > 0) follow();
        return verdicts;
    }
    bool precisely_out_as_found(int slot, int p, std::uint64_t verdicts) {
        if (preciseLeft_[slot] <= 0) return false;
        --preciseLeft_[slot];
        if ((verdicts >> p) & 1) return true;
        preciseLeft_[slot] = 0;
        return false;
    }

    bool precisely_out(int slot, int p) {
        if (preciseLeft_[slot] <= 0) return false;
        --preciseLeft_[slot];
        estimates_.use(slot);
        const TieRule tie{((batch_.equalMayWin >> p) & 1) != 0};
        const float stop = batch_.stopAt[p];
        if (tie.cannot_win(estimates_.least_sum(batch_.amplitude[p], batch_.offset[p], stop, tie), stop)) return true;
        // A point that comes through both leaves the phase to its sines: a
        // second look at the others costs more than their exact sums.
        preciseLeft_[slot] = 0;
        return false;
    }

    // Each point the windows leave must reach the best sum.  With more than
    // one row, the estimates' quadratic first rules out whole rows and
    // single points.  With one, its first point is kept aside: where it is
    // the only one, its least sum alone decides; from a second one on, the
    // quadratic comes in.
    template <class RowOut, class TieAt>
    bool rows_out(float bestError, RowOut&& rowOut, TieAt&& tieAt) {
        Point aside{};
        bool setAside = false, quadratic = amplitudeTable_.size() > 1;
        if (quadratic) estimates_.sum_estimates();
        for (std::int64_t m = 0; m < amplitudeTable_.size(); ++m) {
            if (rowOut(m)) continue;
            const float amplitude = amplitudeTable_[m];
            SineEstimates::Row row{};
            if (quadratic) {
                row = estimates_.row(amplitude);
                if (SineEstimates::row_out(row, offsetLow_, offsetHigh_, sumToBeat_)) continue;
            }
            // The row's offsets: the two-parameter search's one, or the row's
            // window widened for the estimates' mean.
            std::size_t first = 0, last = 1;
            if (windowed_)
                std::tie(first, last) = window_.window(amplitude, estimates_.meanSine(), estimates_.meanSpread());
            if (first == last) continue;
            if (!quadratic) {
                if (!setAside && last - first == 1) {
                    aside = {m, static_cast<std::int64_t>(first), amplitude, offset_at(first)};
                    setAside = true;
                    continue;
                }
                quadratic = true;
                estimates_.sum_estimates();
                if (setAside) {
                    setAside = false;
                    if (!point_out(aside, bestError, tieAt)) return false;
                }
                row = estimates_.row(amplitude);
                if (SineEstimates::row_out(row, offsetLow_, offsetHigh_, sumToBeat_)) continue;
            }
            if (!row_points_out(m, amplitude, row, first, last, bestError, tieAt)) return false;
        }
        return !setAside || reaches(aside, bestError, tieAt);
    }

    template <class TieAt>
    bool point_out(const Point& p, float bestError, TieAt&& tieAt) {
        return SineEstimates::point_out(estimates_.row(p.amplitude), p.offset, sumToBeat_) ||
               reaches(p, bestError, tieAt);
    }

    // The offsets [first, last) of row m; a wide window is first narrowed to
    // where the row's quadratic may lie below the sum to beat.
    template <class TieAt>
    bool row_points_out(std::int64_t m, float amplitude, const SineEstimates::Row& row, std::size_t first,
                        std::size_t last, float bestError, TieAt&& tieAt) {
        if (windowed_ && last - first > kNarrowedFrom) {
            const auto [vertex, half] = SineEstimates::row_reach(row, sumToBeat_);
            const auto [low, high] = lattice_.within(vertex - half, vertex + half);
            first = std::max(first, low);
            last = std::min(last, high);
        }
        for (std::size_t k = first; k < last; ++k) {
            const Point p{m, static_cast<std::int64_t>(k), amplitude, offset_at(k)};
            if (!SineEstimates::point_out(row, p.offset, sumToBeat_) && !reaches(p, bestError, tieAt)) return false;
        }
        return true;
    }

    float offset_at(std::size_t k) const { return windowed_ ? lattice_.offset(k) : 0.0f; }

    const SampleSums& samples_;
    SineEstimates estimates_;
    const AmplitudeTable& amplitudeTable_;
    const OffsetLattice& lattice_;
    OffsetWindow& window_;
    bool windowed_, active_ = false;
    ext largestAmplitude_, largestOffset_;
    double offsetLow_ = 0, offsetHigh_ = 0;
    Rests rests_;
    // The followed sums: the lanes, the phase last followed, its points
    // that came through (in scan order) and how far it was followed.
    FollowedTables::Place* places_;
    bool avx512_ = false;
    std::int64_t mostFollowed_ = 0, survivors_ = 0;
    FollowedPoints batch_;
    Place batchPlaces_[FollowedPoints::kMost];
    Verdict verdicts_list_[kTogether];
    int verdicts_ = 0;
    std::int64_t lastPoints_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t preciseLeft_[kTogether] = {};
    float beatFor_ = std::numeric_limits<float>::quiet_NaN();
    ext beatAllowance_ = 0;
    double sumToBeat_ = 0;
};

}  // namespace tavix::sinefit::pass
