// The pass with the phase outermost, so that each phase's sines are formed
// once and need room for one phase only.  Only where no sum can be NaN: the
// result of a pass is then the first grid point in scan order with the
// least sum below the best sum it started with, whatever order the points
// are visited in, as long as a sum equal to the best of this pass still
// wins from a point scanned before it (the tie rule of tie_at).
//
// The pipeline, one phase at a time:
//   order the phases    in scan order, or nearest the skip's minimum first
//                       a batch at a time;
//   phase filters       the skip, the model-mean sift, the box (with its
//                       rows), the near sines (the followed sums for many
//                       samples): before any of the phase's sines;
//   row filters         the box's rows, the row sift, the window, the row
//                       bound;
//   point bound         each offset's quadratic;
//   exact sum           a few side by side, left once they cannot win.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "frame/float_scan.h"
#include "sinefit/pass/exact_sums.h"
#include "sinefit/pass/near_sines.h"
#include "sinefit/pass/offset_lattice.h"
#include "sinefit/pass/offset_quadratic.h"
#include "sinefit/pass/offset_window.h"
#include "sinefit/pass/passes.h"
#include "sinefit/pass/phase_box.h"
#include "sinefit/pass/phase_skip.h"
#include "sinefit/pass/phase_turner.h"
#include "sinefit/pass/row_sift.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {
namespace {

// A phase that the filters before the batch left, with its turn where one
// was formed for it (the turn in scan order is a cheap rotation; the sorted
// batch would have to form it afresh).
struct Candidate {
    ext distance;
    std::int64_t number;
    float phase;
    bool turned;
    PhaseTurn turn;
};

constexpr int kBatch = 1024;

// The tables of a pass that would make its stack frame large.
struct Scratch {
    float amplitudes[AmplitudeTable::kMost];
    float offsets[OffsetLattice::kMostOffsets];
    bool rowOut[AmplitudeTable::kMost];
    RowSift::Tables sift;
    Candidate batch[kBatch];
};

// The scratch of a pass: the call's, or a block of its own where the pass
// is evaluated alone.  Without the memory the tables' bounds rest and the
// phases go in scan order; the results are the same.
class ScratchHold {
public:
    explicit ScratchHold(CallMemo* memo) {
        if (memo && memo->scratch) {
            scratch_ = static_cast<Scratch*>(memo->scratch);
            return;
        }
        void* const block = std::malloc(sizeof(Scratch));
        if (!block) return;
        scratch_ = new (block) Scratch;
        (memo ? memo->scratch : owned_) = block;
    }
    ~ScratchHold() {
        if (owned_) std::free(owned_);
    }
    ScratchHold(const ScratchHold&) = delete;
    ScratchHold& operator=(const ScratchHold&) = delete;

    float* amplitudes() const { return scratch_ ? scratch_->amplitudes : nullptr; }
    float* offsets() const { return scratch_ ? scratch_->offsets : nullptr; }
    bool* row_out() const { return scratch_ ? scratch_->rowOut : nullptr; }
    RowSift::Tables* sift() const { return scratch_ ? &scratch_->sift : nullptr; }
    Candidate* batch() const { return scratch_ ? scratch_->batch : nullptr; }

private:
    Scratch* scratch_ = nullptr;
    void* owned_ = nullptr;
};

class PhasePipeline {
public:
    PhasePipeline(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                  const ScanSurvey& phases, const ScanSurvey& offsets, const PassOptions& options)
        : stretch_(stretch),
          grid_(grid),
          best_(best),
          samples_(samples),
          offsets_(offsets),
          options_(options),
          hold_(stretch.memo),
          table_(stretch, 1, samples.count, options.tableBytes),
          amplitudes_(survey_range(grid.amplitude)),
          model_(sum_model_sines(stretch, samples, phases)),
          skip_(grid, samples, model_, amplitudes_, phases, offsets, options.phaseSkip),
          amplitudeTable_(grid, amplitudes_, hold_.amplitudes()),
          lattice_(grid, offsets, hold_.offsets()),
          window_(samples, amplitudes_, offsets, lattice_, options.offsetWindow),
          box_(grid, samples, model_, amplitudes_, phases, offsets, amplitudeTable_,
               options.offsetLattice && window_.active() ? &lattice_ : nullptr, hold_.row_out(), options.phaseBox),
          sift_(samples, model_, amplitudeTable_, lattice_, window_, hold_.sift(), options.rowSift),
          followed_(stretch.memo),
          near_(stretch, grid, samples, model_, amplitudes_, offsets, amplitudeTable_, lattice_, window_,
                options.followedSums ? &followed_ : nullptr,
                samples.count < FollowedTables::kLeast ? options.nearSines : options.followedSums, options.avx512Lanes),
          turner_(options.phaseTurner),
          batch_(hold_.batch()),
          batching_(skip_.active() && options.nearestFirst && batch_) {}

