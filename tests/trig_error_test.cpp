// The error of the x87 sine() and cosine(), and of the pair of
// sine_and_cosine(), against a correctly rounded sine and cosine (MPFR),
// over the angles the fits form: the fits' bounds on
// whole phases rest on every such error staying within kTrigErrorUnits x
// 2^-64 x (1 + |x|) for |x| <= kTrigModelReach, which allows 2^12 times the
// worst error measured here.  The cosines and sines that the bounds form by
// rotation from phase to phase are checked against the error they claim.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "frame/float_scan.h"
#include "frame/numeric.h"
#include "sinefit/pass/phase_turner.h"
#include "sinefit/sine_fit.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix;

namespace {

constexpr long double kMeasuredAllowance = sinefit::kTrigErrorUnits / 0x1p12L;

// One argument of each kind in turn: uniform over the whole reach, of every
// magnitude from 2^-20 up, beside multiples of pi/2 (where reduction errors
// show most), and sample angles k x 2 pi / span with a phase added, as the
// fits form them.
class ArgumentMaker : tavix::testing::RandomDraws {
public:
    explicit ArgumentMaker(std::uint64_t seed) : RandomDraws(seed) {}
    long double make(int number) {
        const long double reach = sinefit::kTrigModelReach;
        switch (number % 4) {
            case 0:
                return reach * uniform(-1.0, 1.0);
            case 1:
                return std::copysign(std::exp2(static_cast<long double>(uniform(-20.0, 20.0))),
                                     static_cast<long double>(uniform(-1.0, 1.0)));
            case 2: {
                const long double quarterTurns = std::floor(reach / 1.5707963267948966192L * uniform(-1.0, 1.0));
                return quarterTurns * 1.5707963267948966192313216916397514L +
                       std::ldexp(static_cast<long double>(uniform(-1.0, 1.0)), -pick(0, 62));
            }
            default: {
                const std::int32_t span = pick(2, 5'000'000);
                const long double rate = static_cast<float>(6.2831855L / span);
                const long double start = static_cast<long double>(pick(0, span)) * rate;
                return start + static_cast<float>(uniform(-1.0, 1.0) * std::exp2(uniform(-4.0, 19.0)));
            }
        }
    }
};

struct Worst {
    double units = 0;
    long double argument = 0;
};

TEST(TrigErrorTest, SineAndCosineStayWellWithinTheBoundsModel) {
    ArgumentMaker maker(tavix::testing::test_seed(20261224));
    mpfr_t x, exact, difference;
    mpfr_inits2(128, x, exact, difference, static_cast<mpfr_ptr>(nullptr));
    Worst sineWorst, cosineWorst, pairWorst;
    const auto measure = [&](long double argument, long double computed, Worst& worst) {
        mpfr_set_ld(difference, computed, MPFR_RNDN);
        mpfr_sub(difference, difference, exact, MPFR_RNDN);
        const double units = std::fabs(mpfr_get_d(difference, MPFR_RNDN)) /
                             static_cast<double>(0x1p-64L * (1 + std::fabs(argument)));
        if (units > worst.units) worst = {units, argument};
    };
    constexpr int kArguments = 1 << 20;
    for (int number = 0; number < kArguments; ++number) {
        const long double argument = maker.make(number);
        if (!(std::fabs(argument) <= sinefit::kTrigModelReach)) continue;
        mpfr_set_ld(x, argument, MPFR_RNDN);
        const SineCosine pair = sine_and_cosine(argument);
        mpfr_sin(exact, x, MPFR_RNDN);
        measure(argument, sine(argument), sineWorst);
        measure(argument, pair.sine, pairWorst);
        mpfr_cos(exact, x, MPFR_RNDN);
        measure(argument, cosine(argument), cosineWorst);
        measure(argument, pair.cosine, pairWorst);
    }
    mpfr_clears(x, exact, difference, static_cast<mpfr_ptr>(nullptr));
    std::printf("[ measured ] worst sine error %.3g units at %.21Lg, cosine %.3g units at %.21Lg\n", sineWorst.units,
                sineWorst.argument, cosineWorst.units, cosineWorst.argument);
    EXPECT_LE(sineWorst.units, static_cast<double>(kMeasuredAllowance))
        << "at " << static_cast<double>(sineWorst.argument);
    EXPECT_LE(cosineWorst.units, static_cast<double>(kMeasuredAllowance))
        << "at " << static_cast<double>(cosineWorst.argument);
    std::printf("[ measured ] worst error of fsincos's pair %.3g units at %.21Lg\n", pairWorst.units,
                pairWorst.argument);
    EXPECT_LE(pairWorst.units, static_cast<double>(kMeasuredAllowance))
        << "at " << static_cast<double>(pairWorst.argument);
}

// Phase scans as the fits step them, from anywhere within the model's reach,
// by steps below and above the turner's small-step limit, the phases asked
// with gaps of up to 40 between them (as a bound passes phases over): every
// turn lies within its own error of the true cosine and sine of its phase.
TEST(TrigErrorTest, TurnsStayWithinTheirStatedError) {
    tavix::testing::RandomDraws draws(tavix::testing::test_seed(20261227));
    mpfr_t x, exact, difference;
    mpfr_inits2(128, x, exact, difference, static_cast<mpfr_ptr>(nullptr));
    double worstShare = 0;  // distance / stated error
    int turns = 0;
    for (int scan = 0; scan < 64; ++scan) {
        const float low = static_cast<float>(draws.uniform(-2.6e5, 2.6e5));
        const float step = draws.choose<float>({0.0087f, 0.0087266462f, 0.02f, 0.1396f, 0.3f, 1.7f});
        const float high = low + 4000.0f * step;
        sinefit::pass::PhaseTurner turner;
        std::int64_t number = 0, next = 0;
        float_stepped_scan(low, high, step, [&](float phase) {
            const std::int64_t j = number++;
            if (j < next) return;
            next = j + 1 + (draws.chance(30) ? draws.pick(0, 40) : 0);
            const sinefit::pass::PhaseTurn turn = turner.at(j, phase);
            mpfr_set_flt(x, phase, MPFR_RNDN);
            double squared = 0;
            mpfr_cos(exact, x, MPFR_RNDN);
            mpfr_set_d(difference, turn.cosine, MPFR_RNDN);
            mpfr_sub(difference, difference, exact, MPFR_RNDN);
            squared += std::pow(mpfr_get_d(difference, MPFR_RNDN), 2);
            mpfr_sin(exact, x, MPFR_RNDN);
            mpfr_set_d(difference, turn.sine, MPFR_RNDN);
            mpfr_sub(difference, difference, exact, MPFR_RNDN);
            squared += std::pow(mpfr_get_d(difference, MPFR_RNDN), 2);
            const double share = std::sqrt(squared) / turn.error;
            if (share > worstShare) worstShare = share;
            ++turns;
            ASSERT_LE(std::sqrt(squared), turn.error) << "phase " << phase << " of the scan from " << low << " by "
                                                      << step << ", turn " << j;
        });
    }
    mpfr_clears(x, exact, difference, static_cast<mpfr_ptr>(nullptr));
    std::printf("[ measured ] %d turns, the largest at %.3g of its stated error\n", turns, worstShare);
}

}  // namespace
