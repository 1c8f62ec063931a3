// The sine-cycle fit with a narrow phase window around the estimate, zooms
// with the phase clamped to +-pi, and restarts on wide ranges when a stage
// improves too rarely.
#include <bit>
#include <cmath>
#include <limits>

#include "Tavix_Lib.h"
#include "frame/cancel.h"
#include "frame/elapsed_clock.h"
#include "frame/fp_control.h"
#include "sine_fit.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit {
namespace {

// The search schedule: shrink starts at 0.5 and halves after every pass; a
// stage with fewer than two improving passes restarts once shrink is below
// 0.125 (after its third pass); the search ends once shrink is below 0.025
// (after the fifth pass of a stage that did not restart).
constexpr struct {
    float firstShrink = 0.5f;
    float restartBelow = 0.125f;
    std::int32_t improvingPassesToStay = 2;
    float stopBelow = 0.025f;
} kSchedule;

// The first phase range: the estimate +- pi/8, clamped to +-pi, in 8 steps.
Range first_phase_range(float estimate) {
    Range phase;
    phase.low = to_float(wide(estimate) - wide(kEighthPi));
    phase.high = to_float(wide(estimate) + wide(kEighthPi));
    if (!(phase.low >= -kPi)) phase.low = -kPi;
    if (phase.high > kPi) phase.high = kPi;
    phase.step = floored_phase_step(to_float((wide(phase.high) - wide(phase.low)) / wide(8.0f)));
    return phase;
}

// The first offset range is centred on zero: +-2 |mean|, or +- the standard
// deviation when that span is below 0.1.
Range first_offset_range(const Statistics& statistics) {
    Range offset;
    const ext twiceMean = wide(2.0f) * wide(std::fabs(statistics.mean));
    offset.low = to_float(wide(-1.0f) * twiceMean);
    offset.high = to_float(twiceMean);
    if (!(wide(offset.high) - wide(offset.low) >= wide(0.1f))) {
        const ext sd = square_root(wide(statistics.sumSquares) / wide(statistics.validCount));
        offset.low = to_float(-sd);
        offset.high = to_float(sd);
    }
    offset.step = to_float((wide(offset.high) - wide(offset.low)) / wide(8.0f));
    return offset;
}

// The phase zoom of this fit: bounds clamped to +-pi, and a span below one
// degree widened by a degree on each side.  A negative best phase can leave
// the bounds inverted; the floored step is positive, so the next pass then
// scans no phase.
void zoom_phase(Range& phase, float bestPhase, float shrink) {
    const ext best = wide(bestPhase), s = wide(shrink);
    phase.low = to_float(best - s * best);
    phase.high = to_float(s * best + best);
    if (!(phase.low >= -kPi)) phase.low = -kPi;
    if (phase.high > kPi) phase.high = kPi;
    if (!(wide(phase.high) - wide(phase.low) >= wide(kOneDegree))) {
        phase.low = to_float(wide(phase.low) - wide(kOneDegree));
        phase.high = to_float(wide(phase.high) + wide(kOneDegree));
        phase.step = to_float((wide(phase.high) - wide(phase.low)) / wide(10.0f));
    } else {
        phase.step = to_float(s * wide(phase.step));
    }
    phase.step = floored_phase_step(phase.step);
}

// The restart: wide ranges around the best grid point.  The amplitude falls
// back on 4 x the caller's estimate when 4 x the best is too narrow; the
// offset step is the amplitude step / 8, not the offset span / 8.
void restart_ranges(Grid& grid, const Best& best, float callerAmplitude) {
    Range& amplitude = grid.amplitude;
    amplitude.low = 0.0f;
    amplitude.high = to_float(wide(4.0f) * wide(best.amplitude));
    if (!(wide(amplitude.high) - wide(amplitude.low) >= wide(0.01f)))
        amplitude.high = to_float(wide(4.0f) * wide(callerAmplitude));
    amplitude.step = to_float((wide(amplitude.high) - wide(amplitude.low)) / wide(10.0f));

    grid.phase.low = to_float(wide(best.phase) - wide(kHalfPi));
    grid.phase.high = to_float(wide(best.phase) + wide(kHalfPi));
    grid.phase.step = to_float((wide(grid.phase.high) - wide(grid.phase.low)) / wide(8.0f));

    grid.offset.low = to_float(-wide(amplitude.high));
    grid.offset.high = amplitude.high;
    grid.offset.step = to_float(wide(amplitude.step) / wide(8.0f));
}

// Everything the search loop carries from one pass to the next.  The
// evaluation of a pass depends on nothing else (the stretch and the caller's
// amplitude estimate are fixed for the call), so two equal states are
// followed by the same passes.
struct SearchState {
    Grid grid;
    Best best;
    float shrink;
    std::int32_t improvingPasses;
};

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(const Range& a, const Range& b) {
    return same_bits(a.low, b.low) && same_bits(a.high, b.high) && same_bits(a.step, b.step);
}

bool same_bits(const SearchState& a, const SearchState& b) {
    return same_bits(a.grid.amplitude, b.grid.amplitude) && same_bits(a.grid.phase, b.grid.phase) &&
           same_bits(a.grid.offset, b.grid.offset) && a.grid.fitOffset == b.grid.fitOffset &&
           same_bits(a.best.amplitude, b.best.amplitude) && same_bits(a.best.phase, b.best.phase) &&
           same_bits(a.best.offset, b.best.offset) && same_bits(a.best.error, b.best.error) &&
           same_bits(a.shrink, b.shrink) && a.improvingPasses == b.improvingPasses;
}

// The states at the restarts of one call, to tell when the search can only
// repeat.  A restart whose state equals, bit for bit, the state at an earlier
// restart is followed by the same stages again and again: only the time
// limit could end the call.  Each restart is compared with the one before it
// (which catches a stage that repeats itself, the usual case, at once) and
// with the one kept at restart 1, 2, 4, 8, ..., which catches a longer cycle
// within a few of its rounds.  Without a NaN sum every improving pass lowers
// the best sum, so a repeat can then only be of the previous restart; a
// longer cycle needs NaN sums.
class RestartHistory {
public:
    // Records the state at a restart; true when an earlier restart had it.
    bool repeats(const SearchState& state) {
        const bool seen = restarts_ > 0 && (same_bits(state, previous_) || same_bits(state, anchor_));
        ++restarts_;
        previous_ = state;
        if ((restarts_ & (restarts_ - 1)) == 0) anchor_ = state;
        return seen;
    }

private:
    std::int64_t restarts_ = 0;
    SearchState previous_{}, anchor_{};
};

// A search that can only repeat would end by its time limit, at the end of
// some later pass, with the same best grid point: a limit it could pass is
// then marked as passed.  A NaN or infinite limit is never passed.
bool limit_could_pass(float timeLimit) { return timeLimit < std::numeric_limits<float>::infinity(); }

}  // namespace

