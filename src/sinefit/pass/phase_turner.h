// The cosine and sine of the phases of a scan, for the bounds on whole
// phases: most of them by a rotation of the last pair instead of a cosine()
// and a sine() per phase.
//
// Error budget, carried in PhaseTurn::error (the Euclidean distance of the
// pair from the true cosine and sine):
//  - from sine_and_cosine(): the error model of kTrigErrorUnits at the
//    phase, for each of the two, 2^-53 each for the rounding to double, and
//    sqrt 2 (1.5) for the two components;
//  - a rotation: 2 x the step's own error (Frobenius norm of the rotation),
//    and 3 x 2^-53 for its two products and one sum per component
//    (2^-49 allowed), all raised by 2^-50 for this arithmetic;
//  - the step's cosine and sine: by their Taylor series to the 13th power
//    for |step| <= 1/4 (remainders below 2^-80, a dozen double operations
//    below 2^-49: 2^-48 allowed), else by sine_and_cosine().
// Caps: a fresh pair every kResync phases and after a large step, so that
// the error grows over 64 rotations at most.  Precondition: phases within
// kTrigModelReach.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

struct PhaseTurn {
    double cosine = 1, sine = 0, error = 0;
};

class PhaseTurner {
public:
    // Without `rotates`, every turn comes from sine_and_cosine().
    explicit PhaseTurner(bool rotates = true) : rotates_(rotates) {}

    // Whether the last turn asked was that of phase number j.
    bool holds(std::int64_t j) const { return j == lastNumber_; }

    // The turn of phase number j of the scan, whose value is `phase`.
    PhaseTurn at(std::int64_t j, float phase) {
        if (j == lastNumber_) return turn_;
        const double p = phase;
        // The difference of two floats is exact in double precision unless
        // their exponents lie far apart; 2^-53 of it is allowed.
        const double step = p - last_;
        const bool rotates = rotates_ && lastNumber_ >= 0 && j > lastNumber_ && ++rotations_ % kResync != 0 &&
                             (step == step_ || std::fabs(step) <= kSmallStep);
        lastNumber_ = j;
        if (!rotates) {
            // Rounding each of the two to double adds 2^-53 to each.
            const SineCosine pair = sine_and_cosine(wide(phase));
            turn_ = {static_cast<double>(pair.cosine), static_cast<double>(pair.sine),
                     kComponents * (kUnit * (1 + std::fabs(p)) + 0x1p-53)};
        } else {
            if (step != step_) turn_by(step);
            const double c = turn_.cosine * stepCosine_ - turn_.sine * stepSine_;
            const double s = turn_.sine * stepCosine_ + turn_.cosine * stepSine_;
            // The computed rotation lies within 2 stepError_ of the true one
            // (Frobenius norm), and its two products and one sum per
            // component lose at most 3 x 2^-53 of a pair of length near 1:
            // 2^-49 is allowed for both.
            turn_ = {c, s, raised(turn_.error * (1 + 2 * stepError_) + 2 * stepError_ + 0x1p-49)};
        }
        last_ = p;
        return turn_;
    }

private:
    static constexpr std::int64_t kResync = 64;
    static constexpr double kSmallStep = 0.25;
    static constexpr double kUnit = static_cast<double>(kTrigErrorUnits) * 0x1p-64;
    static constexpr double kComponents = 1.5;  // sqrt 2, the Euclidean norm of two component errors, rounded up

    // The cosine and sine of a step, and how far each may lie from the
    // truth.  A small step's come from their Taylor series to the 13th
    // power, whose remainders stay below 2^-80 for |step| <= 1/4; their
    // dozen double operations lose less than 2^-49.  A larger one's come
    // from sine_and_cosine().
    void turn_by(double step) {
        step_ = step;
        const double z = step * step;
        if (std::fabs(step) <= kSmallStep) {
            stepSine_ = step * (1 - z / 6 * (1 - z / 20 * (1 - z / 42 * (1 - z / 72 * (1 - z / 110 * (1 - z / 156))))));
            stepCosine_ = 1 - z / 2 * (1 - z / 12 * (1 - z / 30 * (1 - z / 56 * (1 - z / 90 * (1 - z / 132)))));
            stepError_ = 0x1p-48 + 0x1p-53 * std::fabs(step);
        } else {
            const SineCosine pair = sine_and_cosine(wide(step));
            stepCosine_ = static_cast<double>(pair.cosine);
            stepSine_ = static_cast<double>(pair.sine);
            stepError_ = kUnit * (1 + std::fabs(step)) + 0x1p-53 * std::fabs(step) + 0x1p-53;
        }
    }

    bool rotates_;
    std::int64_t lastNumber_ = -2, rotations_ = 0;
    double last_ = 0, step_ = std::numeric_limits<double>::quiet_NaN();
    double stepCosine_ = 1, stepSine_ = 0, stepError_ = 0;
    PhaseTurn turn_;
};

}  // namespace tavix::sinefit::pass
