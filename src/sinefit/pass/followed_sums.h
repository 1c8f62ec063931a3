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
// float), which would make each step wait for a store and a load, and
// sixteen points at a time where AVX-512 can be used (followed_lanes.h):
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
// With y the grid point's extended sum and d' a float at most the square
// it adds, each partial sum stays at most the grid point's.  A step forms
// d' from the sample x, the estimate e rounded to float, the amplitude a,
// the offset o and the point's reach R, each operation a float one rounded
// to nearest: t = a e, u = (x - t) - o, m = max(|u| - R, 0), d' = m m.
// Error budget, term by term (X the largest |x| of the stretch, u = 2^-24
// the float unit roundoff, each float operation within u of its result):
//  - the estimate: within the near sines' allowance of the computed sine,
//    and its rounding to float u (1 + allowance) more: a e within |a|
//    times that sum (allowance32) of a s;
//  - t, x - t and (x - t) - o: u of |a| (1 + allowance32), of
//    X + |a| (1 + allowance32) and of X + |o| + |a| (1 + allowance32), and
//    u (2 + u) more (2^-150 each in the subnormal range): u lies within
//    u (2X + 3|a| + |o|) (1 + 2^-22) + 2^-148 of x - o - a e;
//  - the grid point's extended residual: 2^-61 (X + |o| + 2|a|) of the
//    exact x - o - a s, and its rounding to double and square in double
//    lose 3 x 2^-53 of the square;
//  - m's own subtraction and its square, rounded to nearest, may each come
//    out u above: covered by a reach larger by 2u of |u| <= (X + |o| +
//    |a| (1 + allowance32)) (1 + 2^-22), and by 2^-62 more, which keeps
//    m m clear of the subnormal range where m > 0.
// So R = |a| allowance32 + u (4X + 5|a| + 3|o|) (1 + 2^-20) + 2^-62,
// rounded up to a float, makes m m at most the grid point's square
// (lane_reach).  The price is tightness, not soundness: m m lies some 8u
// X / |x| of the square below it, which lowers the sum by a few float
// spacings of the total, so that phases within a few spacings of the best
// sum are left to their sines.  Precondition beyond the near sines':
// X + 2|a| + |o| below 2^62 for every point (no float operation
// overflows).
//
// A phase that the least sums do not rule out whole still rules out each
// point whose least sum reaches the best sum: the pipeline forms the exact
// sums of the others only (a per-point form of the same lemma).
//
// Where the sine fits the samples closely, the residuals lie far below X
// and the float steps lose too much: a point that comes through them is
// followed again in double precision, as the near sines follow a few
// samples (the residual formed from the estimate in double precision,
// within 2^-51 (X + |o| + 2|a|) and |a| allowance of the grid point's,
// squared and taken down to the float at most it, float_at_most), while
// the cost rule allows.
//
// Phases of few points (a row or two each) would leave most lanes idle and
// each lane waiting on its own chain of float additions: up to kTogether
// such phases are formed and followed at once, their points side by side,
// each against the best sum when the group is followed (the best sum only
// falls, so a point that could not win then cannot win later).
//
// Preconditions: those of the near sines.  Caps: from kLeast (more than the
// near sines' own tables hold) to kMost valid samples; the tables (the start
// angles' sines and cosines and the samples in double precision, the
// samples as floats and kTogether phases' estimates as floats: 44 bytes a
// sample, and the places of the points that come through) are one block
// from the C allocator for the call (CallMemo), or for the pass where it is
// evaluated alone, and without it the rule is not used; the points a phase
// follows (most_points_per_phase: the cost rule) and follows again
// (kMostPrecisePerPhase); rests (Rests) while it seldom helps.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "frame/cancel.h"
#include "sinefit/pass/core.h"
#include "sinefit/pass/followed_lanes.h"

