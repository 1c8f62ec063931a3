#include "sine_fit.h"

#include "frame/elapsed_clock.h"
#include "frame/platform.h"

namespace tavix::sinefit {

Stretch make_stretch(const FitCall& call) {
    // The difference wraps as a signed 32-bit value; equal indices give +inf.
    const std::int32_t span = wrapping_sub(call.endIndex, call.startIndex);
    return {call.samples, call.startIndex, call.endIndex, call.mask, to_float(wide(kTwoPi) / wide(span))};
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

bool searches_offset(float* offset) {
    if (*offset >= -999.0f) return true;
    *offset = 0.0f;
    return false;
}

Range first_amplitude_range(float estimate, const char* noticeText) {
    Range amplitude;
    amplitude.low = 0.05f;
    amplitude.high = to_float(wide(1.25f) * wide(estimate));
    if (!(wide(amplitude.high) - wide(amplitude.low) >= wide(0.01f))) {
        amplitude.high = to_float(wide(amplitude.low) + wide(0.01f));
        platform::show_notice(noticeText, "Notice");
    }
    amplitude.step = to_float((wide(amplitude.high) - wide(amplitude.low)) / wide(10.0f));
    return amplitude;
}

float floored_phase_step(float step) { return step >= kLeastPhaseStep ? step : kHalfDegree; }

void zoom_amplitude(Range& amplitude, float bestAmplitude, float shrink) {
    const ext best = wide(bestAmplitude), s = wide(shrink);
    amplitude.low = to_float(best - s * best);
    amplitude.high = to_float(s * best + best);
    if (!(amplitude.low >= 0.001f)) amplitude.low = 0.001f;
    if (!(wide(amplitude.high) - wide(amplitude.low) >= wide(0.001f))) {
        amplitude.high = to_float(wide(amplitude.low) + wide(2.0f));
        amplitude.step = to_float((wide(amplitude.high) - wide(amplitude.low)) / wide(10.0f));
    } else {
        amplitude.step = to_float(s * wide(amplitude.step));
    }
    if (!(amplitude.step >= 0.005f)) amplitude.step = 0.005f;
}

void zoom_offset(Range& offset, float bestOffset, float shrink, float amplitudeHigh) {
    const ext best = wide(bestOffset), s = wide(shrink);
    offset.low = to_float(best - s * best);
    offset.high = to_float(s * best + best);
    if (!(wide(offset.high) - wide(offset.low) >= wide(0.001f))) {
        offset.low = to_float(wide(amplitudeHigh) * wide(-1.0f) / wide(2.0f));
        offset.high = to_float(wide(amplitudeHigh) / wide(2.0f));
        offset.step = to_float((wide(offset.high) - wide(offset.low)) / wide(10.0f));
    } else {
        offset.step = to_float(s * wide(offset.step));
    }
    if (!(offset.step >= 0.005f)) offset.step = 0.005f;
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
