// The sine-cycle fit with a narrow phase window around the estimate, zooms
// with the phase clamped to +-pi, and restarts on wide ranges when a stage
// improves too rarely.
#include <bit>
#include <cmath>

#include "Tavix_Lib.h"
#include "frame/elapsed_clock.h"
#include "frame/fp_control.h"
#include "sine_fit.h"

namespace tavix::sinefit {
namespace {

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

bool same_bits(const Best& a, const Best& b) {
    return std::bit_cast<std::uint32_t>(a.amplitude) == std::bit_cast<std::uint32_t>(b.amplitude) &&
           std::bit_cast<std::uint32_t>(a.phase) == std::bit_cast<std::uint32_t>(b.phase) &&
           std::bit_cast<std::uint32_t>(a.offset) == std::bit_cast<std::uint32_t>(b.offset) &&
           std::bit_cast<std::uint32_t>(a.error) == std::bit_cast<std::uint32_t>(b.error);
}

}  // namespace

void fit_sine_cycle(const FitCall& call, GridEvaluator evaluate) {
    const Stretch stretch = make_stretch(call);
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
    grid.fitOffset = searches_offset(call.offset);
    grid.amplitude = first_amplitude_range(*call.amplitude, "FitToSineCycle: range is too small");
    grid.phase = first_phase_range(*call.phase);
    grid.offset = first_offset_range(statistics);

    float shrink = 0.5f;
    std::int32_t improvingPasses = 0;
    // A search under a NaN or infinite time limit that restarts from the same
    // best grid point as at its previous restart would repeat that stage
    // unchanged for ever: nothing can improve any more, so it ends there.
    // Finite limits are not affected.
    bool restarted = false;
    Best bestAtLastRestart;
    for (;;) {
        if (evaluate(stretch, grid, best)) {
            ++improvingPasses;
            zoom_amplitude(grid.amplitude, best.amplitude, shrink);
            zoom_phase(grid.phase, best.phase, shrink);
            if (grid.fitOffset) zoom_offset(grid.offset, best.offset, shrink, grid.amplitude.high);
        }
        shrink = to_float(wide(0.5f) * wide(shrink));
        bool repeatsForEver = false;
        if (improvingPasses < 2 && shrink < 0.125f) {
            restart_ranges(grid, best, *call.amplitude);
            improvingPasses = 0;
            shrink = 0.5f;
            repeatsForEver = restarted && same_bits(best, bestAtLastRestart) && !std::isfinite(*call.timeLimit);
            restarted = true;
            bestAtLastRestart = best;
        }
        // The clock is read after every pass, whichever test ends the search.
        const bool timedOut = time_limit_passed(startTime, call.timeLimit);
        if (shrink < 0.025f || timedOut || repeatsForEver) break;
    }

    write_fit(call, best, statistics);
    *call.acceptanceFraction = 0.0f;
    if (time_limit_passed(startTime, call.timeLimit)) *call.acceptanceFraction = -1.0f;
}

}  // namespace tavix::sinefit

using namespace tavix;

TAVIX_API(void) FitToSineCycle(const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude,
                               float* phase, float* offset, const uint8_t* mask, float* acceptanceFraction,
                               const float* timeLimit) {
    ModelFpScope fp;
    sinefit::fit_sine_cycle({samples, startIndex, endIndex, amplitude, phase, offset, mask, acceptanceFraction, timeLimit},
                            sinefit::evaluate_grid);
}