    // The one phase loop.
    bool run() {
        if (skip_.active()) skip_.aim(best_.error);
        for (SteppedScan scan(grid_.phase.low, grid_.phase.high, grid_.phase.step); scan.more(); scan.next()) {
            offer(scan.number(), scan.value());
            pass_over_ruled_out(scan);
        }
        if (batching_) drain();
        visit_queued();
        return improved_;
    }

    // The phases after the one just offered that lie, as it does, in the
    // skip's gap or within the box's reach are ruled out as it is: the scan
    // moves past them in runs.
    void pass_over_ruled_out(SteppedScan& scan) {
        const float phase = scan.value();
        float through = phase;
        if (skip_.active()) {
            const auto [low, high] = skip_.gap();
            if (phase >= low && phase <= high) through = high;
        }
        if (box_.active() && box_.within_reach(phase)) through = std::fmax(through, box_.reach_end());
        if (through > phase) scan.last_at_most(through);
    }

private:
    // A sorted batch whose phases the skip rules out none of gains nothing
    // by its order: the next batches are taken in scan order (any order
    // gives the same result), and now and then sorted again to see.
    static constexpr int kUnsortedAfterFutileSort = 15;

    // The tie rule of a grid point at `place`: an equal sum still wins from
    // a point scanned before the best one of this pass.
    TieRule tie_at(const ScanPlace& place) const { return {improved_ && before(place, bestPlace_)}; }

    // The phase filters that hold whatever the batch finds later (the best
    // sum only falls): the skip, the model-mean sift and the box, strictly
    // where the phases are visited out of scan order.
    void offer(std::int64_t j, float phase) {
        ext distance = 0;
        if (skip_.active() && skip_.rules_out_phase(phase, distance)) return;
        if (sift_.by_model() && sifted_out(j, phase)) return;
        if (box_.active() && boxed_out(j, phase, batching_)) return;
        if (!batching_)
            return near_.follows_together() ? queue(j, phase, turner_.at(j, phase)) : visit(j, phase, nullptr);
        const bool turned = near_.active() || turner_.holds(j);
        batch_[batched_++] = {distance, j, phase, turned, turned ? turner_.at(j, phase) : PhaseTurn{}};
        if (batched_ == kBatch) drain();
    }

    bool sifted_out(std::int64_t j, float phase) {
        if (!sift_.awake()) return false;
        window_.aim(best_.error);
        return sift_.sift() && sift_.phase_out_by_model(turner_.at(j, phase));
    }

    // An equal sum may win where some point of the phase comes before the
    // best one in scan order.
    bool boxed_out(std::int64_t j, float phase, bool strictly) {
        if (box_.within_reach(phase)) return true;
        if (!box_.awake()) return false;
        const TieRule tie{strictly || (improved_ && (bestPlace_.amplitude > 0 || j <= bestPlace_.phase))};
        return box_.rules_out(j, phase, turner_.at(j, phase), best_.error, tie);
    }

    // The batch, nearest the skip's minimum first where sorting pays.
    void drain() {
        const bool sorted = unsortedDrains_ == 0;
        if (sorted)
            std::sort(batch_, batch_ + batched_, [](const Candidate& a, const Candidate& b) {
                return a.distance != b.distance ? a.distance < b.distance : a.number < b.number;
            });
        else
            --unsortedDrains_;
        bool skipped = false;
        for (int k = 0; k < batched_; ++k) {
            if (skip_.rules_out(batch_[k].distance)) {
                skipped = true;
                if (sorted) break;  // and every later one, farther still
                continue;
            }
            const Candidate& c = batch_[k];
            if (near_.follows_together())
                queue(c.number, c.phase, c.turned ? c.turn : turner_.at(c.number, c.phase));
            else
                visit(c.number, c.phase, c.turned ? &c.turn : nullptr);
        }
        visit_queued();
        if (sorted && !skipped) unsortedDrains_ = kUnsortedAfterFutileSort;
        batched_ = 0;
    }

    // Phases whose near sines are followed together (NearSines::
    // follows_together): kept until there are enough, then followed at once
    // and visited in the order they came.
    void queue(std::int64_t j, float phase, const PhaseTurn& turn) {
        queued_[queuedCount_++] = {j, phase, turn};
        if (queuedCount_ == NearSines::kTogether) visit_queued();
    }

