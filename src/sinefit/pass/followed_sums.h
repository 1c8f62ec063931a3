// The followed sums: the near sines' least float sums (near_sines.h) for
// stretches of many valid samples.  A pass whose phase estimate lies far
// from +-pi scans millions of phases, and where the samples hold a sine
// that the pass's amplitudes barely reach, every twentieth phase or so has
// exact sums within the float rounding's allowance (n 2^-24 of the sum) of
// the best one: no bound on exact sums settles those phases, and forming
// their sines (one x87 sine per valid sample) is nearly all of the pass.
// Yet the float sums themselves can be followed through their roundings from
// the angle-addition estimates of the sines, which cost two products a
// sample: the estimates' error (below 2^-40 of a sine for angles up to 2^20)
// is so far below a float's spacing that the least float sum is nearly
// always the grid point's own, and a phase whose least sums all reach the
// best sum is passed over without a sine.
//
// Theorem, error budget and the rule itself: those of the near sines, which
// hold for any number of samples, except the mean of the estimates, whose
// rounding grows with n: n double additions of terms below 2 in magnitude
// lose less than n^2 2^-52, less than n 2^-52 of the mean, and its division
// 2^-53 more; (n + 1) 2^-52, raised by 2^-50, is allowed.
//
// The least sums are formed in float arithmetic, not as the grid point
// forms them (the extended addition of a float and a double, rounded to
// float), which would make each step wait for a store and a load:
//
// Lemma.  For floats e, d' >= 0 and a real y >= e + d', the float sum
// e + d' (correctly rounded) is at most y rounded to extended and then to
// float.  The double rounding differs from a correct rounding of y only
// where y rounds to a float midpoint m, within 2^-63 m of it; then e + d',
// whose difference from m is a multiple of a power of two of at least
// 2^-49 m (e and d' are floats, and d' reaches m - e, at least half the
// spacing of floats below m), is at most m, and rounds at most as m does.
// Elsewhere both are correct roundings, monotone.
//
// With d' the float at most the least square (float_at_most) and y the grid
// point's extended sum, each partial sum stays at most the grid point's.
// The price is tightness, not soundness: d' lies up to 2^-24 of the square
// below it, which lowers the sum by about one float spacing of the total in
// all, so that phases within a few spacings of the best sum are left to
// their sines.
//
// Preconditions: those of the near sines.  Caps: from kLeast (more than the
// near sines' own tables hold) to kMost valid samples; the tables (the start
// angles' sines and cosines, the samples and one phase's estimates, in
// double precision, 32 bytes a sample) are one block from the C allocator
// for the call (CallMemo), or for the pass where it is evaluated alone, and
// without it the rule is not used; at most kMostPointsPerPhase least sums
// a phase (beyond them its sines cost less); rests (Rests) while it seldom
// helps.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "frame/cancel.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

// The tables of the estimates of one stretch's valid samples, in order.
struct EstimateTables {
    std::int32_t count = 0;
    double largestSample = 0;
    double *startSine = nullptr, *startCosine = nullptr, *sampleValues = nullptr, *estimates = nullptr;
};

// Fills t's start sines and cosines and samples (room for `count` each)
// from the stretch's first `count` valid samples: the start sines as the
// model sines form them, or as `listed` (the call's memo) already holds
// them.  t.count ends as the number found.
inline void fill_start_tables(const Stretch& stretch, std::int32_t count, const CallMemo* listed, EstimateTables& t) {
    t.count = 0;
    t.largestSample = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex && t.count < count; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        t.startSine[t.count] = static_cast<double>(listed ? listed->startSine[t.count] : sine(start));
        t.startCosine[t.count] = static_cast<double>(listed ? listed->startCosine[t.count] : cosine(start));
        t.sampleValues[t.count] = stretch.samples[i];
        t.largestSample = std::fmax(t.largestSample, std::fabs(t.sampleValues[t.count]));
        if ((++t.count & (kPollSamples - 1)) == 0) poll_cancel();
    }
}

// The largest float at most x (x >= 0, not NaN): the nearest one, or the
// one below it (its bits less one), without a branch that half of the
// squares would take at random.
inline float float_at_most(double x) {
    const float nearest = static_cast<float>(x);
    const std::uint32_t above = static_cast<double>(nearest) > x;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(nearest) - above);
}

// The float addition of the lemma: correctly rounded, the compiler's SSE
// float addition on both platforms.
inline float float_sum_at_most(float error, float square) { return error + square; }

class FollowedTables {
public:
    // The near sines' own tables hold up to kFew samples.
    static constexpr std::int32_t kFew = 32, kLeast = kFew + 1, kMost = std::int32_t{1} << 20;
    // A least sum of n samples costs about 2.6 n ns, the exact sum of the
    // same point about 1 n ns beside others and the phase's sines 40 n ns:
    // a phase that would follow more points than this is left to its sines.
    static constexpr std::int64_t kMostPointsPerPhase = 16;

    explicit FollowedTables(CallMemo* memo) : memo_(memo) {}
    ~FollowedTables() {
        if (owned_) std::free(owned_);
    }
    FollowedTables(const FollowedTables&) = delete;
    FollowedTables& operator=(const FollowedTables&) = delete;

    // The tables of the stretch's `count` valid samples, filled once; none
    // (count 0) outside the caps or without the memory.
    EstimateTables tables(const Stretch& stretch, std::int32_t count) {
        if (count < kLeast || count > kMost) return {};
        void*& block = memo_ ? memo_->followed : owned_;
        if (!block) {
            block = std::malloc(sizeof(EstimateTables) + 4 * sizeof(double) * static_cast<std::size_t>(count));
            if (!block) return {};
            EstimateTables& t = *new (block) EstimateTables;
            double* const values = reinterpret_cast<double*>(&t + 1);
            t.startSine = values;
            t.startCosine = values + count;
            t.sampleValues = values + 2 * std::int64_t{count};
            t.estimates = values + 3 * std::int64_t{count};
            fill_start_tables(stretch, count, nullptr, t);
        }
        const EstimateTables& t = *static_cast<EstimateTables*>(block);
        return t.count == count ? t : EstimateTables{};
    }

private:
    CallMemo* memo_;
    void* owned_ = nullptr;
};

// The rounding of the mean of n estimates, rounded up: 2^-45 for the near
// sines' few samples, (n + 1) 2^-52 for more.
inline double mean_rounding(std::int32_t count) {
    return count <= FollowedTables::kFew ? 0x1p-45 : raised((static_cast<double>(count) + 1) * 0x1p-52);
}

}  // namespace tavix::sinefit::pass
