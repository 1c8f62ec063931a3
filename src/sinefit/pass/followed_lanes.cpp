// The two forms of follow_points (followed_lanes.h): the same float
// operations in the same order for every point, so that they give the same
// bits; the AVX-512 form is compiled for that processor alone and called
// only where the processor and the system allow it.
#include "sinefit/pass/followed_lanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "frame/cancel.h"

// GCC 12 takes the undefined pass-through operand that its own
// _mm512_max_ps hands to the masked builtin for a variable read
// uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tavix::sinefit::pass {
namespace {

using Points = FollowedPoints;

// The samples between two polls of the host's cancel flag.
constexpr std::int32_t kSamplesBetweenPolls = 1 << 16;
static_assert(kSamplesBetweenPolls % kCheckEvery == 0);

bool reached(float sum, float stop, bool equalMayWin) { return equalMayWin ? sum > stop : sum >= stop; }

std::uint64_t every_point(int count) { return count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// One step of one point (the arithmetic of followed_lanes.h).
float step(float sum, float x, float e, float a, float o, float r) {
    const float t = a * e;
    const float u = (x - t) - o;
    const float apart = std::fabs(u) - r;
    const float m = apart > 0.0f ? apart : 0.0f;
    return sum + m * m;
}

std::uint64_t follow_scalar(const Points& p, const float* x, std::int32_t n, float* sums) {
    float sum[Points::kMost] = {};
    const std::uint64_t every = every_point(p.count);
    std::uint64_t done = 0;
    std::int32_t k = 0;
    while (k < n && done != every) {
        const std::int32_t until = n - k >= kCheckEvery ? k + kCheckEvery : n;
        for (int j = 0; j < p.count; ++j) {
            const float* const e = p.estimates[j / Points::kLanes];
            float s = sum[j];
            for (std::int32_t i = k; i < until; ++i) s = step(s, x[i], e[i], p.amplitude[j], p.offset[j], p.reach[j]);
            sum[j] = s;
        }
        k = until;
        for (int j = 0; j < p.count; ++j)
            if (reached(sum[j], p.stopAt[j], (p.equalMayWin >> j) & 1)) done |= std::uint64_t{1} << j;
        if (k % kSamplesBetweenPolls == 0) poll_cancel();
    }
    if (sums)
        for (int j = 0; j < p.count; ++j) sums[j] = sum[j];
    return done;
}

#define TAVIX_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// Blocks of sixteen points in the registers, the samples' value and
// estimate broadcast to every lane.
template <int Blocks>
TAVIX_AVX512 std::uint64_t follow_avx512(const Points& p, const float* x, std::int32_t n, float* sums) {
    __m512 a[Blocks], o[Blocks], r[Blocks], stop[Blocks], sum[Blocks];
    __mmask16 equal[Blocks];
    const float* e[Blocks];
    for (int b = 0; b < Blocks; ++b) {
        a[b] = _mm512_loadu_ps(p.amplitude + b * Points::kLanes);
        o[b] = _mm512_loadu_ps(p.offset + b * Points::kLanes);
        r[b] = _mm512_loadu_ps(p.reach + b * Points::kLanes);
        stop[b] = _mm512_loadu_ps(p.stopAt + b * Points::kLanes);
        sum[b] = _mm512_setzero_ps();
        equal[b] = static_cast<__mmask16>(p.equalMayWin >> (b * Points::kLanes));
        e[b] = p.estimates[b];
    }
    const __m512 zero = _mm512_setzero_ps();
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
    const std::uint64_t every = every_point(p.count);
    std::uint64_t done = 0;
    std::int32_t k = 0;
    while (k < n && done != every) {
        const std::int32_t until = n - k >= kCheckEvery ? k + kCheckEvery : n;
        for (std::int32_t i = k; i < until; ++i) {
            const __m512 xi = _mm512_set1_ps(x[i]);
            for (int b = 0; b < Blocks; ++b) {
                const __m512 t = _mm512_mul_ps(a[b], _mm512_set1_ps(e[b][i]));
                const __m512 u = _mm512_sub_ps(_mm512_sub_ps(xi, t), o[b]);
                const __m512 apart =
                    _mm512_sub_ps(_mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(u), magnitude)), r[b]);
                const __m512 m = _mm512_max_ps(apart, zero);
                sum[b] = _mm512_add_ps(sum[b], _mm512_mul_ps(m, m));
            }
        }
        k = until;
        for (int b = 0; b < Blocks; ++b) {
            // At or above the stop, or above it where an equal sum may win.
            const __mmask16 atLeast = _mm512_cmp_ps_mask(sum[b], stop[b], _CMP_GE_OQ);
            const __mmask16 above = _mm512_cmp_ps_mask(sum[b], stop[b], _CMP_GT_OQ);
            const __mmask16 out = (above & equal[b]) | (atLeast & static_cast<__mmask16>(~equal[b]));
            done |= static_cast<std::uint64_t>(out) << (b * Points::kLanes);
        }
        done &= every;
        if (k % kSamplesBetweenPolls == 0) poll_cancel();
    }
    if (sums) {
        float all[Points::kMost];
        for (int b = 0; b < Blocks; ++b) _mm512_storeu_ps(all + b * Points::kLanes, sum[b]);
        for (int j = 0; j < p.count; ++j) sums[j] = all[j];
    }
    return done;
}