    void visit_queued() {
        if (queuedCount_ == 0) return;
        near_.follow_phases(
            queuedCount_, [&](int i) { return std::pair(queued_[i].number, queued_[i].turn); }, best_.error,
            [&](std::int64_t j, std::int64_t m) { return box_.row_out(j, m); },
            [&](std::int64_t j, std::int64_t m, std::int64_t k) {
                return tie_at({m, j, k});
            });
        for (int i = 0; i < queuedCount_; ++i) visit(queued_[i].number, queued_[i].phase, &queued_[i].turn);
        queuedCount_ = 0;
    }

    // A phase: the near sines, then its sines and its rows.  The skip is
    // aimed again once the best sum has fallen and a few phases have been
    // visited since it was last aimed (its search for the cut is some
    // thirty bounds): a cut aimed at a larger best sum holds for a smaller
    // one, ruling out a little less meanwhile.
    void visit(std::int64_t j, float phase, const PhaseTurn* turn) {
        const float before = best_.error;
        visit_phase(j, phase, turn);
        if (!skip_.active()) return;
        skipBehind_ = skipBehind_ || best_.error != before;
        if (++sinceAimed_ >= kPhasesBetweenAims && skipBehind_) {
            skip_.aim(best_.error);
            skipBehind_ = false;
            sinceAimed_ = 0;
        }
    }
    static constexpr int kPhasesBetweenAims = 8;

    void visit_phase(std::int64_t j, float phase, const PhaseTurn* turn) {
        const auto turnOf = [&] { return turn ? *turn : turner_.at(j, phase); };
        const auto rowOut = [&](std::int64_t m) { return box_.row_out(j, m); };
        const auto tieAt = [&](std::int64_t m, std::int64_t k) { return tie_at({m, j, k}); };
        if (near_.active() && near_.rules_out(j, turnOf, best_.error, rowOut, tieAt)) return;
        const PhaseTerms& terms = table_.terms(stretch_, j, phase);
        const Phase p{j, phase, terms, table_.sines(j), window_.aimable() ? window_.mean_sine(terms) : 0};
        if (!amplitudeTable_.filled()) {
            std::int64_t amplitudeNumber = 0;
            float_stepped_scan(grid_.amplitude.low, grid_.amplitude.high, grid_.amplitude.step,
                               [&](float amplitude) { visit_row(p, amplitudeNumber++, amplitude); });
            return;
        }
        // Rows whose window is surely empty against the best sum at the
        // phase's start are passed over at once (the best sum only falls).
        if (window_.active()) window_.aim(best_.error);
        const bool sift = sift_.active() && sift_.sift();
        if (sift && sift_.rows_surely_empty(p.meanSine)) return;
        for (std::int64_t m = 0; m < amplitudeTable_.size(); ++m) {
            if (box_.row_out(j, m)) continue;
            const float amplitude = amplitudeTable_[m];
            if (sift && sift_.row_surely_empty(window_.mean_sample() - static_cast<double>(amplitude) * p.meanSine))
                continue;
            visit_row(p, m, amplitude);
        }
    }

    // What the rows of one phase share.
    struct Phase {
        std::int64_t number;
        float value;
        const PhaseTerms& terms;
        const ext* sines;
        double meanSine;
    };

    // The row filters, then each offset's point bound and the exact sums.
    void visit_row(const Phase& p, std::int64_t m, float amplitude) {
        // The offsets that the window leaves, or all; a row of more than two
        // is first bounded as a whole.
        std::size_t first = 0, last = lattice_.size();
        if (window_.active()) {
            window_.aim(best_.error);
            if (window_.usable()) std::tie(first, last) = window_.window(amplitude, p.meanSine);
            if (first == last) return;
        }
        const Quadratic q = offset_quadratic(samples_, p.terms, amplitude);
        const TieRule rowTie{improved_ &&
                             (m < bestPlace_.amplitude || (m == bestPlace_.amplitude && p.number <= bestPlace_.phase))};
        if (options_.rowBound && samples_.finite && offsets_.count > 1 && (!window_.active() || last - first > 2) &&
            ruled_out(row_lower_bound(samples_, q, amplitude, offsets_.largestMagnitude), best_.error, rowTie))
            return;
        SumGroup group;
        const auto visitOffset = [&](std::int64_t k, float offset) {
            const ScanPlace place{m, p.number, k};
            const TieRule tie = tie_at(place);
            if (options_.pointBound && samples_.finite &&
                ruled_out(point_lower_bound(samples_, q, amplitude, offset), best_.error, tie))
                return;
            // Ruled out by its followed least sum when its phase came through.
            if (near_.active() && near_.point_ruled_out(p.number, m, k)) return;
            group.add(offset, place, tie);
            if (group.count == (options_.sideBySide ? SumGroup::kLanes : 1)) settle(p, amplitude, group);
        };
        if (window_.active()) {
            for (std::size_t k = first; k < last; ++k) visitOffset(static_cast<std::int64_t>(k), lattice_.offset(k));
        } else if (grid_.fitOffset && grid_.offset.step > 0.0f && offsets_.count > OffsetLattice::kMostOffsets) {
            visit_reach_of_scan(q, amplitude, p.meanSine, visitOffset);
        } else {
            std::int64_t offsetNumber = 0;
            scan_offsets(grid_, [&](float offset) { visitOffset(offsetNumber++, offset); });
        }
        if (group.count > 0) settle(p, amplitude, group);
    }

