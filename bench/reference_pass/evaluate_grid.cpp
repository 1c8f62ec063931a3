// The evaluation of a pass as the library had it before its bounds were
// split into files of their own and its work done once per call, kept
// here only so that bench_sinefit can time it beside today's in the same
// run.  Not built into the library.
// The evaluation of one pass that both fits use.  It applies the
// improvement rule to exactly the sums a direct evaluation forms and gives
// the same result, but skips most of the work:
//
//  - the sines of a phase depend only on the phase and the sample, so each
//    phase's sines are computed once per pass, not once per amplitude and
//    offset: the phase scan runs outermost, and one phase's sines are kept
//    in a scratch table while the amplitudes and offsets are scanned;
//  - for one amplitude and phase the exact sum of squared residuals is a
//    quadratic in the offset whose coefficients the phase's sines give; a
//    proven lower bound on the float-rounded sum then rules out, without
//    touching the samples, every grid point that cannot beat the best sum
//    (a whole row of offsets at once when even its minimum cannot);
//  - a sum that can no longer beat the best sum is abandoned: its terms are
//    not negative and rounding is monotone, so it can only end at or above
//    where it is;
//  - before any of its sines is formed, a whole phase is ruled out by a bound
//    that the angle-addition identity gives from one sine and one cosine per
//    sample for the whole pass (PhaseSkip), and the phases it leaves are
//    visited nearest to the bound's minimum first, so that the best sum
//    falls early (in scan order for a while where that rules none out);
//  - where the samples say little about the phase (one or two valid
//    samples, samples all equal, offsets far from the samples), so that
//    every phase of the pass comes near the best sum, a phase is ruled out
//    from its own cosine and sine over the pass's box of amplitudes and
//    offsets (PhaseBox), the offsets of a row are narrowed to a window
//    around the quadratic's vertex (OffsetWindow), and a phase whose sines'
//    mean puts no offset into any row's window is passed over whole;
//  - where such samples are few, and even the float rounding tells the
//    phases apart (samples all equal on a whole cycle make every phase's
//    exact sums equal), a phase is passed over when the sums its grid points
//    can least have, followed through every float rounding with each sine
//    known to within an interval from the angle-addition identity
//    (NearSines), all reach the best sum.
//
// The sums and tables a pass works from are in pass_terms.h, its bounds in
// pass_bounds.h.
//
// Visiting the phases first changes the order in which grid points are
// seen, not the result: while no sum can be NaN, the result of a pass is the
// first grid point in scan order with the least sum, and a point scanned
// before the best one found so far still wins on an equal sum.  Where a sum
// can be NaN (a non-finite amplitude or offset, an angle whose sine is NaN,
// or a NaN best sum) the pass runs in scan order instead, with every phase's
// sines in the table when they fit the budget.  Two passes need no sum at
// all: without a valid sample every sum is 0.0, and with a valid NaN sample
// (or a stretch of one sample, whose angle is NaN) every sum is NaN.
// Without the scratch table the sines are computed where they are needed;
// the results are the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "pass_bounds.h"
#include "pass_terms.h"
#include "reference_pass/reference_pass.h"
#include "reference_pass/stepped_scan.h"
#include "sinefit/sine_fit.h"

