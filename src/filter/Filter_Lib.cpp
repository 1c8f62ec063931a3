#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

// Smooths source into destination with the caller's kernel, divided by the
// sum of its weights.  The window of output position i is
// source[i - h] .. source[i + u - 1] with h = kernelLength / 2 and
// u = kernelLength - h.  The first h entries are copied, positions h to
// count - u - 1 are filtered, and the last u entries of destination keep the
// caller's values.  Only the output position's own mask byte is consulted:
// at an invalid position every weight is fed the held value, the newest
// sample of the last valid position's window (0.0 before any).
TAVIX_API(int32_t) Filter_Lib(const float* source, int32_t count, const float* kernel,
                              int32_t kernelLength, float* destination, const uint8_t* mask) {
    ModelFpScope fp;

    // A negative kernel length names no weights and no window: nothing is
    // read or written and the result is still count.
    if (kernelLength < 0) return count;

    const std::int32_t half = kernelLength / 2;        // h: window samples before i
    const std::int32_t ahead = kernelLength - half;    // u: window samples from i on

    float kernelSum = 0.0f;
    for (std::int32_t j = 0; j < kernelLength; ++j) kernelSum = to_float(wide(kernel[j]) + wide(kernelSum));

    // A count below h cannot hold the whole head: only the count entries the
    // caller has are copied (none for a count of 0 or less), and nothing is
    // filtered, since the last filtered position count - u - 1 lies below h.
    const std::int32_t copied = std::clamp(count, std::int32_t{0}, half);
    if (copied > 0) std::memmove(destination, source, static_cast<std::size_t>(copied) * sizeof(float));

    float held = 0.0f;
    const std::int64_t lastFiltered = std::int64_t{count} - ahead - 1;
    for (std::int64_t i = half; i <= lastFiltered; ++i) {
        float acc = 0.0f;
        if (signed_byte(mask[i]) >= 1) {
            const float* window = source + (i - half);
            for (std::int32_t j = 0; j < kernelLength; ++j)
                acc = to_float(wide(kernel[j]) * wide(window[j]) + wide(acc));
            // The held value follows every weight, so it ends as the newest
            // sample of the window.
            if (kernelLength > 0) held = window[kernelLength - 1];
        } else {
            for (std::int32_t j = 0; j < kernelLength; ++j)
                acc = to_float(wide(kernel[j]) * wide(held) + wide(acc));
        }
        destination[i] = to_float(wide(acc) / wide(kernelSum));
    }
    return count;
}
