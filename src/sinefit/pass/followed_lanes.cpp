// The two forms of follow_points (followed_lanes.h): the same floats from
// the same operations in the same order for every point (where the lanes
// take an identity's shorter form, it is said), so that they give the same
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
            const float* const e = p.estimates + p.phase[j];
            float s = sum[j];
            for (std::int32_t i = k; i < until; ++i)
                s = step(s, x[i], e[i * Points::kPhases], p.amplitude[j], p.offset[j], p.reach[j]);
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

// The range operation's choice of the larger magnitude (bits 1:0), with
// the sign bit cleared (bits 3:2).
constexpr int kLargerMagnitude = 0b1011;

// Blocks of sixteen points in the registers; each sample's value is
// broadcast to every lane and its phases' estimates (four floats) to every
// lane's own phase.
template <int Blocks>
TAVIX_AVX512 std::uint64_t follow_avx512(const Points& p, const float* x, std::int32_t n, float* sums) {
    __m512 a[Blocks], o[Blocks], r[Blocks], stop[Blocks], sum[Blocks];
    __m512i phase[Blocks];
    __mmask16 equal[Blocks];
    for (int b = 0; b < Blocks; ++b) {
        a[b] = _mm512_loadu_ps(p.amplitude + b * Points::kLanes);
        o[b] = _mm512_loadu_ps(p.offset + b * Points::kLanes);
        r[b] = _mm512_loadu_ps(p.reach + b * Points::kLanes);
        stop[b] = _mm512_loadu_ps(p.stopAt + b * Points::kLanes);
        phase[b] = _mm512_loadu_si512(p.phase + b * Points::kLanes);
        sum[b] = _mm512_setzero_ps();
        equal[b] = static_cast<__mmask16>(p.equalMayWin >> (b * Points::kLanes));
    }
    const std::uint64_t every = every_point(p.count);
    std::uint64_t done = 0;
    std::int32_t k = 0;
    while (k < n && done != every) {
        const std::int32_t until = n - k >= kCheckEvery ? k + kCheckEvery : n;
        for (std::int32_t i = k; i < until; ++i) {
            const __m512 xi = _mm512_set1_ps(x[i]);
            const __m512 phases = _mm512_broadcast_f32x4(_mm_loadu_ps(p.estimates + i * Points::kPhases));
            for (int b = 0; b < Blocks; ++b) {
                const __m512 t = _mm512_mul_ps(a[b], _mm512_permutexvar_ps(phase[b], phases));
                const __m512 u = _mm512_sub_ps(_mm512_sub_ps(xi, t), o[b]);
                // max(|u|, R) - R: max(|u| - R, 0) in one operation fewer
                // (the same float for every finite u: |u| - R where it is
                // not below 0, else R - R = +0).
                const __m512 m = _mm512_sub_ps(_mm512_range_ps(u, r[b], kLargerMagnitude), r[b]);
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

// The partial sums of one phase, and their totals.
struct Partials {
    double sines[kPartials] = {}, sampleSines[kPartials] = {}, squares[kPartials] = {};
    EstimateSums total() { return {pairwise(sines), pairwise(sampleSines), pairwise(squares)}; }
};

// Samples from..n-1, one at a time, into the partials and the estimates.
void form_tail(const double* sine, const double* cosine, const float* x, std::int32_t from, std::int32_t n,
               const double* c, const double* s, int phases, float* estimates, Partials* partials) {
    for (std::int32_t k = from; k < n; ++k) {
        const int q = k % kPartials;
        for (int i = 0; i < phases; ++i) {
            const double e = sine[k] * c[i] + cosine[k] * s[i];
            estimates[k * Points::kPhases + i] = static_cast<float>(e);
            partials[i].sines[q] += e;
            partials[i].sampleSines[q] += static_cast<double>(x[k]) * e;
            partials[i].squares[q] += e * e;
        }
    }
}

// Sixteen samples at a time (the partials of sample k in lane k mod 8 of
// half (k mod 16) / 8); the estimates of four phases interleaved by
// transposing their eight floats.
template <int Phases>
TAVIX_AVX512 void form_avx512(const double* sine, const double* cosine, const float* x, std::int32_t n, const double* c,
                              const double* s, float* estimates, Partials* partials) {
    __m512d sines[Phases][2], sampleSines[Phases][2], squares[Phases][2], vc[Phases], vs[Phases];
    for (int i = 0; i < Phases; ++i) {
        vc[i] = _mm512_set1_pd(c[i]);
        vs[i] = _mm512_set1_pd(s[i]);
        for (int h = 0; h < 2; ++h) sines[i][h] = sampleSines[i][h] = squares[i][h] = _mm512_setzero_pd();
    }
    const std::int32_t whole = n / kPartials * kPartials;
    for (std::int32_t k = 0; k < whole; k += kPartials) {
        for (int h = 0; h < 2; ++h) {
            const std::int32_t at = k + 8 * h;
            const __m512d sk = _mm512_loadu_pd(sine + at), ck = _mm512_loadu_pd(cosine + at),
                          xk = _mm512_cvtps_pd(_mm256_loadu_ps(x + at));
            __m256 f[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
            for (int i = 0; i < Phases; ++i) {
                const __m512d e = _mm512_add_pd(_mm512_mul_pd(sk, vc[i]), _mm512_mul_pd(ck, vs[i]));
                f[i] = _mm512_cvtpd_ps(e);
                sines[i][h] = _mm512_add_pd(sines[i][h], e);
                sampleSines[i][h] = _mm512_add_pd(sampleSines[i][h], _mm512_mul_pd(xk, e));
                squares[i][h] = _mm512_add_pd(squares[i][h], _mm512_mul_pd(e, e));
            }
            // Samples at..at+7 of phases 0..3: a 4 x 8 transposition.
            const __m256 t0 = _mm256_unpacklo_ps(f[0], f[1]), t1 = _mm256_unpackhi_ps(f[0], f[1]);
            const __m256 t2 = _mm256_unpacklo_ps(f[2], f[3]), t3 = _mm256_unpackhi_ps(f[2], f[3]);
            const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
            const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
            float* const out = estimates + at * Points::kPhases;
            _mm256_storeu_ps(out, _mm256_permute2f128_ps(u0, u1, 0x20));
            _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
            _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
            _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
        }
    }
    for (int i = 0; i < Phases; ++i)
        for (int h = 0; h < 2; ++h) {
            _mm512_storeu_pd(partials[i].sines + 8 * h, sines[i][h]);
            _mm512_storeu_pd(partials[i].sampleSines + 8 * h, sampleSines[i][h]);
            _mm512_storeu_pd(partials[i].squares + 8 * h, squares[i][h]);
        }
    form_tail(sine, cosine, x, whole, n, c, s, Phases, estimates, partials);
}

// The largest float at most each (non-negative) double: the nearest one,
// less one in its bits where it lies above (followed_sums.h, float_at_most).
TAVIX_AVX512 __m256 floats_at_most(__m512d x) {
    const __m256 nearest = _mm512_cvtpd_ps(x);
    const __mmask8 above = _mm512_cmp_pd_mask(_mm512_cvtps_pd(nearest), x, _CMP_GT_OQ);
    const __m256i bits = _mm256_castps_si256(nearest);
    return _mm256_castsi256_ps(_mm256_mask_sub_epi32(bits, above, bits, _mm256_set1_epi32(1)));
}

// Eight points a half, each half its own chain of float additions.
template <int Halves>
TAVIX_AVX512 std::uint32_t precise_avx512(const PrecisePoints& p, const double* sine, const double* cosine,
                                          const double* x, std::int32_t n, float* sums) {
    __m512d c[Halves], s[Halves], a[Halves], o[Halves], r[Halves];
    __m256 stop[Halves], sum[Halves];
    __mmask8 equal[Halves];
    for (int h = 0; h < Halves; ++h) {
        c[h] = _mm512_loadu_pd(p.cosine + 8 * h);
        s[h] = _mm512_loadu_pd(p.sine + 8 * h);
        a[h] = _mm512_loadu_pd(p.amplitude + 8 * h);
        o[h] = _mm512_loadu_pd(p.offset + 8 * h);
        r[h] = _mm512_loadu_pd(p.reach + 8 * h);
        stop[h] = _mm256_loadu_ps(p.stopAt + 8 * h);
        sum[h] = _mm256_setzero_ps();
        equal[h] = static_cast<__mmask8>(p.equalMayWin >> (8 * h));
    }
    const __m512d below = _mm512_set1_pd(1 - 0x1p-50), zero = _mm512_setzero_pd();
    const std::uint32_t every = (std::uint32_t{1} << p.count) - 1;
    std::uint32_t done = 0;
    std::int32_t k = 0;
    while (k < n && (sums || done != every)) {
        const std::int32_t until = n - k >= kCheckEvery ? k + kCheckEvery : n;
        for (; k < until; ++k) {
            const __m512d sk = _mm512_set1_pd(sine[k]), ck = _mm512_set1_pd(cosine[k]), xk = _mm512_set1_pd(x[k]);
            for (int h = 0; h < Halves; ++h) {
                const __m512d e = _mm512_add_pd(_mm512_mul_pd(sk, c[h]), _mm512_mul_pd(ck, s[h]));
                const __m512d apart =
                    _mm512_sub_pd(_mm512_abs_pd(_mm512_sub_pd(_mm512_sub_pd(xk, o[h]), _mm512_mul_pd(a[h], e))), r[h]);
                const __m512d least = _mm512_maskz_mul_pd(_mm512_cmp_pd_mask(apart, zero, _CMP_GT_OQ), apart, below);
                sum[h] = _mm256_add_ps(sum[h], floats_at_most(_mm512_mul_pd(least, least)));
            }
        }
        done = 0;
        for (int h = 0; h < Halves; ++h) {
            const __mmask8 atLeast = _mm256_cmp_ps_mask(sum[h], stop[h], _CMP_GE_OQ);
            const __mmask8 above = _mm256_cmp_ps_mask(sum[h], stop[h], _CMP_GT_OQ);
            const __mmask8 out = (above & equal[h]) | (atLeast & static_cast<__mmask8>(~equal[h]));
            done |= static_cast<std::uint32_t>(out) << (8 * h);
        }
        done &= every;
        if (k % kSamplesBetweenPolls == 0) poll_cancel();
    }
    if (sums) {
        float all[PrecisePoints::kLanes];
        for (int h = 0; h < Halves; ++h) _mm256_storeu_ps(all + 8 * h, sum[h]);
        for (int j = 0; j < p.count; ++j) sums[j] = all[j];
    }
    return done;
}

}  // namespace

std::uint32_t precise_points_out(const PrecisePoints& points, const double* startSine, const double* startCosine,
                                 const double* samples, std::int32_t count, float* sums) {
    if (points.count == 0) return 0;
    // Lanes past the last point repeat the first one.
    PrecisePoints filled = points;
    for (int j = points.count; j < PrecisePoints::kLanes; ++j)
        filled.add(points.cosine[0], points.sine[0], points.amplitude[0], points.offset[0], points.reach[0],
                   points.stopAt[0], false);
    filled.count = points.count;
    filled.equalMayWin = points.equalMayWin;
    if (points.count <= 8) return precise_avx512<1>(filled, startSine, startCosine, samples, count, sums);
    return precise_avx512<2>(filled, startSine, startCosine, samples, count, sums);
}

void form_estimates(const double* startSine, const double* startCosine, const float* samples, std::int32_t count,
                    const double* c, const double* s, int phases, float* estimates, EstimateSums* sums, bool avx512) {
    Partials partials[Points::kPhases];
    if (!avx512)
        form_tail(startSine, startCosine, samples, 0, count, c, s, phases, estimates, partials);
    else if (phases == 1)
        form_avx512<1>(startSine, startCosine, samples, count, c, s, estimates, partials);
    else if (phases == 2)
        form_avx512<2>(startSine, startCosine, samples, count, c, s, estimates, partials);
    else if (phases == 3)
        form_avx512<3>(startSine, startCosine, samples, count, c, s, estimates, partials);
    else
        form_avx512<4>(startSine, startCosine, samples, count, c, s, estimates, partials);
    for (int i = 0; i < phases; ++i) sums[i] = partials[i].total();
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
        filled.phase[j] = points.phase[first];
    }
    switch (blocks) {
        case 1: return follow_avx512<1>(filled, samples, count, sums);
        case 2: return follow_avx512<2>(filled, samples, count, sums);
        case 3: return follow_avx512<3>(filled, samples, count, sums);
        default: return follow_avx512<4>(filled, samples, count, sums);
    }
}

}  // namespace tavix::sinefit::pass
