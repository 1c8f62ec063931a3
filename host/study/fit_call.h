// The library's fit call with what a host asks around it, one
// implementation per platform (fit_call_linux.cpp, fit_call_windows.cpp):
// the cancel flag and the counting of notices where the library has them,
// and the test whether its outputs are the flat line a rejected fit writes.
#pragma once

#include <cstdint>

namespace tavix::host {

struct FitCall {
    bool fullSweep;
    const float* samples;
    const std::uint8_t* mask;
    int first, last;
    float *amplitude, *phase, *offset, *acceptance;
    const float* timeLimit;
    const volatile int* cancel;  // null: none
    std::int32_t* notices;       // null: shown as the library shows them
};

void call_fit(const FitCall& call);

// Whether the outputs are the flat line at the mean: by the library itself
// where it has tavix_fit_is_flat, else against `mean` formed as the library
// forms it.
bool is_flat_line(const FitCall& call, float mean);

}  // namespace tavix::host