namespace tavix::sinefit::pass {

// The tables of the estimates of one stretch's valid samples, in order
// (the floats only for the followed sums).
struct EstimateTables {
    std::int32_t count = 0;
    double largestSample = 0;
    double *startSine = nullptr, *startCosine = nullptr, *sampleValues = nullptr, *estimates = nullptr;
    float *samples = nullptr, *floatEstimates = nullptr;
};

// Fills t's start sines and cosines and samples (room for `count` each)
// from the stretch's first `count` valid samples: the start sines as the
// model sines form them, or as `listed` (the call's memo, starts_of)
// already holds them.  t.count ends as the number found.
inline void fill_start_tables(const Stretch& stretch, std::int32_t count, const CallMemo* listed, EstimateTables& t) {
    t.count = 0;
    t.largestSample = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex && t.count < count; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        const SineCosine formed = listed ? SineCosine{listed->start_sines()[t.count], listed->start_cosines()[t.count]}
                                         : sine_and_cosine(start);
        t.startSine[t.count] = static_cast<double>(formed.sine);
        t.startCosine[t.count] = static_cast<double>(formed.cosine);
        t.sampleValues[t.count] = stretch.samples[i];
        if (t.samples) t.samples[t.count] = stretch.samples[i];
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

// The reach R of a point (amplitude a, offset o) for the float steps, from
// the allowance of the phase's estimates and the largest |x| (the error
// budget above), rounded up to a float; NaN (never usable) beyond the
// precondition.
inline float lane_reach(float amplitude, float offset, double allowance, double largestSample) {
    const double a = std::fabs(static_cast<double>(amplitude)), o = std::fabs(static_cast<double>(offset));
    if (!(largestSample + 2 * a + o < 0x1p62)) return std::numeric_limits<float>::quiet_NaN();
    const double allowance32 = raised(allowance + 0x1p-24 * (1 + allowance));
    const double reach =
        raised<40>(a * allowance32 + 0x1p-24 * (4 * largestSample + 5 * a + 3 * o) * (1 + 0x1p-20)) + 0x1p-62;
    const float rounded = static_cast<float>(reach);
    return static_cast<double>(rounded) >= reach ? rounded : std::nextafter(rounded, 1.0f);
}

class FollowedTables {
public:
    // The near sines' own tables hold up to kFew samples.
    static constexpr std::int32_t kFew = 32, kLeast = kFew + 1, kMost = std::int32_t{1} << 20;

    // The cost rule: the points whose least sums a phase follows.  A least
    // sum of n samples costs about 0.05 n ns in AVX-512 lanes and 1.5 n ns
    // in scalar code, the exact sum of the same point about 0.6 n ns and the
    // phase's sines 25 n ns: in AVX-512 lanes every point of a phase costs
    // less followed than summed, up to thousands of them (the table of the
    // points' places holds kMostPointsPerPhase); in scalar code the points
    // of one batch (their sines would cost little more), and none after a
    // batch in which one point came through, since the others would cost
    // about as much as their exact sums.
    static constexpr std::int64_t kMostPointsPerPhase = 4096;
    // The points that came through the float lanes and are followed again
    // in double precision (about 1.5 n ns each in scalar code, sixteen side
    // by side in AVX-512 lanes at some 2 n ns a group): fewer than would
    // cost the phase's sines.
    static constexpr std::int64_t kMostPrecisePerPhase = 16;
    // The phases followed at once: the tables hold each one's estimates.
    static constexpr int kTogether = FollowedPoints::kPhases;
    static std::int64_t most_points_per_phase(bool avx512) {
        return avx512 ? kMostPointsPerPhase : FollowedPoints::kMost;
    }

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
            const auto n = static_cast<std::size_t>(count);
            block = std::malloc(sizeof(EstimateTables) + (3 * sizeof(double) + (1 + kTogether) * sizeof(float)) * n +
                                sizeof(Place) * kMostPointsPerPhase * kTogether);
            if (!block) return {};
            EstimateTables& t = *new (block) EstimateTables;
            double* const values = reinterpret_cast<double*>(&t + 1);
            t.startSine = values;
            t.startCosine = values + n;
            t.sampleValues = values + 2 * n;
            t.samples = reinterpret_cast<float*>(values + 3 * n);
            t.floatEstimates = t.samples + n;  // kTogether phases' side by side
            fill_start_tables(stretch, count, starts_of(stretch, count), t);
        }
        const EstimateTables& t = *static_cast<EstimateTables*>(block);
        return t.count == count ? t : EstimateTables{};
    }

    // A point's place in a phase: its amplitude and offset numbers.
    struct Place {
        std::int32_t amplitude, offset;
    };
    // Room for the places of kMostPointsPerPhase points of kTogether phases,
    // after the tables (null before tables() has formed them).
    Place* places() const {
        const void* block = memo_ ? memo_->followed : owned_;
        if (!block) return nullptr;
        const EstimateTables& t = *static_cast<const EstimateTables*>(block);
        return reinterpret_cast<Place*>(t.floatEstimates + static_cast<std::int64_t>(kTogether) * t.count);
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