void fit_sine_cycle(const FitCall& call, GridEvaluator evaluate) {
    // The model sines and sums every pass shares, formed once per call.
    pass::CallMemo memo;
    const Stretch stretch = make_stretch(call, &memo);
    const float startTime = to_float(elapsed_seconds());
    const Statistics statistics = measure(stretch);
    if (statistics.validCount < 1) {
        *call.amplitude = 0.0f;
        *call.phase = 0.0f;
        *call.offset = 0.0f;
        return;
    }
    Best best;
    best.error = to_float(wide(2.0f) * wide(statistics.sumSquares));

    Grid grid;
    grid.fitOffset = searches_offset(*call.offset);
    if (!grid.fitOffset) hold_offset_at_zero(call.offset);
    grid.amplitude = first_amplitude_range(*call.amplitude, "FitToSineCycle: range is too small");
    grid.phase = first_phase_range(*call.phase);
    grid.offset = first_offset_range(statistics);

    float shrink = kSchedule.firstShrink;
    std::int32_t improvingPasses = 0;
    RestartHistory restarts;
    bool repeats = false;
    for (;;) {
        if (evaluate(stretch, grid, best)) {
            ++improvingPasses;
            zoom_amplitude(grid.amplitude, best.amplitude, shrink);
            zoom_phase(grid.phase, best.phase, shrink);
            if (grid.fitOffset) zoom_offset(grid.offset, best.offset, shrink, grid.amplitude.high);
        }
        shrink = halved(shrink);
        const bool restart = improvingPasses < kSchedule.improvingPassesToStay && shrink < kSchedule.restartBelow;
        if (restart) {
            restart_ranges(grid, best, *call.amplitude);
            improvingPasses = 0;
            shrink = kSchedule.firstShrink;
        }
        // The clock is read after every pass, whichever test ends the search.
        const bool timedOut = time_limit_passed(startTime, call.timeLimit);
        if (shrink < kSchedule.stopBelow || timedOut) break;
        repeats = restart && restarts.repeats({grid, best, shrink, improvingPasses});
        if (repeats) break;
    }

    write_fit(call, best, statistics);
    *call.acceptanceFraction = 0.0f;
    const bool timedOut =
        repeats ? limit_could_pass(*call.timeLimit) : time_limit_passed(startTime, call.timeLimit);
    if (timedOut) *call.acceptanceFraction = -1.0f;
}

}  // namespace tavix::sinefit

using namespace tavix;

TAVIX_API(void) FitToSineCycle(const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude,
                               float* phase, float* offset, const uint8_t* mask, float* acceptanceFraction,
                               const float* timeLimit) {
    ModelFpScope fp;
    run_cancellable({amplitude, phase, offset, acceptanceFraction}, [&] {
        sinefit::fit_sine_cycle(
            {samples, startIndex, endIndex, amplitude, phase, offset, mask, acceptanceFraction, timeLimit},
            sinefit::evaluate_grid);
    });
}
