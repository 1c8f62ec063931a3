// What every bound of a pass shares: the sums of its valid samples, the
// slacks its roundings are allowed, the tie rule, the lower bound on a float
// sum from a bound on the exact one (and its inversions), the model sines of
// the angle-addition identity and the rests of a filter that seldom helps.
// Internal to the evaluation of a pass and to surely_rejected.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "sinefit/sine_fit.h"

namespace tavix::sinefit::pass {

// Sums over the valid samples, the same for every grid point of a pass.
struct SampleSums {
    std::int32_t count = 0;
    ext squares = 0, sum = 0, magnitudes = 0;  // sum of x^2, of x, of |x|
    bool finite = true;
    bool anyNaN = false;
};

inline SampleSums sum_samples_of(const Stretch& stretch) {
    SampleSums sums;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext x = wide(stretch.samples[i]);
        ++sums.count;
        sums.squares += x * x;
        sums.sum += x;
        sums.magnitudes += std::fabs(x);
        sums.finite = sums.finite && std::isfinite(stretch.samples[i]);
        sums.anyNaN = sums.anyNaN || std::isnan(stretch.samples[i]);
    }
    return sums;
}

// The slacks of the bounds.  Each covers a rounding error shown where it is
// used, with room to spare.
inline constexpr struct Slack {
    // The unit roundoff of the extended type.
    ext extendedRoundoff = 0x1p-64L;
    // Each computed residual lies within 1.01 extended roundoffs of
    // |x| + |o| + |a| of the exact one; 4 roundoffs (2^-62) are allowed.
    ext residualPerMagnitude = 0x1p-62L;
    // The square root in the bound: correctly rounded, 2^-64; 2^-60 allowed.
    ext rootRounding = 0x1p-60L;
    // Rounding a residual to double and squaring it in double: at most 3
    // double roundoffs (3 x 2^-53) of the square; 2^-50 allowed.
    ext doubleSquareRounding = 0x1p-50L;
    // Each addition to the float sum loses at most 2^-24 of the sum to the
    // float rounding and 2^-64 to the extended addition before it (2^-62
    // allowed); in the subnormal range at most 2^-150, half the least
    // subnormal (2^-149 allowed).
    ext floatAdditionRelative = 0x1p-24L + 0x1p-62L;
    ext floatAdditionAbsolute = 0x1p-149L;
    // The rounding of the bound's own arithmetic.
    ext ownRounding = 0x1p-40L;
    // The computed quadratic in the offset lies within (2n + 10) extended
    // roundoffs of M of the exact one, M the sum of the magnitudes of its
    // terms; 4 x (2n + 16) roundoffs are allowed.
    ext quadraticSafety = 4;
    std::int32_t quadraticExtraTerms = 16;
} kSlack;

// 2^-bits, exactly.
template <class T>
constexpr T two_to_minus(int bits) {
    T value = 1;
    for (int b = 0; b < bits; ++b) value /= 2;
    return value;
}

// A bound moved away from what it rules out by 2^-Bits of itself: room for
// the rounding of the few operations that formed it (2^-50 for a handful of
// double or extended ones, each losing at most 2^-53 of its result).
template <int Bits = 50, class T>
inline T raised(T x) {
    constexpr T factor = 1 + two_to_minus<T>(Bits);
    return x * factor;
}
template <int Bits = 50, class T>
inline T lowered(T x) {
    constexpr T factor = 1 - two_to_minus<T>(Bits);
    return x * factor;
}

// The tie rule that exactness rests on.  The result of a pass is the first
// grid point in scan order with the least sum, so a sum, or a bound on sums,
// can no longer win once it reaches the best sum, or, for a point scanned
// before the best one (where an equal sum still wins), once it passes it.
struct TieRule {
    bool equalMayWin = false;
    template <class T>
    bool cannot_win(T value, float bestError) const {
        return equalMayWin ? value > bestError : value >= bestError;
    }
};

