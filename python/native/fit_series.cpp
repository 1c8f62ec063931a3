#include "fit_series.h"

#include <cmath>
#include <span>
#include <vector>

#include "host/study/cycle_estimates.h"
#include "host/study/least_squares.h"

namespace {

// One stretch as the fit reads it, from index 0: its samples and their
// bytes, a non-finite sample made invalid (the binding's rule).
struct Stretch {
    std::vector<float> samples;
    std::vector<uint8_t> mask;

    void take(const float* series, const uint8_t* bytes, int32_t start, int32_t end) {
        samples.assign(series + start, series + end + 1);
        mask.resize(samples.size());
        for (std::size_t k = 0; k < samples.size(); ++k)
            mask[k] = std::isfinite(samples[k]) ? (bytes == nullptr ? 1 : bytes[start + k]) : 0;
    }
};

bool given(const float* values, int32_t k) { return values != nullptr && !std::isnan(values[k]); }

// Read as the fits read it: a relaxed atomic load.
bool cancelled(const volatile int* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

}  // namespace

extern "C" int32_t tavix_fit_series(tavix_fit_stretches_call fitStretches, tavix_fit_is_flat_call fitIsFlat,
                                    const volatile int* cancel, int32_t fullSweep, int32_t fitOffset,
                                    const float* samples, const uint8_t* mask, int32_t count, const int32_t* starts,
                                    const int32_t* ends, const float* amplitudes, const float* phases, float acceptance,
                                    float timeLimit, tavix_series_fit* fits) {
    Stretch stretch;
    // Every estimate first: a stretch whose estimates are not finite refuses
    // the whole series before any fit.
    for (int32_t k = 0; k < count; ++k) {
        stretch.take(samples, mask, starts[k], ends[k]);
        const tavix::host::CycleEstimates formed = tavix::host::estimate_cycle(stretch.samples, stretch.mask);
        tavix_series_fit& fit = fits[k];
        fit = {};
        fit.valid = formed.valid;
        fit.amplitudeEstimate = given(amplitudes, k) ? amplitudes[k] : formed.amplitude;
        fit.phaseEstimate = given(phases, k) ? phases[k] : formed.phase;
        if (fit.valid > 0 && !(std::isfinite(fit.amplitudeEstimate) && std::isfinite(fit.phaseEstimate))) return k + 1;
    }
    for (int32_t k = 0; k < count && !cancelled(cancel); ++k) {
        tavix_series_fit& fit = fits[k];
        if (fit.valid == 0) continue;
        stretch.take(samples, mask, starts[k], ends[k]);
        const int32_t first = 0, last = ends[k] - starts[k];
        fit.amplitude = fit.amplitudeEstimate;
        fit.phase = fit.phaseEstimate;
        fit.offset = fitOffset != 0 ? 0.0f : -1000.0f;  // below -999: the two-parameter search
        fit.acceptanceFraction = acceptance;
        fitStretches(fullSweep, stretch.samples.data(), stretch.mask.data(), 1, &first, &last, &fit.amplitude,
                     &fit.phase, &fit.offset, &fit.acceptanceFraction, &timeLimit, &fit.notices, &fit.seconds);
        // The flat line has amplitude and phase 0; the library judges its offset.
        fit.flat = fit.amplitude == 0.0f && fit.phase == 0.0f &&
                   fitIsFlat(stretch.samples.data(), first, last, stretch.mask.data(), fit.amplitude, fit.phase,
                             fit.offset) != 0;
        const tavix::host::LeastSquaresComparison lsq = tavix::host::compare_with_least_squares(
            stretch.samples, stretch.mask, fitOffset != 0, fit.amplitude, fit.phase, fit.offset);
        fit.lsqRatio = lsq.ratio();
        fit.bestPasses = lsq.best_passes(acceptance);
    }
    return 0;
}