    // A row of more offsets than the lattice holds (millions, after an
    // offset range reset around a huge mean): the offsets that the row's
    // point bounds (row_offset_reach) and the window may leave, the offset
    // scan moving past those below them in runs and ending after the last.
    template <class VisitOffset>
    void visit_reach_of_scan(const Quadratic& q, float amplitude, double meanSine, VisitOffset&& visitOffset) {
        double low = -INFINITY, high = INFINITY;
        if (options_.pointBound && samples_.finite)
            std::tie(low, high) = row_offset_reach(samples_, q, amplitude, offsets_.largestMagnitude, best_.error);
        if (window_.aimable()) {
            window_.aim(best_.error);
            if (window_.bounds_usable()) {
                const auto [from, to] = window_.bounds(amplitude, meanSine);
                if (from <= to) low = std::fmax(low, from), high = std::fmin(high, to);
            }
        }
        if (!(low <= high)) return;
        SteppedScan scan(grid_.offset.low, grid_.offset.high, grid_.offset.step);
        if (scan.more() && scan.value() < low) {
            // The largest float below low, and the first offset past it.
            float below = static_cast<float>(low);
            if (!(static_cast<double>(below) < low)) below = std::nextafter(below, -INFINITY);
            scan.last_at_most(below);
            if (scan.value() <= below) scan.next();
        }
        for (; scan.more() && scan.value() <= high; scan.next()) visitOffset(scan.number(), scan.value());
    }

    // The exact sums of a group; the improvement rule then takes them in
    // order.
    void settle(const Phase& p, float amplitude, SumGroup& group) {
        const float abandonAt = options_.abandonSums ? best_.error : std::numeric_limits<float>::quiet_NaN();
        squared_errors_side_by_side(stretch_, amplitude, group, abandonAt, sine_source(stretch_, p.sines, p.value));
        for (int lane = 0; lane < group.count; ++lane) {
            const ScanPlace& place = group.places[lane];
            const float error = group.errors[lane];
            if (error < best_.error || (tie_at(place).equalMayWin && error == best_.error)) {
                best_ = {amplitude, p.value, group.offsets[lane], error};
                bestPlace_ = place;
                improved_ = true;
            }
        }
        group.count = 0;
    }

    const Stretch& stretch_;
    const Grid& grid_;
    Best& best_;
    const SampleSums& samples_;
    const ScanSurvey& offsets_;
    const PassOptions& options_;
    ScratchHold hold_;
    PhaseTable table_;
    const ScanSurvey amplitudes_;
    const ModelSines model_;
    PhaseSkip skip_;
    const AmplitudeTable amplitudeTable_;
    const OffsetLattice lattice_;
    OffsetWindow window_;
    PhaseBox box_;
    RowSift sift_;
    FollowedTables followed_;
    NearSines near_;
    PhaseTurner turner_;
    Candidate* const batch_;
    const bool batching_;
    struct Queued {
        std::int64_t number;
        float phase;
        PhaseTurn turn;
    };
    Queued queued_[NearSines::kTogether];
    int queuedCount_ = 0;
    bool improved_ = false;  // then best_ is a point of this pass, at bestPlace_
    ScanPlace bestPlace_{};
    int batched_ = 0, unsortedDrains_ = 0;
    bool skipBehind_ = false;  // the best sum fell since the skip was aimed
    int sinceAimed_ = 0;
};

}  // namespace

bool evaluate_phase_outermost(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                              const ScanSurvey& phases, const ScanSurvey& offsets, const PassOptions& options) {
    PhasePipeline pipeline(stretch, grid, best, samples, phases, offsets, options);
    return pipeline.run();
}

}  // namespace tavix::sinefit::pass