// A lower bound on the float-rounded squared-error sum of `count` terms
// whose exact sum E (of the exact residuals against the computed sines)
// lies within `error` of `estimate`, where every computed residual lies
// within eta_i of its exact one and the root of the sum of eta_i^2 is at
// most `residualSlack`.
//
// By Minkowski's inequality the computed residuals have a sum of squares of
// at least (sqrt(E) - residualSlack)^2; rounding each residual and its
// square to double, and every addition to the float sum, lose at most what
// kSlack states.
inline ext lower_bound(ext estimate, ext error, ext residualSlack, std::int32_t count) {
    const ext exactLeast = estimate - error;
    if (!(exactLeast > 0)) return 0;
    const ext root = square_root(exactLeast);
    const ext rootLeast = root - residualSlack - kSlack.rootRounding * root;
    if (!(rootLeast > 0)) return 0;
    const ext squares = rootLeast * rootLeast * (1 - kSlack.doubleSquareRounding);
    const ext n = wide(count);
    const ext floatSum = squares * (1 - n * kSlack.floatAdditionRelative) - n * kSlack.floatAdditionAbsolute;
    return floatSum * (1 - kSlack.ownRounding);
}

// Whether a lower bound rules a grid point (or a row or phase of them) out.
inline bool ruled_out(ext bound, float bestError, TieRule tie) { return tie.cannot_win(bound, bestError); }

// lower_bound turned round: a root R such that lower_bound(estimate, error,
// residualSlack, count) exceeds bestError, strictly, whenever
//   sqrt(estimate - error) (1 - kSlack.rootRounding) - residualSlack >= R.
// Each step inverts one of lower_bound's, rounded up; +inf when the float
// additions of `count` terms may lose the whole sum.
inline ext root_to_beat(float bestError, std::int32_t count) {
    const ext n = wide(count);
    const ext keeps = 1 - n * kSlack.floatAdditionRelative;
    if (!(keeps > 0)) return std::numeric_limits<ext>::infinity();
    const ext target = raised<40>(wide(bestError)) + 0x1p-140L;  // strictly above the best sum
    const ext squares = raised((target / (1 - kSlack.ownRounding) + n * kSlack.floatAdditionAbsolute) /
                               ((1 - kSlack.doubleSquareRounding) * keeps));
    return raised(square_root(squares));
}

// The least root of an exact sum whose lower_bound, with `residualSlack`,
// exceeds the best sum that `rootToBeat` (from root_to_beat) was formed for:
// sqrt(E) at or above it does, rounded up.
inline ext exact_root_to_beat(ext rootToBeat, ext residualSlack) {
    return raised((rootToBeat + residualSlack) / (1 - kSlack.rootRounding));
}

// The least exact sum whose bound exceeds the best sum, rounded up.
inline ext exact_sum_to_beat(ext rootToBeat, ext residualSlack) {
    const ext root = exact_root_to_beat(rootToBeat, residualSlack);
    return raised(root * root);
}

// The error allowed for the computed quadratic of n samples whose terms
// have magnitudes summing to M.
inline ext quadratic_error(ext n, ext magnitudes) {
    return kSlack.quadraticSafety * (2 * n + kSlack.quadraticExtraTerms) * kSlack.extendedRoundoff * magnitudes;
}

// The root of the sum of the squared differences between the computed and
// the exact residuals of a grid point (|sine| <= 1).
inline ext residual_slack(const SampleSums& samples, ext offsetMagnitude, ext amplitudeMagnitude) {
    return kSlack.residualPerMagnitude *
           (square_root(samples.squares) + square_root(wide(samples.count)) * (offsetMagnitude + amplitudeMagnitude));
}

// The computed sine S_i and cosine C_i of every valid sample's angle A_i
// without the phase (the extended product the sample's angle starts from),
// summed as the bounds on whole phases need them: by the angle-addition
// identity the sine that a grid point at phase p computes for sample i lies
// within `sineError` of S_i cos p + C_i sin p.  `sineError` covers the error
// of sine() at A_i + p, that of the extended addition of p to A_i (2^-64 of
// the angle) and those of S_i and C_i; all three rest on the error model of
// sine() and cosine() stated with kTrigErrorUnits, which is why the sums are
// usable only while every angle of the pass lies within kTrigModelReach.
struct ModelSines {
    bool usable = false;
    ext xs = 0, xc = 0, s1 = 0, c1 = 0, ss = 0, sc = 0, cc = 0;  // sums of x S, x C, S, C, S^2, S C, C^2
    ext sineError = 0;
};

