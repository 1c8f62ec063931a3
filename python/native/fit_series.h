// The Python binding's helper: every fit of one series in one call, with
// what the binding tells of each fit formed beside it, so that the binding
// gives up the interpreter's lock once per series instead of around every
// step of every fit.  Linux only; it calls the numeric library the binding
// loaded through the two pointers it is handed (no link to any other).
#pragma once

#include <cstdint>

#include "Tavix_Lib.h"

extern "C" {

// What the helper forms of stretch k (four-byte fields, no padding: the
// binding reads an array of them as a numpy record array).
struct tavix_series_fit {
    int32_t valid;            // valid samples (mask byte and finiteness); 0: nothing fitted
    int32_t notices;          // the fit's notices ("range is too small"), counted, not shown
    int32_t flat;             // 1: the outputs are the flat line at the mean (rejected)
    int32_t bestPasses;       // 1: the least-squares sine passes the acceptance test
    float amplitudeEstimate;  // the estimates the search started from
    float phaseEstimate;
    float amplitude;  // the fit's outputs
    float phase;
    float offset;
    float acceptanceFraction;  // -1: the time limit ran out (or the search could only repeat itself)
    float seconds;             // the fit's time on the library's clock
    float lsqRatio;            // squared error of the written sine over the least-squares sine's
};

using tavix_fit_stretches_call = decltype(&tavix_fit_stretches);
using tavix_fit_is_flat_call = decltype(&tavix_fit_is_flat);

// Fits samples[starts[k]..ends[k]] for k = 0 .. count - 1, in order, on the
// calling thread, as FitToSine2CosCycle (fullSweep non-zero) or
// FitToSineCycle makes the fit: a sample is valid when its mask byte is
// (null mask: every byte 1) and it is finite; the estimates are
// amplitudes[k] and phases[k] where those are given and not NaN, else
// formed from the data; the offset is fitted (fitOffset non-zero) or held
// at 0.  Stops after the fit during which *cancel (when not null) became
// non-zero.  Returns 0, or k + 1 when the estimates of stretch k come out
// non-finite: then nothing is fitted, and fits[k] holds them.
__attribute__((visibility("default"))) int32_t tavix_fit_series(
    tavix_fit_stretches_call fitStretches, tavix_fit_is_flat_call fitIsFlat, const volatile int* cancel,
    int32_t fullSweep, int32_t fitOffset, const float* samples, const uint8_t* mask, int32_t count,
    const int32_t* starts, const int32_t* ends, const float* amplitudes, const float* phases, float acceptance,
    float timeLimit, tavix_series_fit* fits);
}
