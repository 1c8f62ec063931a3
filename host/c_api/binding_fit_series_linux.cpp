/*
 * Runs the whole series through tavix_host_fit_series into a temporary array of host records, then
 * narrows each record to the binding's layout: the outcome and the findings become two 0/1 fields,
 * and the least-squares sine's own values are dropped. The copy is made whatever status came back,
 * so the estimates of a refused series still reach the binding.
 */
#include <vector>

#include "host/c_api/binding_fit_series.h"
#include "host/include/tavix_host.h"

namespace {

bool rejected(int32_t outcome) {
    return outcome == TAVIX_HOST_REJECTED || outcome == TAVIX_HOST_TIMED_OUT_REJECTED ||
           outcome == TAVIX_HOST_REPEATS_REJECTED;
}

}  // namespace

extern "C" int32_t tavix_fit_series(tavix_fit_stretches_call, tavix_fit_is_flat_call, const volatile int* cancel,
                                    int32_t fullSweep, int32_t fitOffset, const float* samples, const uint8_t* mask,
                                    int32_t count, const int32_t* starts, const int32_t* ends, const float* amplitudes,
                                    const float* phases, float acceptance, float timeLimit, tavix_series_fit* fits) {
    std::vector<tavix_host_fit> fitted(static_cast<std::size_t>(count));
    int32_t at = 0;
    const int32_t status = tavix_host_fit_series(samples, mask, count, starts, ends, amplitudes, phases, fullSweep,
                                                 fitOffset, acceptance, timeLimit, cancel, fitted.data(), &at);
    for (int32_t k = 0; k < count; ++k) {
        const tavix_host_fit& f = fitted[static_cast<std::size_t>(k)];
        fits[k] = {f.valid,
                   f.notices,
                   f.valid > 0 && rejected(f.outcome),
                   (f.findings & TAVIX_HOST_REJECTED_THOUGH_BEST_PASSES) != 0,
                   f.amplitude_estimate,
                   f.phase_estimate,
                   f.amplitude,
                   f.phase,
                   f.offset,
                   f.acceptance_fraction,
                   f.seconds,
                   f.lsq_ratio};
    }
    // The index is shifted by one to tell a refusal at the first stretch from success: at = 0
    // gives 1, at = 4 gives 5.
    return status == TAVIX_HOST_NOT_FINITE ? at + 1 : 0;
}
