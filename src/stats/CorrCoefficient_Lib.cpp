#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"
#include "frame/platform.h"

using namespace tavix;

namespace {

constexpr const char* kCaption = "Error";

float refuse(const char* text) {
    platform::show_notice(text, kCaption);
    return 0.0f;
}

}  // namespace

TAVIX_API(float) CorrCoefficient_Lib(const float* seriesA, const float* seriesB, const uint8_t* mask,
                                     int32_t startIndex, int32_t endIndex) {
    ModelFpScope fp;
    // The first test looks at endIndex alone, so 0..1 is "no sample size"
    // although it names two samples.
    if (endIndex < 2) return refuse("Correlation Error: no sample size");
    if (wrapping_sub(endIndex, startIndex) < 2) return refuse("Correlation Error: start sample");

    float n = 0.0f, sumA = 0.0f, sumAA = 0.0f, sumB = 0.0f, sumBB = 0.0f, sumAB = 0.0f;
    // A 64-bit counter, so that an endIndex of INT32_MAX ends the loop.
    for (std::int64_t i = startIndex; i <= endIndex; ++i) {
        if (mask[i] == 0) continue;
        const ext a = wide(seriesA[i]);
        const ext b = wide(seriesB[i]);
        // Each running sum is a float, rounded after every addition.
        sumA = to_float(wide(sumA) + a);
        sumAA = to_float(wide(sumAA) + a * a);
        sumB = to_float(wide(sumB) + b);
        sumBB = to_float(wide(sumBB) + b * b);
        sumAB = to_float(wide(sumAB) + a * b);
        n = to_float(wide(n) + 1.0L);
    }
    if (!(wide(n) >= 1.0L)) return refuse("Correlation Error: no sample size");

    const ext varianceA = wide(sumAA) - wide(sumA) * wide(sumA) / wide(n);
    const ext varianceB = wide(sumBB) - wide(sumB) * wide(sumB) / wide(n);
    // The denominator is stored as a float before it divides.  Rounding can
    // make one variance term negative, and then its square root is NaN.
    const float denominator = to_float(square_root(varianceA * varianceB));
    if (wide(denominator) == 0.0L || denominator != denominator) return refuse("Correlation Error: no variance");

    // Not clamped: rounding may carry r a little beyond -1 or 1.
    return to_float((wide(sumAB) - wide(sumA) * wide(sumB) / wide(n)) / wide(denominator));
}
