// The one-chain forms, kept as they were before the library interleaved
// them: the same floating-point control, the same expressions (a float sum
// of two floats written out as the compiled library computed it), one chain
// at a time.
#include "support/one_chain_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/fp_control.h"
#include "frame/numeric.h"

namespace tavix::testing {

namespace {

// The velocity window sums and the translation add a float to a float.  An
// optimising compiler makes that one SSE addition (the same number as the
// extended sum rounded to a float), whose NaN, when both operands are NaN, is
// the first operand's: the running sum, the sample.  Unoptimised it stays on
// the x87, which picks the NaN of the larger payload instead.  The oracle
// writes the addition out as the library always shipped it, so that it is
// the same at every optimisation level.
float compiled_float_sum(float first, float second) {
#if defined(__SSE2__)
    __asm__("addss %1, %0" : "+x"(first) : "x"(second));
    return first;
#else
    return to_float(wide(second) + wide(first));
#endif
}

// A normaliser of 1, 0 or NaN asks for means and norm to be computed from the data. Any other
// value is used as the divisor as it stands, with both means left at zero.
bool computes_normalisation(float normaliser) {
    const ext value = wide(normaliser);
    return value == 1.0L || value == 0.0L || value != value;
}

float mean_of(const float* series, std::int32_t count) {
    float sum = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) sum = to_float(wide(sum) + wide(series[k]));
    return to_float(wide(sum) / wide(count));
}

}  // namespace

std::int32_t cross_correlate_one_chain(const float* seriesA, std::int32_t count, const float* seriesB,
                                       std::int32_t wrapLength, std::int32_t maxLag, std::int32_t circular,
                                       float normaliser, float* correlation) {
    ModelFpScope fp;
    // The circular branch takes an index modulo wrapLength, so zero has to leave here, before
    // anything is written.
    if (circular != 0 && wrapLength == 0) return 0;

    float meanA = 0.0f, meanB = 0.0f, norm = normaliser;
    if (computes_normalisation(normaliser)) {
        meanA = mean_of(seriesA, count);
        meanB = mean_of(seriesB, count);
        float squaresA = 0.0f, squaresB = 0.0f;
        for (std::int32_t k = 0; k < count; ++k) {
            const ext deviationA = wide(seriesA[k]) - wide(meanA);
            const ext deviationB = wide(seriesB[k]) - wide(meanB);
            squaresA = to_float(wide(squaresA) + deviationA * deviationA);
            squaresB = to_float(wide(squaresB) + deviationB * deviationB);
        }
        norm = to_float(square_root(wide(squaresB) * wide(squaresA)));
        // A tiny positive norm is raised to 1e-07, but an exact zero stays zero, so a constant
        // series such as all 2s divides 0 by 0 and gives NaN.
        if (wide(norm) < wide(1e-07) && wide(norm) != 0.0L) norm = to_float(wide(1e-07));
    }

    const std::int32_t half = count / 2;
    // Lags stop at half the count. With count 10 and maxLag 8 the limit is 5, so lags -5 to 4 fill
    // slots 0 to 9; correlation needs room for twice the limit.
    const std::int32_t lagLimit = maxLag > half ? half : maxLag;
    if (lagLimit <= 0) return 0;

    const std::int64_t countWide = count;
    const std::int64_t wrap = wrapLength;
    for (std::int32_t j = -lagLimit; j <= lagLimit - 1; ++j) {
        float s = 0.0f;
        if (circular != 0) {
            for (std::int32_t k = 0; k < count; ++k) {
                std::int64_t m = static_cast<std::int64_t>(j) + k;
                // A negative index is raised by count, not by wrapLength, and only then reduced
                // modulo wrapLength. With both 10, lag -2 at k = 0 reads element 8.
                if (m < 0) m += countWide;
                const float partner = seriesB[m % wrap];
                s = to_float(wide(s) + (wide(seriesA[k]) - wide(meanA)) * (wide(partner) - wide(meanB)));
            }
        } else {
            // Without wrapping, only overlapping samples are summed. For count 10, lag -3 pairs k
            // = 3 to 9 with elements 0 to 6, and lag 3 pairs k = 0 to 6 with elements 3 to 9.
            const std::int32_t first = j < 0 ? -j : 0;
            const std::int32_t last = j < 0 ? count - 1 : count - 1 - j;
            for (std::int32_t k = first; k <= last; ++k)
                s = to_float(wide(s) + (wide(seriesA[k]) - wide(meanA)) * (wide(seriesB[k + j]) - wide(meanB)));
        }
        correlation[j + lagLimit] = to_float(wide(s) / wide(norm));
    }

    float largest = 0.0f;
    std::int32_t peakLag = 0;
    for (std::int32_t j = -lagLimit; j <= lagLimit - 1; ++j) {
        const float magnitude = std::fabs(correlation[j + lagLimit]);
        // The strict comparison gives a tie to the lowest lag and never accepts a NaN; if no
        // magnitude exceeds zero, the result is lag 0.
        if (wide(magnitude) > wide(largest)) {
            largest = magnitude;
            peakLag = j;
        }
    }
    return peakLag;
}

