#include "sine_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/elapsed_clock.h"
#include "frame/platform.h"

namespace tavix::sinefit {

Stretch make_stretch(const FitCall& call, pass::CallMemo* memo) {
    // The difference wraps as a signed 32-bit value; equal indices give +inf.
    const std::int32_t span = wrapping_sub(call.endIndex, call.startIndex);
    return {call.samples, call.startIndex, call.endIndex, call.mask, to_float(wide(kTwoPi) / wide(span)), memo};
}

Statistics measure(const Stretch& stretch) {
    Statistics statistics;
    float sum = 0.0f;
    const std::int64_t end = stretch.endIndex;
    for (std::int64_t i = stretch.startIndex; i <= end; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        ++statistics.validCount;
        sum = to_float(wide(sum) + wide(stretch.samples[i]));
    }
    if (statistics.validCount < 1) return statistics;
    statistics.mean = to_float(wide(sum) / wide(statistics.validCount));
    for (std::int64_t i = stretch.startIndex; i <= end; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        statistics.sumSquares = to_float(
            wide(statistics.sumSquares) + square_in_double(wide(stretch.samples[i]) - wide(statistics.mean)));
    }
    return statistics;
}

namespace {

// An offset estimate below this asks for the two-parameter search.
constexpr float kLeastOffsetEstimate = -999.0f;

// The first amplitude range: 0.05 to 1.25 x the estimate, at least 0.01 wide,
// in ten steps.
constexpr struct {
    float low = 0.05f;
    float highPerEstimate = 1.25f;
    float leastSpan = 0.01f;
    float steps = 10.0f;
} kFirstAmplitude;

// The amplitude and offset zooms: the amplitude's low bound and both spans at
// least 0.001, a too narrow amplitude range widened to two whole units, every
// step at least 0.005, and a reset range in ten steps.
constexpr struct {
    float leastAmplitudeLow = 0.001f;
    float leastSpan = 0.001f;
    float amplitudeWidening = 2.0f;
    float offsetResetDivisor = 2.0f;  // a reset offset range is +- amplitudeHigh / 2
    float resetSteps = 10.0f;
    float leastStep = 0.005f;
} kZoom;

// The larger of two bounds, NaN when either is: a NaN reach says nothing.
ext larger(ext a, ext b) {
    return std::isnan(a) || std::isnan(b) ? std::numeric_limits<ext>::quiet_NaN() : std::max(a, b);
}

}  // namespace

bool searches_offset(float offset) { return offset >= kLeastOffsetEstimate; }

void hold_offset_at_zero(float* offset) { *offset = 0.0f; }

Range first_amplitude_range(float estimate, const char* noticeText) {
    Range amplitude;
    amplitude.low = kFirstAmplitude.low;
    amplitude.high = to_float(wide(kFirstAmplitude.highPerEstimate) * wide(estimate));
    if (!(wide(amplitude.high) - wide(amplitude.low) >= wide(kFirstAmplitude.leastSpan))) {
        amplitude.high = to_float(wide(amplitude.low) + wide(kFirstAmplitude.leastSpan));
        platform::show_notice(noticeText, "Notice");
    }
    amplitude.step = to_float((wide(amplitude.high) - wide(amplitude.low)) / wide(kFirstAmplitude.steps));
    return amplitude;
}

float floored_phase_step(float step) { return step >= kLeastPhaseStep ? step : kHalfDegree; }

void zoom_amplitude(Range& amplitude, float bestAmplitude, float shrink) {
    const ext best = wide(bestAmplitude), s = wide(shrink);
    amplitude.low = to_float(best - s * best);
    amplitude.high = to_float(s * best + best);
    if (!(amplitude.low >= kZoom.leastAmplitudeLow)) amplitude.low = kZoom.leastAmplitudeLow;
    if (!(wide(amplitude.high) - wide(amplitude.low) >= wide(kZoom.leastSpan))) {
        amplitude.high = to_float(wide(amplitude.low) + wide(kZoom.amplitudeWidening));
        amplitude.step = to_float((wide(amplitude.high) - wide(amplitude.low)) / wide(kZoom.resetSteps));
    } else {
        amplitude.step = to_float(s * wide(amplitude.step));
    }
    if (!(amplitude.step >= kZoom.leastStep)) amplitude.step = kZoom.leastStep;
}

void zoom_offset(Range& offset, float bestOffset, float shrink, float amplitudeHigh) {
    const ext best = wide(bestOffset), s = wide(shrink);
    offset.low = to_float(best - s * best);
    offset.high = to_float(s * best + best);
    if (!(wide(offset.high) - wide(offset.low) >= wide(kZoom.leastSpan))) {
        offset.low = to_float(wide(amplitudeHigh) * wide(-1.0f) / wide(kZoom.offsetResetDivisor));
        offset.high = to_float(wide(amplitudeHigh) / wide(kZoom.offsetResetDivisor));
        offset.step = to_float((wide(offset.high) - wide(offset.low)) / wide(kZoom.resetSteps));
    } else {
        offset.step = to_float(s * wide(offset.step));
    }
    if (!(offset.step >= kZoom.leastStep)) offset.step = kZoom.leastStep;
}

GridReach reach_of(const Grid& grid) {
    const auto largest = [](const Range& range) {
        return larger(std::fabs(wide(range.low)), std::fabs(wide(range.high)));
    };
    return {wide(grid.amplitude.low), wide(grid.amplitude.high), grid.fitOffset ? largest(grid.offset) : ext{0},
            largest(grid.phase)};
}

namespace {

// The least best amplitude whose zoom by s surely keeps a span of at least
// kZoom.leastSpan, so that its range is not widened by two whole units:
// each bound lies within 2^-24 of its exact value, b (1 - s) and b (1 + s),
// or the low one is the floor; both cases asked for with 2^-22, and the
// quotient raised for its own rounding.
ext least_unwidened_amplitude(ext s) {
    const ext span = wide(kZoom.leastSpan), floor = wide(kZoom.leastAmplitudeLow);
    const ext zoomed = span / (2 * s - 0x1p-21L), floored = (floor + span) / ((1 + s) * (1 - 0x1p-22L));
    return std::max(zoomed, floored) * (1 + 0x1p-40L);
}

}  // namespace

void widen_by_zooms(GridReach& reach, bool fitOffset, float shrink) {
    // Each bound is a float rounding of an exact extended value: 2^-22 of it
    // covers the rounding, and the reach of the pass before is kept, since a
    // pass that does not improve leaves the ranges as they were.  The new
    // amplitudes start at the new low bound and rise.
    const ext s = wide(shrink), down = 1 - 0x1p-22L, up = 1 + 0x1p-22L;
    const GridReach before = reach;
    // The floored low bound is the larger of the floor and the zoomed bound.
    reach.leastAmplitude =
        std::fmin(reach.leastAmplitude, larger(wide(kZoom.leastAmplitudeLow), reach.leastAmplitude * (1 - s) * down));
    const bool widened = !(before.leastAmplitude >= least_unwidened_amplitude(s));
    reach.largestAmplitude =
        (reach.largestAmplitude * (1 + s) + (widened ? wide(kZoom.amplitudeWidening) : ext{0})) * up;
    if (fitOffset)
        reach.largestOffset =
            larger(reach.largestOffset * (1 + s), reach.largestAmplitude / wide(kZoom.offsetResetDivisor)) * up;
}

bool time_limit_passed(float startTime, const float* timeLimit) {
    // The start reading was kept as a float: its rounding (1/128 s near
    // 100,000 s) enters every elapsed time.
    const ext elapsed = elapsed_seconds() - wide(startTime);
    return elapsed > wide(*timeLimit);
}

void write_fit(const FitCall& call, const Best& best, const Statistics& statistics) {
    const float fraction = *call.acceptanceFraction;
    if (!(fraction > 0.0f)) return;
    if (wide(best.error) > wide(statistics.sumSquares) * wide(fraction)) {
        *call.amplitude = 0.0f;
        *call.phase = 0.0f;
        *call.offset = statistics.mean;
    } else {
        *call.amplitude = best.amplitude;
        *call.phase = best.phase;
        *call.offset = best.offset;
    }
}

}  // namespace tavix::sinefit
