// The followed sums' least float sums of many grid points side by side: up
// to kBlocks blocks of kLanes points, of up to kPhases phases (each point
// reading its own phase's estimated sines), in float arithmetic that AVX-512 forms sixteen points
// at a time, and the same arithmetic in scalar code, which gives the same
// bits and serves where AVX-512 cannot be used (and as the oracle).
//
// Each step of point j at sample k, in float arithmetic rounded to nearest:
//   t = a_j e_k,  u = (x_k - t) - o_j,  m = max(|u| - R_j, 0),  sum += m m,
// with the sample x_k, the estimated sine e_k (a float) and the point's
// reach R_j (followed_sums.h shows that m m never exceeds the square the
// grid point adds, so that the lemma there holds for every step).
// A point's least sum is left once it reaches its stop (passes it, where
// an equal sum may win); the sums only rise, so whether a point reaches
// its stop does not depend on when it is asked.
#pragma once

#include <cstdint>

namespace tavix::sinefit::pass {

struct FollowedPoints {
    static constexpr int kLanes = 16, kBlocks = 4, kMost = kLanes * kBlocks;
    // The phases whose points one batch may hold: the estimates of sample k
    // of phase i are estimates[k * kPhases + i].
    static constexpr int kPhases = 4;
    int count = 0;
    float amplitude[kMost], offset[kMost], reach[kMost], stopAt[kMost];
    std::int32_t phase[kMost];      // each point's phase, 0 .. kPhases - 1
    std::uint64_t equalMayWin = 0;  // bit j: an equal sum may still win
    const float* estimates = nullptr;

    void add(std::int32_t ofPhase, float a, float o, float r, float stop, bool equal) {
        phase[count] = ofPhase;
        amplitude[count] = a;
        offset[count] = o;
        reach[count] = r;
        stopAt[count] = stop;
        if (equal) equalMayWin |= std::uint64_t{1} << count;
        ++count;
    }
    bool full() const { return count == kMost; }
    void clear() {
        count = 0;
        equalMayWin = 0;
    }
};

// Bit j set: point j's least sum over the `count` samples reached its stop.
// With `sums`, each point's sum where it was left (the sums of both forms
// are the same there too: both look every kCheckEvery samples).  `avx512`
// only where platform::avx512_usable() says so.
std::uint64_t follow_points(const FollowedPoints& points, const float* samples, std::int32_t count, bool avx512,
                            float* sums = nullptr);

inline constexpr std::int32_t kCheckEvery = 16;

// The estimated sines of up to kPhases phases, phase i's cosine and sine
// c[i] and s[i]: e_k = startSine_k c + startCosine_k s in double precision,
// stored as floats side by side (estimates[k * kPhases + i]), with the sums
// of e, x e and e e over the `count` samples of each: sixteen partial sums
// each (sample k into partial k mod 16), added pairwise at the end, in both
// forms alike.  Formed together, the phases read the tables once; the
// samples are read as floats (x e in double precision all the same), which
// keeps the tables of long stretches nearer the processor's cache.
struct EstimateSums {
    double sines = 0, sampleSines = 0, sineSquares = 0;
};
void form_estimates(const double* startSine, const double* startCosine, const float* samples, std::int32_t count,
                    const double* c, const double* s, int phases, float* estimates, EstimateSums* sums, bool avx512);

// The points that came through the float steps, followed again in double
// precision (followed_sums.h) up to sixteen at a time in AVX-512 lanes, each of its
// own phase: per step, in double arithmetic rounded to nearest,
//   e = S_k c_j + C_k s_j,  apart = |(x_k - o_j) - a_j e| - R_j,
//   least = apart > 0 ? apart (1 - 2^-50) : 0,
// and the float sum raised by the largest float at most least^2, as
// SineEstimates::least_sum forms it one point at a time.
struct PrecisePoints {
    static constexpr int kLanes = 16;
    int count = 0;
    double cosine[kLanes], sine[kLanes], amplitude[kLanes], offset[kLanes], reach[kLanes];
    float stopAt[kLanes];
    std::uint32_t equalMayWin = 0;  // bit j: an equal sum may still win

    void add(double c, double s, double a, double o, double r, float stop, bool equal) {
        cosine[count] = c;
        sine[count] = s;
        amplitude[count] = a;
        offset[count] = o;
        reach[count] = r;
        stopAt[count] = stop;
        if (equal) equalMayWin |= std::uint32_t{1} << count;
        ++count;
    }
    void clear() {
        count = 0;
        equalMayWin = 0;
    }
};

// Bit j set: point j's sum over the `count` samples reached its stop (the
// sums only rise, so that it does not matter when it is asked).  With
// `sums`, every point followed to the end and its sum.  AVX-512 only.
std::uint32_t precise_points_out(const PrecisePoints& points, const double* startSine, const double* startCosine,
                                 const double* samples, std::int32_t count, float* sums = nullptr);

}  // namespace tavix::sinefit::pass