namespace tavix::sinefit::reference {
namespace {

using namespace pass;

// The squared-error sum of one grid point, as the direct evaluation forms it,
// left as soon as it can no longer beat `abandonAt`: once it reaches it, or,
// with `equalMayWin`, once it exceeds it.  Never left when that is NaN.
template <class SineOf>
float squared_error_until(const Stretch& stretch, float amplitude, float offset, float abandonAt, bool equalMayWin,
                          SineOf&& sineOf) {
    float error = 0.0f;
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        error = add_squared_residual(error, stretch.samples[i], amplitude, sineOf(i, k++), offset);
        if (equalMayWin ? error > abandonAt : error >= abandonAt) break;
    }
    return error;
}

// A grid point's place in scan order: its amplitude, phase and offset
// numbers, compared in that order.
struct ScanPlace {
    std::int64_t amplitude, phase, offset;
};

bool before(const ScanPlace& a, const ScanPlace& b) {
    if (a.amplitude != b.amplitude) return a.amplitude < b.amplitude;
    if (a.phase != b.phase) return a.phase < b.phase;
    return a.offset < b.offset;
}

// Grid points of one row (one amplitude and phase) whose sums are formed
// side by side: the offsets, their places in scan order, and whether an
// equal sum could still win for each when the group was formed.
struct SumGroup {
    static constexpr int kLanes = 8;
    float offsets[kLanes];
    ScanPlace places[kLanes];
    bool equalMayWin[kLanes];
    float errors[kLanes];
    int count = 0;
    void add(float offset, const ScanPlace& place, bool mayTie) {
        offsets[count] = offset;
        places[count] = place;
        equalMayWin[count] = mayTie;
        ++count;
    }
};

// The squared-error sums of a group, each formed exactly as
// squared_error_until forms it (the same additions in the same order), but
// `Lanes` at a time side by side, so that the roundings of one sum need not
// wait for another's.  The sums are left once every one of them can no
// longer beat `abandonAt` (checked every few samples): a sum left early is
// then at least `abandonAt`, more than it when an equal sum could have won,
// and since the best sum can only fall while the group is taken in order, it
// cannot win.  Lanes beyond the group's count repeat its first offset.
template <int Lanes, class SineOf>
void sum_lanes(const Stretch& stretch, float amplitude, SumGroup& group, float abandonAt, SineOf&& sineOf) {
    constexpr std::int32_t kSamplesBetweenChecks = 16;
    float offsets[Lanes], errors[Lanes];
    for (int lane = 0; lane < Lanes; ++lane) {
        offsets[lane] = group.offsets[lane < group.count ? lane : 0];
        errors[lane] = 0.0f;
    }
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext s = sineOf(i, k++);
        const float x = stretch.samples[i];
        for (int lane = 0; lane < Lanes; ++lane)
            errors[lane] = add_squared_residual(errors[lane], x, amplitude, s, offsets[lane]);
        if (k % kSamplesBetweenChecks == 0) {
            bool allLeft = true;
            for (int lane = 0; lane < group.count; ++lane)
                allLeft = allLeft && (group.equalMayWin[lane] ? errors[lane] > abandonAt : errors[lane] >= abandonAt);
            if (allLeft) break;
        }
    }
    for (int lane = 0; lane < group.count; ++lane) group.errors[lane] = errors[lane];
}

template <class SineOf>
void squared_errors_side_by_side(const Stretch& stretch, float amplitude, SumGroup& group, float abandonAt,
                                 SineOf&& sineOf) {
    if (group.count == 1)
        group.errors[0] =
            squared_error_until(stretch, amplitude, group.offsets[0], abandonAt, group.equalMayWin[0], sineOf);
    else if (group.count <= 4)
        sum_lanes<4>(stretch, amplitude, group, abandonAt, sineOf);
    else
        sum_lanes<SumGroup::kLanes>(stretch, amplitude, group, abandonAt, sineOf);
}

// The sine of valid sample number k (index i) at `phase`: stored, or formed.
auto sine_source(const Stretch& stretch, const ext* stored, float phase) {
    return [&stretch, stored, phase](std::int64_t i, std::int32_t k) {
        return stored ? stored[k] : sine(sample_angle(stretch, i, phase));
    };
}

// Without a valid sample every squared-error sum is exactly 0.0: the first
// grid point wins if 0.0 beats the best sum, and no later one can.
bool evaluate_without_samples(const Grid& grid, Best& best, const ScanSurvey& phases, const ScanSurvey& offsets) {
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0) return false;
    if (!improves(0.0f, best)) return false;
    best = {amplitudes.first, phases.first, offsets.first, 0.0f};
    return true;
}

// A NaN sum always becomes the best, whatever came before it, so a pass
// whose last grid point has a NaN sum ends at that point, with its own sum.
// Whether it does (false also for a pass without grid points).
bool last_point_wins(const Stretch& stretch, const Grid& grid, Best& best, const ScanSurvey& phases,
                     const ScanSurvey& offsets) {
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0) return false;
    const float amplitude = amplitudes.last, phase = phases.last, offset = offsets.last;
    const float error = squared_error_until(stretch, amplitude, offset, std::numeric_limits<float>::quiet_NaN(), false,
                                            sine_source(stretch, nullptr, phase));
    if (!std::isnan(error)) return false;
    best = {amplitude, phase, offset, error};
    return true;
}

