// The evaluation of one pass that both fits use.  It applies the
// improvement rule to exactly the sums a direct evaluation forms and gives
// the same result, but skips most of the work (README, "The evaluation of a
// pass"): each phase's sines are formed once per pass, not once per
// amplitude and offset, with the phase scan outermost (phase_pipeline.cpp),
// and proven lower bounds on the float-rounded sums rule out grid points,
// rows, windows of offsets and whole phases that cannot beat the best sum,
// each bound in a file of its own in pass/.
//
// Visiting the phases first changes the order in which grid points are
// seen, not the result: while no sum can be NaN, the result of a pass is the
// first grid point in scan order with the least sum, and a point scanned
// before the best one found so far still wins on an equal sum.  Where a sum
// can be NaN (a non-finite amplitude or offset, an angle whose sine is NaN,
// or a NaN best sum) the pass runs in scan order instead, with every phase's
// sines in the table when they fit the budget (scan_order_pass.cpp).  Two
// passes need no sum at all: without a valid sample every sum is 0.0, and
// with a valid NaN sample (or a stretch of one sample, whose angle is NaN)
// every sum is NaN.  Without the scratch table the sines are computed where
// they are needed; the results are the same.
#include <cmath>

#include "sinefit/pass/core.h"
#include "sinefit/pass/passes.h"
#include "sinefit/pass/scan_tables.h"
#include "sinefit/sine_fit.h"

namespace tavix::sinefit {

using namespace pass;

bool evaluate_grid(const Stretch& stretch, const Grid& grid, Best& best) {
    return evaluate_grid_with(stretch, grid, best, PassOptions{});
}

namespace {

bool evaluate_pass(const Stretch& stretch, const Grid& grid, Best& best, const PassOptions& options) {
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
    if (noSumNaN && options.phaseOutermost)
        return evaluate_phase_outermost(stretch, grid, best, samples, phases, offsets, options);
    return evaluate_in_scan_order(stretch, grid, best, samples, phases, offsets, options);
}

}  // namespace

bool evaluate_grid_with(const Stretch& stretch, const Grid& grid, Best& best, const PassOptions& options) {
    CallMemo* const memo = stretch.memo;
    if (!memo) return evaluate_pass(stretch, grid, best, options);
    if (repeats_unimproved_pass(*memo, grid, best)) return false;
    memo->grid = grid;
    memo->best = best;
    memo->improved = evaluate_pass(stretch, grid, best, options);
    memo->evaluated = true;
    return memo->improved;
}

}  // namespace tavix::sinefit
