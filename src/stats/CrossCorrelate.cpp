#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Tavix_Lib.h"
#include "frame/chains.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

namespace {

// A computed divisor below this (a double) but not zero is raised to it,
// stored as the float nearest it; an exactly zero one is kept, so that a
// constant series gives NaN rather than zeros.
constexpr double kSmallestComputedNorm = 1e-07;

// Lags whose sums run side by side.
constexpr int kLagsAtOnce = kX87ChainsAtOnce;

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

// The lag sums of one call.  The sum of lag j runs over ascending k, over
// the k whose a_k has a partner b_p in series B:
// s = s + (a_k - meanA) * (b_p - meanB), formed in extended precision and
// rounded after every term; the value of the lag is s / norm.
struct LagSums {
    const float* a;
    const float* b;
    std::int32_t count, wrapLength;
    bool circular;
    float meanA, meanB, norm;

    // From step k of lag j on: the partner index of a_k (negative: none) and
    // for how many steps it goes on rising by one (or a_k goes on having none).
    struct Run {
        std::int64_t partner, steps;
    };
    Run run_from(std::int64_t j, std::int64_t k) const {
        const std::int64_t m = j + k;  // 64 bits: j + k passes INT32_MAX for large counts
        const std::int64_t left = count - k;
        if (!circular) {
            // Only the k whose partner k + j lies inside series B take part.
            if (m < 0) return {-1, std::min(left, -m)};
            if (m >= count) return {-1, left};
            return {m, std::min(left, count - m)};
        }
        // A negative index is moved up by the count, not by the wrap length;
        // it is then never negative, so the remainder is an index below
        // |wrapLength|, whatever the sign of wrapLength.
        const std::int64_t wrap = wrapLength < 0 ? -std::int64_t{wrapLength} : std::int64_t{wrapLength};
        const std::int64_t partner = (m < 0 ? m + count : m) % wrap;
        const std::int64_t steps = std::min(left, wrap - partner);
        return {partner, m < 0 ? std::min(steps, -m) : steps};
    }

    // The bytes of series B that circular indexing can reach.
    std::size_t partner_bytes(std::int32_t lagLimit) const {
        if (!circular) return 0;
        const std::int64_t wrap = wrapLength < 0 ? -std::int64_t{wrapLength} : std::int64_t{wrapLength};
        return static_cast<std::size_t>(std::min<std::int64_t>(wrap, std::int64_t{count} + lagLimit - 1)) *
               sizeof(float);
    }

    // One term of a lag's sum; the deviation of a_k is formed once for the
    // lags that run side by side, the same extended value for each.
    static float add_term(float s, ext deviationA, float partner, float meanB) {
        return to_float(wide(s) + deviationA * (wide(partner) - wide(meanB)));
    }

    // Lags firstLag .. firstLag + K - 1 into out[0 .. K - 1].  Where their
    // partners are K neighbours of series B, rising together, the K sums run
    // side by side; elsewhere (the ends of linear lags, a wrap) each runs on
    // alone to the next such stretch.
    template <int K>
    void correlate(std::int64_t firstLag, float* out) const {
        float s[K] = {};
        for (std::int64_t k = 0; k < count;) {
            Run runs[K];
            std::int64_t steps = count - k;
            bool together = true;
            for (int c = 0; c < K; ++c) {
                runs[c] = run_from(firstLag + c, k);
                steps = std::min(steps, runs[c].steps);
                together = together && runs[c].partner >= 0 && runs[c].partner == runs[0].partner + c;
            }
            const float* seriesA = a + k;
            if (together) {
                const float* partners = b + runs[0].partner;
                run_chains<K>(s, steps, [&](auto c, std::int64_t t, float sum) {
                    return add_term(sum, wide(seriesA[t]) - wide(meanA), partners[t + c], meanB);
                });
            } else {
                for (int c = 0; c < K; ++c) {
                    if (runs[c].partner < 0) continue;
                    const float* partners = b + runs[c].partner;
                    float alone[1] = {s[c]};
                    run_chains<1>(alone, steps, [&](auto, std::int64_t t, float sum) {
                        return add_term(sum, wide(seriesA[t]) - wide(meanA), partners[t], meanB);
                    });
                    s[c] = alone[0];
                }
            }
            k += steps;
        }
        for (int c = 0; c < K; ++c) out[c] = to_float(wide(s[c]) / wide(norm));
    }
};

}  // namespace

TAVIX_API(int32_t) CrossCorrelate(const float* seriesA, int32_t count, const float* seriesB, int32_t wrapLength,
                                  int32_t maxLag, int32_t circular, float normaliser, float* correlation) {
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
        if (wide(norm) < wide(kSmallestComputedNorm) && wide(norm) != 0.0L)
            norm = to_float(wide(kSmallestComputedNorm));
    }

    const std::int32_t half = count / 2;
    const std::int32_t lagLimit = maxLag > half ? half : maxLag;
    if (lagLimit <= 0) return 0;

    const LagSums sums{seriesA, seriesB, count, wrapLength, circular != 0, meanA, meanB, norm};
    const std::int32_t lagCount = 2 * lagLimit;
    // Interleaved lags store their values only after all of them are summed;
    // where correlation overlaps a series, each lag is summed and stored
    // before the next reads the series, one at a time.
    const std::size_t seriesBytes = static_cast<std::size_t>(count) * sizeof(float);
    const std::size_t lagBytes = static_cast<std::size_t>(lagCount) * sizeof(float);
    const bool alone = overlaps(correlation, lagBytes, seriesA, seriesBytes) ||
                       overlaps(correlation, lagBytes, seriesB, std::max(seriesBytes, sums.partner_bytes(lagLimit)));
    const auto one = [&](std::int64_t lag) { sums.correlate<1>(-lagLimit + lag, correlation + lag); };
    if (alone) {
        for (std::int32_t lag = 0; lag < lagCount; ++lag) one(lag);
    } else {
        run_in_groups<kLagsAtOnce>(lagCount, [&](std::int64_t first, std::int64_t) {
            sums.correlate<kLagsAtOnce>(-lagLimit + first, correlation + first);
        }, one);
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
