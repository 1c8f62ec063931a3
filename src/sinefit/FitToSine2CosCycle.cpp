// The sine-cycle fit whose first pass sweeps the whole phase circle around
// the estimate; at most four passes, no restart.
#include "Tavix_Lib.h"
#include "frame/cancel.h"
#include "frame/elapsed_clock.h"
#include "frame/fp_control.h"
#include "sine_fit.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit {
namespace {

// The search schedule: the first pass sweeps the phase circle in 45 steps,
// every sum has to beat 1e9 to count, shrink starts at 0.5 and halves after
// every pass, and the search ends once it is below 0.06 (after the fourth
// pass).  There is no restart, so a call makes at most four passes and its
// search cannot come back to an earlier state.
constexpr struct {
    float firstPhaseSteps = 45.0f;
    float firstBestError = 1e9f;
    float firstShrink = 0.5f;
    float stopBelow = 0.06f;
} kSchedule;

// The first phase range: the estimate +- pi, not clamped, in 8-degree steps.
Range first_phase_range(float estimate) {
    Range phase;
    phase.low = to_float(wide(-kPi) + wide(estimate));
    phase.high = to_float(wide(kPi) + wide(estimate));
    phase.step = floored_phase_step(to_float((wide(phase.high) - wide(phase.low)) / wide(kSchedule.firstPhaseSteps)));
    return phase;
}

// The first offset range follows the amplitude range: +- amplitudeHigh / 4,
// by the amplitude step / 8.
Range first_offset_range(const Range& amplitude) {
    Range offset;
    offset.low = to_float(wide(amplitude.high) * wide(-1.0f) / wide(4.0f));
    offset.high = to_float(wide(amplitude.high) / wide(4.0f));
    offset.step = to_float(wide(amplitude.step) / wide(8.0f));
    return offset;
}

// The phase zoom of this fit: never clamped or widened, and the step is
// s x step / 8 (half a degree after the first zoom).  A best phase of 0
// leaves the single phase 0; a negative one inverts the bounds, and then no
// later pass scans a phase.
void zoom_phase(Range& phase, float bestPhase, float shrink) {
    const ext best = wide(bestPhase), s = wide(shrink);
    phase.low = to_float(best - s * best);
    phase.high = to_float(s * best + best);
    phase.step = floored_phase_step(to_float(s * wide(phase.step) / wide(8.0f)));
}

// Where the grid points of every pass may lie, from the first grid: the
// zooms that feed passes 2 to 4, around any best point, the phase's by its
// own rule (the bounds best x (1 -+ s), each a float rounding).  The zoom
// after the last pass feeds none.
GridReach reach_of_search(const Grid& first) {
    GridReach reach = reach_of(first);
    for (float shrink = kSchedule.firstShrink; !(halved(shrink) < kSchedule.stopBelow); shrink = halved(shrink)) {
        widen_by_zooms(reach, first.fitOffset, shrink);
        reach.largestPhase = reach.largestPhase * (1 + wide(shrink)) * (1 + 0x1p-22L);
    }
    return reach;
}

// Whether nothing the passes find can change what the call writes: no fit is
// written for an acceptance fraction not above 0 (NaN included), and none but
// the flat line when every grid point within reach is surely rejected, by
// the spread of the sines or by the least squares residual.
bool outcome_settled(const Stretch& stretch, const Statistics& statistics, const Grid& first, float fraction) {
    if (!(fraction > 0.0f)) return true;
    const GridReach reach = reach_of_search(first);
    return surely_rejected(stretch, statistics, reach, fraction, kSchedule.firstBestError) ||
           least_squares_rejected(stretch, statistics, reach, first.fitOffset, fraction, kSchedule.firstBestError);
}

}  // namespace

void fit_sine_2cos_cycle(const FitCall& call, GridEvaluator evaluate, SettledPasses settled) {
    // The model sines and sums every pass shares, formed once per call.
    pass::CallMemo memo;
    const Stretch stretch = make_stretch(call, &memo);
    const float startTime = to_float(elapsed_seconds());
    Grid grid;
    grid.fitOffset = searches_offset(*call.offset);
    if (!grid.fitOffset) hold_offset_at_zero(call.offset);
    // Without a valid sample the mean and spread are 0.0 and the search runs
    // all the same: every squared-error sum is then 0.0.
    const Statistics statistics = measure(stretch);
    Best best;
    best.error = kSchedule.firstBestError;

    grid.amplitude = first_amplitude_range(*call.amplitude, "FitToSine2CosCycle: range is too small");
    grid.phase = first_phase_range(*call.phase);
    grid.offset = first_offset_range(grid.amplitude);

    // A settled search still makes its passes, reading the clock after each,
    // but leaves them unevaluated.
    const bool evaluatePasses = settled == SettledPasses::Evaluate ||
                                !outcome_settled(stretch, statistics, grid, *call.acceptanceFraction);
    float shrink = kSchedule.firstShrink;
    for (;;) {
        if (evaluatePasses && evaluate(stretch, grid, best)) {
            zoom_amplitude(grid.amplitude, best.amplitude, shrink);
            zoom_phase(grid.phase, best.phase, shrink);
            if (grid.fitOffset) zoom_offset(grid.offset, best.offset, shrink, grid.amplitude.high);
        }
        shrink = halved(shrink);
        // The clock is read after every pass, whichever test ends the search.
        const bool timedOut = time_limit_passed(startTime, call.timeLimit);
        if (shrink < kSchedule.stopBelow || timedOut) break;
    }

    write_fit(call, best, statistics);
    if (time_limit_passed(startTime, call.timeLimit)) *call.acceptanceFraction = -1.0f;
}

}  // namespace tavix::sinefit

using namespace tavix;

TAVIX_API(void) FitToSine2CosCycle(const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude,
                                   float* phase, float* offset, const uint8_t* mask, float* acceptanceFraction,
                                   const float* timeLimit) {
    ModelFpScope fp;
    run_cancellable({amplitude, phase, offset, acceptanceFraction}, [&] {
        sinefit::fit_sine_2cos_cycle(
            {samples, startIndex, endIndex, amplitude, phase, offset, mask, acceptanceFraction, timeLimit},
            sinefit::evaluate_grid, sinefit::SettledPasses::Skip);
    });
}
