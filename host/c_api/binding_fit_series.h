// The entry the Python binding of today calls (through ctypes, by name):
// every fit of one series in one call, with what the binding tells of each
// fit.  Linux only; kept for that binding until it calls
// tavix_host_fit_series (tavix_host.h) itself.  Its first two arguments
// are the numeric library's functions the binding resolved; the host
// library calls the numeric library it is linked to, which is the one the
// binding loaded (the same soname), so it does not need them.
#pragma once

#include <cstdint>

#include "Tavix_Lib.h"

extern "C" {

// What the binding reads of stretch k (four-byte fields, no padding: an
// array of them is a numpy record array).
struct tavix_series_fit {
    int32_t valid;            // valid samples (mask byte and finiteness); 0: nothing fitted
    int32_t notices;          // the fit's notices ("range is too small"), counted, not shown
    int32_t flat;             // 1: the outputs are the flat line at the mean (rejected)
    int32_t bestPasses;       // 1: a full sweep rejected a stretch whose least-squares sine passes
    float amplitudeEstimate;  // the estimates the search started from
    float phaseEstimate;
    float amplitude;  // the fit's outputs
    float phase;
    float offset;
    float acceptanceFraction;  // -1: the time limit ran out (or the search could only repeat itself)
    float seconds;             // the fit's time
    float lsqRatio;            // squared error of the written sine over the least-squares sine's
};

using tavix_fit_stretches_call = decltype(&tavix_fit_stretches);
using tavix_fit_is_flat_call = decltype(&tavix_fit_is_flat);

// tavix_host_fit_series with the binding's arguments and records: returns
// 0 (also when *cancel stopped it: the binding sees its flag), or k + 1
// when the estimates of stretch k come out non-finite (then nothing is
// fitted, and fits[k] holds them).
__attribute__((visibility("default"))) int32_t tavix_fit_series(
    tavix_fit_stretches_call fitStretches, tavix_fit_is_flat_call fitIsFlat, const volatile int* cancel,
    int32_t fullSweep, int32_t fitOffset, const float* samples, const uint8_t* mask, int32_t count,
    const int32_t* starts, const int32_t* ends, const float* amplitudes, const float* phases, float acceptance,
    float timeLimit, tavix_series_fit* fits);
}