// Since a NaN sum becomes the best whatever came before it, a pass that has
// one ends as the points after its last NaN sum, taken in order from it,
// leave it.  The last points of the pass (the last amplitude's last phases,
// whose values the phase scan gives cheaply) are searched for it from the
// end, kTailPoints at the most; whether one was found and the pass so
// taken.
bool tail_after_last_nan(const Stretch& stretch, const Grid& grid, Best& best, const ScanSurvey& phases,
                         const ScanSurvey& offsets) {
    constexpr std::int64_t kTailPoints = 1024;  // two tables of 4 KiB on the stack
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0 || offsets.count > kTailPoints) return false;
    const float amplitude = amplitudes.last;
    float offsetValues[kTailPoints], tail[kTailPoints];
    std::int64_t offsetCount = 0;
    scan_offsets(grid, [&](float offset) { offsetValues[offsetCount++] = offset; });
    // The last phases, in a ring.
    const std::int64_t tailPhases = std::min<std::int64_t>(phases.count, kTailPoints / offsetCount);
    std::int64_t seen = 0;
    stepped_scan_as_before(grid.phase.low, grid.phase.high, grid.phase.step,
                           [&](float phase) { tail[seen++ % tailPhases] = phase; });
    const auto phase_at = [&](std::int64_t t) { return tail[(seen - tailPhases + t) % tailPhases]; };
    const auto sum_at = [&](std::int64_t t, std::int64_t k) {
        return squared_error_until(stretch, amplitude, offsetValues[k], std::numeric_limits<float>::quiet_NaN(), false,
                                   sine_source(stretch, nullptr, phase_at(t)));
    };
    // The last NaN sum, from the end.
    for (std::int64_t t = tailPhases - 1; t >= 0; --t) {
        for (std::int64_t k = offsetCount - 1; k >= 0; --k) {
            const float error = sum_at(t, k);
            if (!std::isnan(error)) continue;
            best = {amplitude, phase_at(t), offsetValues[k], error};
            // The points after it, in scan order.
            for (std::int64_t u = t; u < tailPhases; ++u)
                for (std::int64_t q = u == t ? k + 1 : 0; q < offsetCount; ++q) {
                    const float later = sum_at(u, q);
                    if (improves(later, best)) best = {amplitude, phase_at(u), offsetValues[q], later};
                }
            return true;
        }
    }
    return false;
}

// The pass in scan order: amplitude, then phase, then offset.  It applies
// the improvement rule to every sum as it comes, so it holds also where a
// sum can be NaN (a NaN sum always becomes the best, and a NaN best sum is
// beaten by every sum); bounds are used only while no sum can be NaN.  Its
// last points are summed first: where one has a NaN sum (an infinite
// amplitude against an infinite offset, say), nothing before it matters.
bool evaluate_in_scan_order(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                            const ScanSurvey& phases, const ScanSurvey& offsets, std::size_t tableBytes) {
    if (tail_after_last_nan(stretch, grid, best, phases, offsets)) return true;
    PhaseTable table(stretch, phases.count, samples.count, tableBytes);
    bool improved = false;
    stepped_scan_as_before(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step, [&](float amplitude) {
        std::int64_t phaseNumber = 0;
        stepped_scan_as_before(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
            const std::int64_t j = phaseNumber++;
            const PhaseTerms& terms = table.terms(stretch, j, phase);
            const auto sineOf = sine_source(stretch, table.sines(j), phase);
            // Abandoning needs sums that cannot be NaN; the bounds also finite samples.
            const bool noNaN = terms.finite && offsets.finite && std::isfinite(amplitude) && !std::isnan(best.error);
            const bool bounded = noNaN && samples.finite;
            const Quadratic q = offset_quadratic(samples, terms, amplitude);
            if (bounded && offsets.count > 1 &&
                ruled_out(row_lower_bound(samples, q, amplitude, offsets), best.error, false))
                return;
            scan_offsets(grid, [&](float offset) {
                if (bounded && ruled_out(point_lower_bound(samples, q, amplitude, offset), best.error, false)) return;
                const float abandonAt = noNaN ? best.error : std::numeric_limits<float>::quiet_NaN();
                const float error = squared_error_until(stretch, amplitude, offset, abandonAt, false, sineOf);
                if (improves(error, best)) {
                    best = {amplitude, phase, offset, error};
                    improved = true;
                }
            });
        });
    });
    return improved;
}

