// The float-stepped scan of the fits: a loop whose counter is a float.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cancel.h"
#include "numeric.h"

namespace tavix {

// Visits low, low + step, ... while the counter has not passed `high`.
// A step of at least 0 (negative zero included) scans upwards and goes on
// while counter <= high; any other step, NaN included, scans downwards and
// goes on while counter >= high.  A NaN counter or bound ends the scan.
//
// A counter that stops changing (a zero step, a step lost in the rounding
// beside a large counter, an infinite counter) would repeat its value for
// ever: the scan ends after that value instead.  A scan that advances is not
// affected.
// The counter's next value: counter + step in extended precision, rounded
// to a float.  The float sum gives the same bits without the store and
// reload through the extended type: the exact sum of two floats rounded to
// a 64-bit significand and then to 24 bits is the exact sum rounded to 24
// bits once, since 64 >= 2 x 24 + 2 (double rounding is innocuous for +
// when the first precision is at least twice the second plus two), and the
// extended exponent range holds every such sum, so neither rounding meets
// the subnormal or overflow range before the float's.  Round-to-nearest in
// both units and no flush-to-zero are the model's (ModelFpScope).
inline float next_counter(float counter, float step) { return counter + step; }

// The scan above, one value at a time, with a way to move far ahead at
// once: a pass may scan millions of phases, most of which a bound rules out
// in long runs.
//
// Within one binade (the floats of one sign and exponent, whose spacing u
// is the same), counter + step rounded to a float moves the counter by the
// same amount d whatever the counter, as long as the exact sum is not a
// tie between two floats and lies in the binade too: rounding to a grid of
// spacing u commutes with moving by multiples of u.  So t steps from c give
// c + t d exactly, and a run of such steps is taken at once
// (last_at_most); where a step would tie, leave the binade, not be exact
// in double precision or go downwards, the steps are taken one by one.
class SteppedScan {
public:
    SteppedScan(float low, float high, float step)
        : counter_(low), high_(high), step_(step), ascending_(step >= 0.0f) {}

    // Whether the scan has a value now: counter_ with the number number().
    bool more() const { return !ended_ && (ascending_ ? counter_ <= high_ : counter_ >= high_); }
    float value() const { return counter_; }
    std::int64_t number() const { return number_; }

    // The next value, as float_stepped_scan steps.
    void next() {
        if ((++number_ & (kPollEvery - 1)) == 0) poll_cancel();
        const float following = next_counter(counter_, step_);
        ended_ = following == counter_;
        counter_ = following;
    }

    // Moves on to the last value of the scan at most `bound` (an ascending
    // scan whose value now is at most it), every step as next() takes it.
    void last_at_most(float bound) {
        if (high_ < bound) bound = high_;
        while (more() && ascending_ && counter_ <= bound) {
            const std::int64_t run = run_within(bound);
            if (run <= 0) {
                if (!(next_counter(counter_, step_) <= bound) || next_counter(counter_, step_) == counter_) return;
                next();
                continue;
            }
            number_ += run;
            if ((number_ & ~(kPollEvery - 1)) != ((number_ - run) & ~(kPollEvery - 1))) poll_cancel();
            counter_ = static_cast<float>(static_cast<double>(counter_) + static_cast<double>(run) * move_);
        }
    }

private:
    // What frexp gives as the exponent of a finite normal double x, and
    // 2^e for e in the normal range: from the bits, with no call.
    static int binade_exponent(double x) {
        return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) - 1022;
    }
    static double power_of_two(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

    // The steps that can be taken at once from the counter without passing
    // `bound`: 0 where they cannot be told in one move.
    std::int64_t run_within(float bound) {
        const double c = counter_, s = step_, sum = c + s;
        // The sum of two floats is exact in double precision when their
        // exponents lie at most 28 apart (24 + 28 + 1 bits); then it is
        // rounded to a float once, and it must not be a tie.
        if (!(std::fabs(c) >= 0x1p-126) || !(s > 0) || !std::isfinite(sum)) return 0;
        const int exponent = binade_exponent(c);  // |c| in [2^(exponent-1), 2^exponent)
        if (std::abs(exponent - binade_exponent(s)) > 28) return 0;
        const float rounded = static_cast<float>(sum);
        const double d = static_cast<double>(rounded) - c;
        if (!(d > 0)) return 0;
        if (static_cast<double>(rounded) != sum) {
            // The float on the sum's other side; rounded is not 0 (a nonzero
            // exact sum of two floats is at least 2^-149), and the float
            // beside it towards the sum is its neighbour in bits.
            const bool awayFromZero = (static_cast<double>(rounded) < sum) == (rounded > 0.0f);
            const float other = std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) + (awayFromZero ? 1u : ~0u));
            if (sum - rounded == static_cast<double>(other) - sum) return 0;
        }
        // The binade of the counter: its sums must lie in it, the last one
        // included (its spacing is d's).
        const double top = power_of_two(exponent), bottom = power_of_two(exponent - 1);
        // Sums c + t d + s for t = 0 .. run - 1 within the binade: below top
        // for a positive counter, at most -bottom for a negative one.
        const double room = c > 0 ? (top - s - c) / d - 1 : (-bottom - s - c) / d;
        const double toBound = (static_cast<double>(bound) - c) / d;
        double run = std::floor(std::fmin(room, toBound));
        if (!(run >= 1)) return 0;
        if (run > 0x1p40) run = 0x1p40;
        // Checked exactly: the last value stays at most the bound and in the
        // binade with its sum.
        auto steps = static_cast<std::int64_t>(run);
        while (steps > 0 && !(c + static_cast<double>(steps) * d <= bound)) --steps;
        move_ = d;
        return steps;
    }

    float counter_, high_, step_;
    bool ascending_, ended_ = false;
    std::int64_t number_ = 0;
    double move_ = 0;
};

// The scan above; every kPollEvery-th value it polls the host's cancel flag
// (Cancelled).
template <class Visit>
void float_stepped_scan(float low, float high, float step, Visit&& visit) {
    for (SteppedScan scan(low, high, step); scan.more(); scan.next()) visit(scan.value());
}

// The number of values float_stepped_scan(low, high, step, ...) visits,
// its first and its last, found in runs where the steps allow.
struct ScanEnds {
    std::int64_t count = 0;
    float first = 0.0f, last = 0.0f;
};

inline ScanEnds scan_ends(float low, float high, float step) {
    ScanEnds ends;
    SteppedScan scan(low, high, step);
    if (!scan.more()) return ends;
    ends.first = scan.value();
    for (;;) {
        scan.last_at_most(high);
        ends.last = scan.value();
        ends.count = scan.number() + 1;
        scan.next();
        if (!scan.more()) return ends;
    }
}

inline std::int64_t scan_length(float low, float high, float step) { return scan_ends(low, high, step).count; }

}  // namespace tavix