std::int32_t filter_one_chain(const float* source, std::int32_t count, const float* kernel, std::int32_t kernelLength,
                              float* destination, const std::uint8_t* mask) {
    ModelFpScope fp;
    if (kernelLength < 0) return count;

    const std::int32_t half = kernelLength / 2;
    const std::int32_t ahead = kernelLength - half;

    float kernelSum = 0.0f;
    for (std::int32_t j = 0; j < kernelLength; ++j) kernelSum = to_float(wide(kernel[j]) + wide(kernelSum));

    // The first half positions have no full window behind them and keep the source values. memmove
    // allows source and destination to overlap.
    const std::int32_t copied = std::clamp(count, std::int32_t{0}, half);
    if (copied > 0) std::memmove(destination, source, static_cast<std::size_t>(copied) * sizeof(float));

    float held = 0.0f;
    // For count 10 and kernel length 5, half is 2 and ahead is 3, so positions 2 to 6 are filtered
    // and 7 to 9 are not written.
    const std::int64_t lastFiltered = std::int64_t{count} - ahead - 1;
    for (std::int64_t i = half; i <= lastFiltered; ++i) {
        float acc = 0.0f;
        if (signed_byte(mask[i]) >= 1) {
            const float* window = source + (i - half);
            for (std::int32_t j = 0; j < kernelLength; ++j)
                acc = to_float(wide(kernel[j]) * wide(window[j]) + wide(acc));
            // The newest sample of the last valid window replaces the whole window wherever the
            // mask rejects a position. It starts at zero and carries forward, so positions must be
            // taken in ascending order.
            if (kernelLength > 0) held = window[kernelLength - 1];
        } else {
            for (std::int32_t j = 0; j < kernelLength; ++j)
                acc = to_float(wide(kernel[j]) * wide(held) + wide(acc));
        }
        // An empty kernel makes both sums zero, so each position becomes NaN.
        destination[i] = to_float(wide(acc) / wide(kernelSum));
    }
    return count;
}

bool calc_velocity_one_chain(float* velocity, const float* position, const float* timeStamps, std::int32_t count,
                             const std::uint8_t* mask, std::int32_t window) {
    ModelFpScope fp;
    // Negating INT32_MIN would overflow, so it becomes width 0, which turns averaging off; other
    // negative windows act as their absolute value.
    const std::int32_t width = window == INT32_MIN ? 0 : (window < 0 ? -window : window);
    const std::int32_t half = width / 2;
    const std::int64_t lastAveraged = std::int64_t{count} - 1 - width;
    // Averaging needs at least 2 * width + 1 samples: a window of 3 starts at count 7.
    const bool averaging = width >= 2 && lastAveraged >= width;

    float* temporary = nullptr;
    if (averaging) {
        // Allocated before the first velocity is stored, so a failure leaves the caller's array
        // untouched.
        temporary = static_cast<float*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(float)));
        if (temporary == nullptr) return false;
    }

    for (std::int32_t i = 1; i < count; ++i) {
        // Both ends of a difference must be valid (mask 1 to 127); otherwise the caller's value
        // stays, as it does in velocity[0].
        if (signed_byte(mask[i]) >= 1 && signed_byte(mask[i - 1]) >= 1)
            velocity[i] = to_float((wide(position[i]) - wide(position[i - 1])) /
                                   (wide(timeStamps[i]) - wide(timeStamps[i - 1])));
    }
    if (!averaging) return true;

    // The last velocity is left out of both copies, so it keeps its plain difference.
    const std::size_t copied = static_cast<std::size_t>(count) - 1;
    std::memcpy(temporary, velocity, copied * sizeof(float));
    for (std::int64_t r = width; r <= lastAveraged; ++r) {
        float sum = 0.0f;
        std::int32_t n = 0;
        // Width 3 averages r - 2 to r, and width 4 averages r - 2 to r + 1. Sums read velocity and
        // store into temporary, so no average feeds a later one. The descending order fixes the
        // rounding and must stay.
        const std::int64_t highest = r + half - 1;
        const std::int64_t lowest = r + half - width;
        for (std::int64_t k = highest; k >= lowest; --k) {
            // Any nonzero byte counts here, including 128 to 255, which the difference step
            // rejects.
            if (mask[k] != 0) {
                ++n;
                sum = compiled_float_sum(sum, velocity[k]);
            }
        }
        // With no sample counted, the copied velocity stands and a division by zero is avoided.
        if (n > 0) temporary[r] = to_float(wide(sum) / wide(n));
    }
    std::memcpy(velocity, temporary, copied * sizeof(float));
    std::free(temporary);
    return true;
}

std::int32_t translate_eye_one_chain(float* samples, std::int32_t count, const float* offset) {
    ModelFpScope fp;
    // Read once before the loop, so the shift stays the same even if offset points into samples.
    const float shift = *offset;
    for (std::int32_t i = 0; i < count; ++i) samples[i] = compiled_float_sum(samples[i], shift);
    return 1;
}

}  // namespace tavix::testing
