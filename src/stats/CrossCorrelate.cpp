#include <cmath>

#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

namespace {

// The divisor is computed (means removed) for a normaliser of 1.0, of 0.0
// of either sign, or of NaN; any other value is the divisor itself.
bool computes_normalisation(float normaliser) {
    const ext value = wide(normaliser);
    return value == 1.0L || value == 0.0L || value != value;
}

// The running mean of count samples: a float sum, rounded after every
// addition, divided once by the count.
float mean_of(const float* series, std::int32_t count) {
    float sum = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) sum = to_float(wide(sum) + wide(series[k]));
    return to_float(wide(sum) / wide(count));
}

}  // namespace

TAVIX_API(int32_t) CrossCorrelate(const float* seriesA, int32_t count, const float* seriesB, int32_t wrapLength, int32_t maxLag, int32_t circular, float normaliser, float* correlation) {
    ModelFpScope fp;
    // Circular indexing by a wrap length of zero has no partner index to
    // give: such a call reads no sample, writes nothing and returns lag 0, as
    // a call with an empty lag window does.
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
        // A tiny divisor is raised to 1e-07; an exactly zero one is kept, so
        // that a constant series gives NaN rather than zeros.
        if (wide(norm) < wide(1e-07) && wide(norm) != 0.0L) norm = to_float(wide(1e-07));
    }

    const std::int32_t half = count / 2;
    const std::int32_t lagLimit = maxLag > half ? half : maxLag;
    if (lagLimit <= 0) return 0;

    const std::int64_t countWide = count;
    const std::int64_t wrap = wrapLength;
    for (std::int32_t j = -lagLimit; j <= lagLimit - 1; ++j) {
        float s = 0.0f;
        if (circular != 0) {
            for (std::int32_t k = 0; k < count; ++k) {
                // j + k in 64 bits: in 32 it would pass INT32_MAX for counts
                // beyond 2^31 / 1.5.  A negative index is moved up by the
                // count, not by the wrap length; it is then never negative,
                // so the remainder is an index below |wrapLength|.
                std::int64_t m = static_cast<std::int64_t>(j) + k;
                if (m < 0) m += countWide;
                const float partner = seriesB[m % wrap];
                s = to_float(wide(s) + (wide(seriesA[k]) - wide(meanA)) * (wide(partner) - wide(meanB)));
            }
        } else {
            // Only the k whose partner k + j lies inside series B take part.
            const std::int32_t first = j < 0 ? -j : 0;
            const std::int32_t last = j < 0 ? count - 1 : count - 1 - j;
            for (std::int32_t k = first; k <= last; ++k)
                s = to_float(wide(s) + (wide(seriesA[k]) - wide(meanA)) * (wide(seriesB[k + j]) - wide(meanB)));
        }
        correlation[j + lagLimit] = to_float(wide(s) / wide(norm));
    }

    // The first lag of the largest magnitude wins, whatever its sign; a NaN
    // never compares greater, so it is never taken.
    float largest = 0.0f;
    std::int32_t peakLag = 0;
    for (std::int32_t j = -lagLimit; j <= lagLimit - 1; ++j) {
        const float magnitude = std::fabs(correlation[j + lagLimit]);
        if (wide(magnitude) > wide(largest)) {
            largest = magnitude;
            peakLag = j;
        }
    }
    return peakLag;
}
