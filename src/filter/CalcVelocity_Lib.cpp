#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tavix_Lib.h"
#include "frame/chains.h"
#include "frame/float_sum.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

namespace {

// A window sum adds floats to a float, sum = velocity[k] + sum, one float
// sum at a time (frame/float_sum.h), the running sum the first operand.  A
// sample whose mask byte is zero adds +0.0 instead of being skipped: the sum
// starts at +0.0 and a rounded sum is -0.0 only when both operands are, so
// it is never -0.0, and +0.0 leaves any other sum, NaN included, as it is.

// The mean of a window, sum / n rounded to a float.  For n up to 2^24 a
// float holds n exactly, and the extended quotient of two floats rounded to a
// float is the float quotient rounded once (2 x 24 + 2 bits and more, so the
// double rounding is innocuous; near a subnormal result the two roundings
// would have to fall within 2^-190 of a half-way point that the exact
// quotient misses by 2^-150 / n at least), which the float division gives
// several times faster.  Only the sum can be NaN, so there is no choice of
// NaN to make.
inline float window_mean(float sum, std::int32_t n) {
    if (n <= (1 << 24)) return sum / static_cast<float>(n);
    return to_float(wide(sum) / wide(n));
}

// The sums of the windows of one averaging call, over the samples of the
// windows with +0.0 in place of those whose mask byte is zero; the window of
// position r covers indices r + h - w .. r + h - 1, summed from the highest
// down.
struct WindowSums {
    const float* samples;
    std::int32_t width, half;

    float at(std::int64_t r) const {
        float sum = 0.0f;
        for (std::int64_t k = r + half - 1; k >= r + half - width; --k) sum = float_sum(sum, samples[k]);
        return sum;
    }

#if defined(__SSE2__)
    // Positions r .. r + 15 side by side, four to a vector.
    static constexpr int kVectors = 4;
    static constexpr int kPositionsAtOnce = 4 * kVectors;

    void at_once(std::int64_t r, float* out) const {
        __m128 sums[kVectors];
        for (__m128& v : sums) v = _mm_setzero_ps();
        const float* highest = samples + r + half - 1;
        run_chains<kVectors>(sums, width, [&](auto v, std::int64_t d, __m128 lanes) {
            return float_sums(lanes, _mm_loadu_ps(highest - d + 4 * v));
        });
        for (int v = 0; v < kVectors; ++v) _mm_storeu_ps(out + 4 * v, sums[v]);
    }
#else
    static constexpr int kPositionsAtOnce = 1;
    void at_once(std::int64_t r, float* out) const { out[0] = at(r); }
#endif
};

}  // namespace

// Velocity from position and time, in place.  First the difference quotient
// of every pair of neighbours whose mask bytes, read as signed 8-bit values,
// are both at least 1; elsewhere the caller's value stays.  Then, for a window
// magnitude w of 2 or more, positions w to count - 1 - w become the mean of
// the samples with a non-zero mask byte among indices r + h - w .. r + h - 1
// (h = w / 2): for an odd width the window reaches one sample further back
// than forward.  Every mean reads the quotients, never another mean, so the
// windows read their samples from a zero-filled temporary of count + 1
// floats, which leaves velocity free to take the means.  (Collecting the
// means in the temporary and copying it back over velocity entries
// 0 .. count - 2 gives the same.)  velocity[0] and velocity[count - 1] are
// never written.
TAVIX_API(void) CalcVelocity_Lib(float* velocity, const float* position, const float* timeStamps,
                                 int32_t count, const uint8_t* mask, int32_t window) {
    ModelFpScope fp;

    // The sign of the window is ignored.  The most negative value has no
    // positive magnitude and, like 0 and 1, turns the averaging off.
    const std::int32_t width = window == INT32_MIN ? 0 : (window < 0 ? -window : window);
    const std::int32_t half = width / 2;
    const std::int64_t lastAveraged = std::int64_t{count} - 1 - width;

    // With fewer than 2w + 1 samples no position is averaged, so no
    // temporary is obtained.  That covers a count below 1 with a width of 2
    // or more, where copies into a temporary and back would have a negative
    // length: there is nothing to differentiate or average, and the routine
    // reads and writes nothing.
    const bool averaging = width >= 2 && lastAveraged >= width;

    // The temporary (one of the library's two allocations, beside the fits'
    // phase table) is obtained before anything is written: when it cannot be
    // had, the routine returns at once and velocity keeps exactly the
    // caller's values, never a half-finished result.
    float* temporary = nullptr;
    if (averaging) {
        temporary = static_cast<float*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(float)));
        if (temporary == nullptr) return;
    }

    // The windows read velocity as the differences leave it, never a mean.
    // The temporary gets those samples as each is final, +0.0 where the mask
    // byte is zero, so that the windows need not test it; velocity is then
    // free to take the means.
    for (std::int32_t i = 1; i < count; ++i) {
        if (signed_byte(mask[i]) >= 1 && signed_byte(mask[i - 1]) >= 1)
            velocity[i] = to_float((wide(position[i]) - wide(position[i - 1])) /
                                   (wide(timeStamps[i]) - wide(timeStamps[i - 1])));
        if (averaging) temporary[i] = mask[i] != 0 ? velocity[i] : 0.0f;
    }
    if (!averaging) return;

    // Each mean is its window's sum divided by the count of non-zero mask
    // bytes, which slides along with the window.  Where the count is 0 the
    // position keeps its quotient.
    const WindowSums windows{temporary, width, half};
    std::int32_t valid = 0;
    for (std::int64_t k = half; k <= width + half - 1; ++k) valid += mask[k] != 0;
    const auto store_mean = [&](std::int64_t r, float sum) {
        if (valid > 0) velocity[r] = window_mean(sum, valid);
        if (r < lastAveraged) valid += (mask[r + half] != 0) - (mask[r + half - width] != 0);
    };
    run_in_groups<WindowSums::kPositionsAtOnce>(
        lastAveraged - width + 1,
        [&](std::int64_t first, std::int64_t repeated) {
            float sums[WindowSums::kPositionsAtOnce];
            windows.at_once(width + first, sums);
            for (int c = static_cast<int>(repeated); c < WindowSums::kPositionsAtOnce; ++c)
                store_mean(width + first + c, sums[c]);
        },
        [&](std::int64_t c) { store_mean(width + c, windows.at(width + c)); });
    std::free(temporary);
}
