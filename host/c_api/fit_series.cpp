// tavix_host_fit_series: every fit of a series in one call.
#include <cmath>

#include "host/c_api/calls.h"
#include "host/study/fit.h"

namespace tavix::host::c_api {

namespace {

// A null array and a NaN entry mean the same: the request keeps its default. A caller can so set
// the amplitude of some stretches and leave the others open.
bool given(const float* values, int32_t k) { return values != nullptr && !std::isnan(values[k]); }

// The flag may be set from another thread while fits run, so each call loads it afresh. Relaxed
// order is enough because no other data is handed over with the flag.
bool cancelled(const volatile int* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

// The request of stretch k.
FitRequest stretch_request(const float* samples, const uint8_t* mask, int32_t start, int32_t end, bool fullSweep,
                           bool fitOffset, float acceptance, float timeLimit) {
    FitRequest q;
    q.fullSweep = fullSweep;
    q.samples = samples;
    q.mask = mask;
    q.first = start;
    q.last = end;
    q.fitOffset = fitOffset;
    q.acceptance = acceptance;
    q.timeLimit = timeLimit;
    return q;
}

tavix_host_fit fit_of(const FitResult& f, bool fullSweep, std::int32_t notices) {
    // Starts from all zeros, so a field of the record that is not set below reads as 0.
    tavix_host_fit fit{};
    fit.valid = f.valid;
    fit.notices = notices;
    fit.outcome = static_cast<std::int32_t>(f.kind());
    fit.findings = findings_bits(findings_of(f, fullSweep));
    fit.amplitude_estimate = f.amplitudeEstimate;
    fit.phase_estimate = f.phaseEstimate;
    fit.amplitude = f.amplitude;
    fit.phase = f.phase;
    fit.offset = f.offset;
    fit.acceptance_fraction = f.acceptance;
    fit.seconds = static_cast<float>(f.seconds);
    fit.lsq_ratio = f.lsqRatio;
    fit.lsq_amplitude = f.lsqAmplitude;
    fit.lsq_phase = f.lsqPhase;
    fit.lsq_offset = f.lsqOffset;
    return fit;
}

}  // namespace

}  // namespace tavix::host::c_api

// Two passes over the stretches, both writing fits. After a cancellation, the records before *at
// are finished fits, and those from *at on hold only the valid count and the estimates of the
// first pass. After a non-finite estimate, nothing beyond fits[*at] has been written.
extern "C" int32_t tavix_host_fit_series(const float* samples, const uint8_t* mask, int32_t count,
                                         const int32_t* starts, const int32_t* ends, const float* amplitudes,
                                         const float* phases, int32_t full_sweep, int32_t fit_offset, float acceptance,
                                         float time_limit, const volatile int* cancel, tavix_host_fit* fits,
                                         int32_t* at) {
    using namespace tavix::host;
    using namespace tavix::host::c_api;
    *at = 0;
    return guarded([&]() -> std::int32_t {
        std::vector<FitRequest> requests;
        // Every estimate first: estimates that are not finite refuse the
        // whole series before any fit.
        for (int32_t k = 0; k < count; ++k) {
            FitRequest q = stretch_request(samples, mask, starts[k], ends[k], full_sweep != 0, fit_offset != 0,
                                           acceptance, time_limit);
            if (given(amplitudes, k)) q.amplitude = amplitudes[k];
            if (given(phases, k)) q.phase = phases[k];
            const FitEstimates e = fit_estimates(q);
            fits[k] = {};
            fits[k].valid = e.valid;
            fits[k].amplitude_estimate = e.amplitude;
            fits[k].phase_estimate = e.phase;
            // A stretch without valid samples is let through whatever its estimates are, so one
            // empty stretch does not refuse the series.
            if (e.valid > 0 && !(std::isfinite(e.amplitude) && std::isfinite(e.phase))) {
                *at = k;
                return failed(TAVIX_HOST_NOT_FINITE,
                              "stretch " + std::to_string(k) + ": the estimates formed from the data are not finite");
            }
            requests.push_back(q);
        }
        for (int32_t k = 0; k < count; ++k) {
            if (cancelled(cancel)) {
                *at = k;
                return failed(TAVIX_HOST_CANCELLED, "cancelled");
            }
            FitRequest& q = requests[static_cast<std::size_t>(k)];
            // The request carries the flag too, so that a fit already running can stop. Such a fit
            // comes back abandoned, and its result is not copied over the estimates in fits[k].
            q.cancel = cancel;
            std::int32_t notices = 0;
            // The count lives for this turn of the loop only. The request keeps the pointer but is
            // not used again afterwards.
            q.notices = &notices;
            const FitResult f = run_fit(q);
            if (f.abandoned) {
                *at = k;
                return failed(TAVIX_HOST_CANCELLED, "cancelled");
            }
            fits[k] = fit_of(f, full_sweep != 0, notices);
        }
        return TAVIX_HOST_OK;
    });
}