// The pass with the phase outermost, so that each phase's sines are formed
// once and need room for one phase only.  Only where no sum can be NaN: the
// result of a pass is then the first grid point in scan order with the
// least sum below the best sum it started with, whatever order the points
// are visited in, as long as a sum equal to the best of this pass still
// wins from a point scanned before it.
bool evaluate_phase_outermost(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                              const ScanSurvey& phases, const ScanSurvey& offsets, std::size_t tableBytes) {
    PhaseTable table(stretch, 1, samples.count, tableBytes);
    bool improved = false;  // then `best` is a point of this pass, at `bestPlace`
    ScanPlace bestPlace{};
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    const ModelSines model = sum_model_sines(stretch, samples, phases);
    PhaseSkip skip(grid, samples, model, amplitudes, phases, offsets);
    const AmplitudeTable amplitudeTable(grid, amplitudes);
    OffsetWindow window(grid, samples, amplitudes, offsets);
    PhaseBox box(grid, samples, model, amplitudes, phases, offsets, amplitudeTable, window);
    PhaseTurner turner;
    // Whether the box rules out phase number j, whose value is `phase`,
    // before any of its sines: at once when it lies within the reach of the
    // last phase the box ruled out (strictly, against a best sum that has
    // only fallen since), or by its own bound.
    double reachFrom = 0, reach = 0;
    const auto boxedOut = [&](std::int64_t j, float phase, bool strictly) {
        if (reach > 0 && std::fabs(static_cast<double>(phase) - reachFrom) <= reach) return true;
        if (!box.awake()) return false;
        // An equal sum may win where some point of the phase comes before
        // the best one in scan order.
        const bool equalMayWin = strictly || (improved && (bestPlace.amplitude > 0 || j <= bestPlace.phase));
        double phaseReach = 0;
        if (!box.rules_out(j, turner.at(j, phase), best.error, equalMayWin, phaseReach)) return false;
        if (phaseReach > 0) std::tie(reachFrom, reach) = std::pair(static_cast<double>(phase), phaseReach);
        return true;
    };
    // Whether the rows of phase number j are surely empty before any of its
    // sines, from the mean of its model sines: that lies within `spread` of
    // the mean the rows would be sifted by (the model's error D and the
    // turn's; n 2^-62 for the extended sums of n sines, and 2^-50 of the
    // means for the rest of the rounding).
    const double meanModelSine = model.usable ? static_cast<double>(model.s1 / wide(samples.count)) : 0;
    const double meanModelCosine = model.usable ? static_cast<double>(model.c1 / wide(samples.count)) : 0;
    const bool siftByModel = model.usable && window.active() && amplitudeTable.filled();
    Rests siftRests;
    const auto siftedOut = [&](std::int64_t j, float phase) {
        if (!siftRests.awake()) return false;
        window.aim(best.error);
        if (!window.usable()) return false;
        window.sift_rows(amplitudeTable.values(), amplitudeTable.size());
        const PhaseTurn turn = turner.at(j, phase);
        const double mean = turn.cosine * meanModelSine + turn.sine * meanModelCosine;
        const double spread = (static_cast<double>(model.sineError) + turn.error) * (1 + 0x1p-40) +
                              0x1p-62 * samples.count +
                              0x1p-50 * (std::fabs(meanModelSine) + std::fabs(meanModelCosine) + 1);
        const bool out = window.rows_surely_empty_within(mean, spread);
        siftRests.record(out);
        return out;
    };
    // Whether no grid point of phase number j can change the best point,
    // before any of its sines, from the intervals of its sines (a few valid
    // samples only): each row the box leaves, and in it each offset that the
    // estimates' quadratic leaves, must have a least float sum that reaches
    // the best sum (or passes it, where an equal sum may win).
    NearSines near(stretch, samples, model);
    Rests nearRests;
    // The offsets of every row lie from offsetLow to offsetHigh.
    const std::pair<double, double> offsetBounds =
        std::minmax(static_cast<double>(offsets.first), static_cast<double>(offsets.last));
    const double offsetLow = offsetBounds.first, offsetHigh = offsetBounds.second;
    float beatFor = std::numeric_limits<float>::quiet_NaN();
    ext beatAllowance = 0;
    double sumToBeat = 0;
    constexpr std::size_t kNarrowedFrom = 8;
    const auto nearOut = [&](std::int64_t j, float phase, const PhaseTurn* turn) {
        if (!near.active() || !amplitudeTable.filled() || !nearRests.awake()) return false;
        const bool windowed = window.active();
        if (grid.fitOffset && !windowed) return false;
        near.form(turn ? *turn : turner.at(j, phase));
        // Formed again when the best sum changes or the intervals outgrow
        // the width it was formed for (twice the width of the phase it was
        // formed at).
        if (best.error != beatFor || near.allowance() > beatAllowance) {
            beatFor = best.error;
            beatAllowance = 2 * near.allowance();
            sumToBeat = NearSines::sum_to_beat(samples, best.error, amplitudes.largestMagnitude,
                                               offsets.largestMagnitude, beatAllowance);
        }
        const auto reaches = [&](std::int64_t m, float amplitude, std::int64_t k, float offset) {
            const bool mayTie = improved && before(ScanPlace{m, j, k}, bestPlace);
            const float least = near.least_sum(amplitude, offset, best.error, mayTie);
            return mayTie ? least > best.error : least >= best.error;
        };
        if (windowed) window.aim(best.error);
        if (windowed && !window.usable()) return false;
        // Each point the windows leave must reach the best sum.  With more
        // than one row, the estimates' quadratic first rules out whole rows
        // and single points.  With one, its first point is kept aside: where
        // it is the only one, its least sum alone decides; from a second one
        // on, the quadratic comes in.
        struct Point {
            std::int64_t m, k;
            float amplitude, offset;
        };
        Point aside{};
        bool setAside = false, quadratic = amplitudeTable.size() > 1;
        if (quadratic) near.sum_estimates();
        const auto use_quadratic = [&] {
            quadratic = true;
            near.sum_estimates();
            if (!setAside) return true;
            setAside = false;
            return NearSines::point_out(near.row(aside.amplitude), aside.offset, sumToBeat) ||
                   reaches(aside.m, aside.amplitude, aside.k, aside.offset);
        };
        bool out = true;
        for (std::int64_t m = 0; m < amplitudeTable.size() && out; ++m) {
            if (box.row_out(j, m)) continue;
            const float amplitude = amplitudeTable[m];
            NearSines::Row row{};
            if (quadratic) {
                row = near.row(amplitude);
                if (NearSines::row_out(row, offsetLow, offsetHigh, sumToBeat)) continue;
            }
            // The row's offsets: the two-parameter search's one, or the row's
            // window widened for the estimates' mean.
            std::size_t first = 0, last = 1;
            if (windowed) std::tie(first, last) = window.window(amplitude, near.meanSine(), near.meanSpread());
            if (first == last) continue;
            if (!quadratic) {
                if (!setAside && last - first == 1) {
                    aside = {m, static_cast<std::int64_t>(first), amplitude, windowed ? window.offset(first) : 0.0f};
                    setAside = true;
                    continue;
                }
                if (!use_quadratic()) {
                    out = false;
                    break;
                }
                row = near.row(amplitude);
                if (NearSines::row_out(row, offsetLow, offsetHigh, sumToBeat)) continue;
            }
            // A wide window narrowed to where the row's quadratic may lie
            // below the sum to beat.
            if (windowed && last - first > kNarrowedFrom) {
                const auto [vertex, half] = NearSines::row_reach(row, sumToBeat);
                const auto [low, high] = window.within(vertex - half, vertex + half);
                first = std::max(first, low);
                last = std::min(last, high);
            }
            for (std::size_t k = first; k < last && out; ++k) {
                const float offset = windowed ? window.offset(k) : 0.0f;
                out = NearSines::point_out(row, offset, sumToBeat) ||
                      reaches(m, amplitude, static_cast<std::int64_t>(k), offset);
            }
        }
        if (out && setAside) out = reaches(aside.m, aside.amplitude, aside.k, aside.offset);
        nearRests.record(out);
        return out;
    };
    // A phase is visited with its turn where one was formed for it already.
    const auto visitPhase = [&](std::int64_t j, float phase, const PhaseTurn* turn) {
        if (nearOut(j, phase, turn)) return;
        const PhaseTerms& terms = table.terms(stretch, j, phase);
        const auto sineOf = sine_source(stretch, table.sines(j), phase);
        const double meanSine = window.active() ? window.mean_sine(terms) : 0;
        const double meanSample = window.mean_sample();
        const auto visitRow = [&](std::int64_t m, float amplitude) {
            // The offsets that the window leaves, or all; a row of more than
            // two is first bounded as a whole.
            std::size_t first = 0, last = window.size();
            if (window.active()) {
                window.aim(best.error);
                if (window.usable()) std::tie(first, last) = window.window(amplitude, meanSine);
                if (first == last) return;
            }
            const Quadratic q = offset_quadratic(samples, terms, amplitude);
            const bool rowMayTie =
                improved && (m < bestPlace.amplitude || (m == bestPlace.amplitude && j <= bestPlace.phase));
            if (samples.finite && offsets.count > 1 && (!window.active() || last - first > 2) &&
                ruled_out(row_lower_bound(samples, q, amplitude, offsets), best.error, rowMayTie))
                return;
            // The offsets that no bound rules out are summed a few at a time,
            // side by side; the improvement rule then takes them in order.
            SumGroup group;
            const auto settle = [&] {
                squared_errors_side_by_side(stretch, amplitude, group, best.error, sineOf);
                for (int lane = 0; lane < group.count; ++lane) {
                    const ScanPlace& place = group.places[lane];
                    const float error = group.errors[lane];
                    const bool mayTie = improved && before(place, bestPlace);
                    if (error < best.error || (mayTie && error == best.error)) {
                        best = {amplitude, phase, group.offsets[lane], error};
                        bestPlace = place;
                        improved = true;
                    }
                }
                group.count = 0;
            };
            const auto visitOffset = [&](std::int64_t k, float offset) {
                const ScanPlace place{m, j, k};
                const bool mayTie = improved && before(place, bestPlace);
                if (samples.finite && ruled_out(point_lower_bound(samples, q, amplitude, offset), best.error, mayTie))
                    return;
                group.add(offset, place, mayTie);
                if (group.count == SumGroup::kLanes) settle();
            };
            if (window.active()) {
                for (std::size_t k = first; k < last; ++k) visitOffset(static_cast<std::int64_t>(k), window.offset(k));
            } else {
                std::int64_t offsetNumber = 0;
                scan_offsets(grid, [&](float offset) { visitOffset(offsetNumber++, offset); });
            }
            if (group.count > 0) settle();
        };
        if (amplitudeTable.filled()) {
            // Rows whose window is surely empty against the best sum at the
            // phase's start are passed over at once (the best sum only falls).
            if (window.active()) window.aim(best.error);
            const bool sift = window.active() && window.usable();
            if (sift) {
                window.sift_rows(amplitudeTable.values(), amplitudeTable.size());
                if (window.rows_surely_empty(meanSine)) return;
            }
            for (std::int64_t m = 0; m < amplitudeTable.size(); ++m) {
                if (box.row_out(j, m)) continue;
                const float amplitude = amplitudeTable[m];
                if (sift && window.surely_empty(meanSample - static_cast<double>(amplitude) * meanSine)) continue;
                visitRow(m, amplitude);
            }
        } else {
            std::int64_t amplitudeNumber = 0;
            stepped_scan_as_before(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step,
                                   [&](float amplitude) { visitRow(amplitudeNumber++, amplitude); });
        }
    };

    if (!skip.active()) {
        std::int64_t phaseNumber = 0;
        stepped_scan_as_before(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
            const std::int64_t j = phaseNumber++;
            if (siftByModel && siftedOut(j, phase)) return;
            if (box.active() && boxedOut(j, phase, false)) return;
            visitPhase(j, phase, nullptr);
        });
        return improved;
    }
    // The phases the skip leaves are taken a batch at a time, nearest to the
    // minimum's angle first, so that the best sum falls early and rules out
    // most of the rest.
    skip.aim(best.error);
    struct Candidate {
        ext distance;
        std::int64_t number;
        float phase;
        bool turned;  // the phase's turn, as PhaseTurn holds it, follows
        double cosine, sine, turnError;
    };
    constexpr int kBatch = 1024;
    Candidate batch[kBatch];
    int batched = 0;
    // A sorted batch whose phases the skip rules out none of gains nothing
    // by its order: the next batches are taken in scan order (any order
    // gives the same result), and now and then sorted again to see.
    constexpr int kUnsortedAfterFutileSort = 15;
    int unsortedDrains = 0;
    const auto drain = [&] {
        const bool sorted = unsortedDrains == 0;
        if (sorted)
            std::sort(batch, batch + batched, [](const Candidate& a, const Candidate& b) {
                return a.distance != b.distance ? a.distance < b.distance : a.number < b.number;
            });
        else
            --unsortedDrains;
        bool skipped = false;
        for (int k = 0; k < batched; ++k) {
            if (skip.rules_out(batch[k].distance)) {
                skipped = true;
                if (sorted) break;  // and every later one, farther still
                continue;
            }
            const float before = best.error;
            const Candidate& c = batch[k];
            const PhaseTurn turn{c.cosine, c.sine, c.turnError};
            visitPhase(c.number, c.phase, c.turned ? &turn : nullptr);
            if (best.error != before) skip.aim(best.error);
        }
        if (sorted && !skipped) unsortedDrains = kUnsortedAfterFutileSort;
        batched = 0;
    };
    std::int64_t phaseNumber = 0;
    stepped_scan_as_before(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
        const std::int64_t j = phaseNumber++;
        // A phase the box rules out strictly, against the best sum so far,
        // stays out whatever the batch finds: the best sum only falls.
        const ext distance = skip.distance(phase);
        if (skip.rules_out(distance)) return;
        if (siftByModel && siftedOut(j, phase)) return;
        if (box.active() && boxedOut(j, phase, true)) return;
        // The turn in scan order is a cheap rotation; the sorted batch would
        // have to form it afresh.
        const bool turned = near.active() || turner.holds(j);
        const PhaseTurn turn = turned ? turner.at(j, phase) : PhaseTurn{};
        batch[batched++] = {distance, j, phase, turned, turn.cosine, turn.sine, turn.error};
        if (batched == kBatch) drain();
    });
    drain();
    return improved;
}

}  // namespace

