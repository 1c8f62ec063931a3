// Filter_Lib as hosts call it.  With k weights, output position i is the
// weighted mean of source[i - k/2, i - k/2 + k); the routine copies the
// first k/2 entries of the source and leaves the last k - k/2 unwritten.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavix::host {

struct FilterWindow {
    explicit FilterWindow(int weights) : before(weights / 2), after(weights - weights / 2) {}
    // How many leading entries of its output Filter_Lib writes over
    // `count` samples; the others keep what they held.
    int written(int count) const { return std::max(count - after, 0); }

    int before;  // samples of a position's window before it
    int after;   // samples from the position on
};

// Filter_Lib of `source` into `out`, where a position whose window holds a
// NaN or infinite sample is smoothed as an invalid one (the held value), so
// that no non-finite sample reaches an output.  A null `mask` makes every
// position valid.  Returns how many leading entries of `out` are written.
int filter_finite(const float* source, const std::uint8_t* mask, int count, const float* kernel, int weights,
                  float* out);

}  // namespace tavix::host
