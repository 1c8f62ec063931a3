// Kernels for filter and convolve, and CONVOLVE streamed in blocks.
#pragma once

#include <string>
#include <vector>

#include "options/options.h"

namespace tavix::tool {

// --kernel K.
extern const OptionDefinition kKernelOption;

// "1,2,1" as given, or "boxcar:N" or "gaussian:N" (N taps, sigma (N - 1) / 4)
// or "gaussian:N:SIGMA", each scaled to a sum of 1.  InputError for anything
// else, an entry that is not finite, or (when `nonzeroSum`) a sum of 0.
std::vector<float> parse_kernel(const std::string* text, bool nonzeroSum);

// y[i] = sum over j of kernel[j] * x[i - j], streamed through CONVOLVE in
// blocks of `block` samples (at least the kernel's length).
std::vector<float> convolve_stream(const float* x, int n, const std::vector<float>& kernel, int block);

}  // namespace tavix::tool