bool evaluate_grid(const Stretch& stretch, const Grid& grid, Best& best) {
    const std::size_t tableBytes = kPhaseTableBudget;
    const SampleSums samples = sum_samples(stretch);
    const ScanSurvey offsets = survey_offsets(grid);
    const ScanSurvey phases = survey_range(grid.phase);
    if (samples.count == 0) return evaluate_without_samples(grid, best, phases, offsets);
    // With a valid NaN sample every sum is NaN, and so it is for a stretch of
    // one sample, whose cycle rate is infinite and its angle 0 x inf NaN: the
    // last grid point wins.
    if (samples.anyNaN || !std::isfinite(stretch.cycleRate))
        return last_point_wins(stretch, grid, best, phases, offsets);
    // Without a NaN sample, and with finite amplitudes, offsets and sines, no
    // sum can be NaN (infinite samples give infinite terms, never NaN ones).
    const bool noSumNaN = offsets.finite && survey_range(grid.amplitude).finite && sines_finite(stretch, phases) &&
                          !std::isnan(best.error);
    if (noSumNaN) return evaluate_phase_outermost(stretch, grid, best, samples, phases, offsets, tableBytes);
    return evaluate_in_scan_order(stretch, grid, best, samples, phases, offsets, tableBytes);
}

}  // namespace tavix::sinefit::reference