constexpr int kPartials = 16;

// The sixteen partial sums added pairwise: (0 + 1) + (2 + 3), and so on up.
double pairwise(double* partial) {
    for (int width = kPartials / 2; width >= 1; width /= 2)
        for (int i = 0; i < width; ++i) partial[i] = partial[2 * i] + partial[2 * i + 1];
    return partial[0];
}

EstimateSums form_scalar(const double* sine, const double* cosine, const double* x, std::int32_t n, double c, double s,
                         float* estimates) {
    double sines[kPartials] = {}, sampleSines[kPartials] = {}, squares[kPartials] = {};
    for (std::int32_t k = 0; k < n; ++k) {
        const double e = sine[k] * c + cosine[k] * s;
        estimates[k] = static_cast<float>(e);
        const int q = k % kPartials;
        sines[q] += e;
        sampleSines[q] += x[k] * e;
        squares[q] += e * e;
    }
    return {pairwise(sines), pairwise(sampleSines), pairwise(squares)};
}

TAVIX_AVX512 EstimateSums form_avx512(const double* sine, const double* cosine, const double* x, std::int32_t n,
                                      double c, double s, float* estimates) {
    const __m512d vc = _mm512_set1_pd(c), vs = _mm512_set1_pd(s);
    __m512d sines[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    __m512d sampleSines[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    __m512d squares[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    for (std::int32_t k = 0; k < n; k += kPartials) {
        for (int h = 0; h < 2; ++h) {
            const std::int32_t at = k + 8 * h;
            // The lanes past the last sample add nothing to their partials.
            const __mmask8 lanes = n - at >= 8 ? 0xFF : (n - at > 0 ? static_cast<__mmask8>((1u << (n - at)) - 1) : 0);
            if (lanes == 0) break;
            const __m512d e = _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, sine + at), vc),
                                            _mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, cosine + at), vs));
            _mm256_mask_storeu_ps(estimates + at, lanes, _mm512_cvtpd_ps(e));
            sines[h] = _mm512_mask_add_pd(sines[h], lanes, sines[h], e);
            sampleSines[h] = _mm512_mask_add_pd(sampleSines[h], lanes, sampleSines[h],
                                                _mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, x + at), e));
            squares[h] = _mm512_mask_add_pd(squares[h], lanes, squares[h], _mm512_mul_pd(e, e));
        }
    }
    double partial[3][kPartials];
    for (int h = 0; h < 2; ++h) {
        _mm512_storeu_pd(partial[0] + 8 * h, sines[h]);
        _mm512_storeu_pd(partial[1] + 8 * h, sampleSines[h]);
        _mm512_storeu_pd(partial[2] + 8 * h, squares[h]);
    }
    return {pairwise(partial[0]), pairwise(partial[1]), pairwise(partial[2])};
}

}  // namespace

EstimateSums form_estimates(const double* startSine, const double* startCosine, const double* samples,
                            std::int32_t count, double c, double s, float* estimates, bool avx512) {
    return avx512 ? form_avx512(startSine, startCosine, samples, count, c, s, estimates)
                  : form_scalar(startSine, startCosine, samples, count, c, s, estimates);
}

std::uint64_t follow_points(const FollowedPoints& points, const float* samples, std::int32_t count, bool avx512,
                            float* sums) {
    if (points.count == 0) return 0;
    if (!avx512) return follow_scalar(points, samples, count, sums);
    // Lanes past the last point repeat the block's first one.
    FollowedPoints filled = points;
    const int blocks = (points.count + Points::kLanes - 1) / Points::kLanes;
    for (int j = points.count; j < blocks * Points::kLanes; ++j) {
        const int first = j / Points::kLanes * Points::kLanes;
        filled.amplitude[j] = points.amplitude[first];
        filled.offset[j] = points.offset[first];
        filled.reach[j] = points.reach[first];
        filled.stopAt[j] = points.stopAt[first];
    }
    switch (blocks) {
        case 1: return follow_avx512<1>(filled, samples, count, sums);
        case 2: return follow_avx512<2>(filled, samples, count, sums);
        case 3: return follow_avx512<3>(filled, samples, count, sums);
        default: return follow_avx512<4>(filled, samples, count, sums);
    }
}

}  // namespace tavix::sinefit::pass