// The sums of the model sines without their error, which depend on the
// stretch alone: formed once per call (CallMemo) and shared by its passes,
// with the table of the `count` valid samples' start sines and cosines.
ModelSines sum_model_sines(const Stretch& stretch, std::int32_t count);

// For every phase up to `largestPhase` in magnitude: the sums of the stretch
// with the error of the largest angle.
inline ModelSines sum_model_sines(const Stretch& stretch, const SampleSums& samples, ext largestPhase) {
    if (!samples.finite || samples.count < 1) return {};
    const ext farthest = static_cast<ext>(std::int64_t{stretch.endIndex} - stretch.startIndex);
    const ext largestStart = farthest * std::fabs(wide(stretch.cycleRate));
    const ext largestAngle = largestPhase + largestStart;
    if (!(largestAngle <= kTrigModelReach)) return {};
    ModelSines model = sum_model_sines(stretch, samples.count);
    const ext unit = kTrigErrorUnits * kSlack.extendedRoundoff;
    model.sineError =
        unit * (1 + largestAngle) + 2 * kSlack.extendedRoundoff * largestAngle + 2 * unit * (1 + largestStart);
    model.usable = true;
    return model;
}

// What the passes of one call share, formed by the first pass that needs
// it and kept for the others: the stretch does not change within a call,
// and each is formed by the same code in the same order as a pass alone
// forms it, so the values are the same.
struct CallMemo {
    bool summed = false;
    SampleSums samples;
    bool modelled = false;
    ModelSines model;  // the sums, without their error
    // The sine and cosine of every valid sample's start angle, in order,
    // formed once for the model sines and read by everyone else who needs
    // them: startCount of each, in one block from the C allocator (none,
    // and 0, where it could not be had).
    ext* starts = nullptr;
    std::int32_t startCount = 0;
    const ext* start_sines() const { return starts; }
    const ext* start_cosines() const { return starts + startCount; }
    // The last pass evaluated: a pass that did not improve leaves the grid
    // and the best point as they were, and the same pass from the same best
    // point again cannot improve either.
    bool evaluated = false, improved = false;
    Grid grid{};
    Best best{};
    // The scratch of the passes (phase_pipeline.cpp): one block from the C
    // allocator for the call, released with it.
    void* scratch = nullptr;
    // The tables of the followed sums (followed_sums.h), also one block.
    void* followed = nullptr;

    CallMemo() = default;
    CallMemo(const CallMemo&) = delete;
    CallMemo& operator=(const CallMemo&) = delete;
    ~CallMemo() {
        if (scratch) std::free(scratch);
        if (followed) std::free(followed);
        if (starts) std::free(starts);
    }
};

// The call's table of start sines and cosines when it holds `count`
// samples' (null otherwise).
inline const CallMemo* starts_of(const Stretch& stretch, std::int32_t count) {
    const CallMemo* const memo = stretch.memo;
    return memo && memo->starts && memo->startCount == count ? memo : nullptr;
}

// Whether the pass of `grid` from `best` is the last one again, bit for
// bit, after it did not improve: then it does not improve again.
bool repeats_unimproved_pass(const CallMemo& memo, const Grid& grid, const Best& best);

// The sums over the valid samples, once per call.
inline SampleSums sum_samples(const Stretch& stretch) {
    CallMemo* const memo = stretch.memo;
    if (!memo) return sum_samples_of(stretch);
    if (!memo->summed) {
        memo->samples = sum_samples_of(stretch);
        memo->summed = true;
    }
    return memo->samples;
}

// Whether a filter of whole phases is worth its cost: one that helps with
// fewer than one phase in 64 of a trial of 256 rests for the next 4,096
// phases and is then tried again (the best sum may have fallen since).
class Rests {
public:
    bool awake() {
        if (resting_ == 0) return true;
        --resting_;
        return false;
    }
    void record(bool helped) {
        ++tried_;
        if (helped) ++helped_;
        if (tried_ == kTrial) {
            if (helped_ * kLeastShare < tried_) resting_ = kRest;
            tried_ = helped_ = 0;
        }
    }

private:
    static constexpr std::int64_t kTrial = 256, kRest = 4096, kLeastShare = 64;
    std::int64_t tried_ = 0, helped_ = 0, resting_ = 0;
};

}  // namespace tavix::sinefit::pass
