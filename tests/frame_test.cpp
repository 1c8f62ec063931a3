#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Tavix_Lib.h"
#include "frame/elapsed_clock.h"
#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"
#include "support/float_bits.h"
#include "support/fp_state.h"
#include "support/platform_double.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix;
using namespace tavix::testing;

namespace {

// --- elapsed-time clock -----------------------------------------------------

class ElapsedClockTest : public ::testing::Test {
protected:
    // The scripted clock is shared by the whole process, so a counter switched off in one test
    // would otherwise still be off in the next.
    void SetUp() override { reset_platform_double(); }
};

// A machine up for 200 days when the clock is made.
constexpr double kUptime = 1.7e7;

// The second argument of script_clock is the advance per reading: the first read gives 0.25 and
// the next 0.25 + 0.5 = 0.75. Both are exact in a double even beside 1.7e7, so plain equality
// holds. The final count shows that each read() takes a single clock reading.
TEST_F(ElapsedClockTest, CounterPathCountsFromItsOrigin) {
    script_clock_origin(kUptime);
    const ElapsedClock clock;
    ASSERT_TRUE(clock.uses_counter());
    script_clock(kUptime + 0.25, 0.5);
    EXPECT_EQ(clock.read(), 0.25L);
    EXPECT_EQ(clock.read(), 0.75L);
    EXPECT_EQ(clock_readings(), 2);
}

// The origin is 2^32 - 100 ms and the later reading 2^32 + 150 ms, which a 32-bit count shows as
// 150. Only a difference taken modulo 2^32 gives 250; a plain subtraction would be hugely
// negative.
TEST_F(ElapsedClockTest, TickCountPathCountsFromItsOriginAcrossTheWrap) {
    set_counter_available(false);
    script_clock_origin((4294967296.0 - 100.0) / 1000.0);  // 100 ms before the 32-bit tick count wraps
    const ElapsedClock clock;
    ASSERT_FALSE(clock.uses_counter());
    script_clock((4294967296.0 + 150.0) / 1000.0, 0.0);
    // The expected value is formed as ticks times the double 0.001 widened, because 0.25L differs
    // from that product in its last bits.
    EXPECT_EQ(clock.read(), 250.0L * wide(0.001));
}

// The counter disappears after construction, yet the clock goes on using it: the choice of path is
// made once, so the origin and later readings come from the same source.
TEST_F(ElapsedClockTest, CalibrationIsKeptOnceTaken) {
    const ElapsedClock clock;
    set_counter_available(false);
    script_clock(2.0, 0.0);
    EXPECT_TRUE(clock.uses_counter());
    EXPECT_EQ(clock.read(), 2.0L);
}

TEST_F(ElapsedClockTest, StartReadingKeptAsFloatHoldsItsFractionAfterTwoHundredDaysUptime) {
    // The fits keep their start reading as a float: from a raw reading of
    // 1.7e7 s it would keep only even seconds.
    script_clock_origin(kUptime);
    const ElapsedClock clock;
    script_clock(kUptime + 3600.3, 0.0);  // an hour after the clock was made
    // Floats near 3600 are about 0.00024 apart, so the tolerance leaves room for the rounding but
    // not for a lost fraction.
    EXPECT_NEAR(to_float(clock.read()), 3600.3f, 0.001f);
}

// --- float-stepped scan ------------------------------------------------------

struct ScanCase {
    const char* name;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
    // The scan starts at low and ends at high, so with a negative step low is the larger of the
    // two.
    float low, high, step;
    std::vector<float> expected;
};

class FloatSteppedScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FloatSteppedScanTest, VisitsExpectedCounters) {
    const ScanCase& c = GetParam();
    std::vector<float> visited;
    float_stepped_scan(c.low, c.high, c.step, [&](float counter) {
        visited.push_back(counter);
        ASSERT_LT(visited.size(), 1000u);
    });
    // The sizes must match before the loop below may index both vectors.
    ASSERT_EQ(visited.size(), c.expected.size());
    for (std::size_t i = 0; i < visited.size(); ++i) EXPECT_FLOAT_BITS(c.expected[i], visited[i]) << i;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two endings need care. At 1e8 floats are 8 apart, so adding 1 gives 1e8 again and the scan must
// stop rather than repeat it. 3e38 + 3e38 becomes infinity, which still meets an infinite bound
// and is visited once before the counter stops changing.
INSTANTIATE_TEST_SUITE_P(
    Frame, FloatSteppedScanTest,
    ::testing::Values(
        ScanCase{"AscendingIncludesHighBound", 0.0f, 1.0f, 0.25f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        ScanCase{"CounterIsRoundedToFloatEachStep", 0.0f, 0.3f, 0.1f, {0.0f, 0.1f, 0.2f, 0.3f}},
        ScanCase{"DescendingWithNegativeStep", 1.0f, 0.0f, -0.5f, {1.0f, 0.5f, 0.0f}},
        ScanCase{"AscendingLowAboveHighGivesNothing", 1.0f, 0.0f, 0.5f, {}},
        ScanCase{"DescendingLowBelowHighGivesNothing", 0.0f, 1.0f, -0.5f, {}},
        ScanCase{"NegativeZeroStepCountsAsAscending", 0.0f, 1.0f, -0.0f, {0.0f}},
        ScanCase{"NaNLowGivesNothing", kNaN, 1.0f, 0.5f, {}},
        ScanCase{"NaNHighGivesNothing", 0.0f, kNaN, 0.5f, {}},
        ScanCase{"NaNStepScansDownwardsOnce", 1.0f, 0.0f, kNaN, {1.0f}},
        ScanCase{"ZeroStepEndsAfterOneValue", 2.0f, 3.0f, 0.0f, {2.0f}},
        ScanCase{"StepLostBesideLargeCounterEnds", 1e8f, 2e8f, 1.0f, {1e8f}},
        ScanCase{"InfiniteCounterEnds", -kInf, 0.0f, 1.0f, {-kInf}},
        ScanCase{"CounterOverflowingToInfinityEnds", 3e38f, kInf, 3e38f, {3e38f, kInf}}),
    [](const auto& row) { return std::string(row.param.name); });

// --- numeric helpers --------------------------------------------------------

TEST(NumericModel, LongDoubleCarriesSixtyFourBitSignificand) {
    // Volatile operands force the addition to happen at run time. 2^-63 is the last place of a
    // 64-bit significand beside 1, so narrower arithmetic would lose it.
    volatile ext one = 1.0L, tiny = 0x1p-63L;
    EXPECT_NE(one + tiny, one);
}

// The limit itself is already out of range, in either sign, while 2^62 still gives a finite
// result.
TEST(NumericModel, SineAndCosineOfArgumentsBeyondTwoToTheSixtyThreeAreNaN) {
    EXPECT_TRUE(std::isnan(sine(0x1p63L)));
    EXPECT_TRUE(std::isnan(cosine(-0x1p64L)));
    EXPECT_TRUE(std::isnan(sine(std::numeric_limits<ext>::infinity())));
    EXPECT_TRUE(std::isnan(sine(std::numeric_limits<ext>::quiet_NaN())));
    EXPECT_TRUE(std::isfinite(sine(0x1p62L)));
    EXPECT_EQ(sine(0.0L), 0.0L);
    EXPECT_EQ(cosine(0.0L), 1.0L);
}

TEST(NumericModel, SquareInDoubleRoundsOperandAndProductToDouble) {
    const ext r = 1.0L + 0x1p-60L;                 // not a double
    EXPECT_EQ(square_in_double(r), 1.0L);          // rounded to 1.0 before squaring
    const ext s = 1.0L + 0x1p-30L;                 // a double whose square is not
    // The exact square is 1 + 2^-29 + 2^-60. An extended product would keep the last term;
    // rounding to double drops it.
    EXPECT_EQ(square_in_double(s), 1.0L + 0x1p-29L);
}

TEST(NumericModel, WrappingArithmeticWrapsModuloTwoToTheThirtyTwo) {
    EXPECT_EQ(wrapping_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrapping_sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(signed_byte(0xFF), -1);
    EXPECT_EQ(signed_byte(0x80), -128);
}

// whole_part() against the conversion to a 64-bit integer it stands in for,
// on a table of edges (halves, the last value below an integer, negative
// values, the largest magnitudes allowed) and on seeded values of every
// magnitude up to 2^62.
TEST(NumericModel, WholePartIsTheConversionToAnIntegerWithoutItsRoundingMode) {
    ModelFpScope fp;
    // 1 - 2^-64 is the largest extended value below 1 and must give 0, which catches an
    // implementation that rounds up before truncating. The comparison is by value, so the sign of
    // a zero result is not checked.
    const ext edges[] = {0.0L,
                         -0.0L,
                         0.5L,
                         -0.5L,
                         1.0L - 0x1p-64L,
                         -(1.0L - 0x1p-64L),
                         1.0L,
                         2.5L,
                         -2.5L,
                         3.0L,
                         -3.0L,
                         0x1p62L - 0.5L,
                         -(0x1p62L - 0.5L),
                         0x1p61L + 0.75L,
                         12345.999999999L};
    for (const ext x : edges)
        EXPECT_EQ(whole_part(x), static_cast<ext>(static_cast<std::int64_t>(x))) << static_cast<double>(x);
    RandomDraws draws(test_seed(20261230));
    for (int k = 0; k < 200000; ++k) {
        // A random fraction times a random power of two covers many magnitudes, all small enough
        // for the reference conversion to a 64-bit integer to be defined.
        const ext x = static_cast<ext>(draws.uniform(-1, 1)) * std::ldexp(1.0L, draws.pick(-4, 61));
        ASSERT_EQ(whole_part(x), static_cast<ext>(static_cast<std::int64_t>(x))) << static_cast<double>(x);
        const double y = std::ldexp(draws.uniform(0, 1), draws.pick(-4, 52));
        ASSERT_EQ(whole_part_of_nonnegative(y), static_cast<double>(static_cast<std::int64_t>(y))) << y;
    }
    EXPECT_EQ(whole_part_of_nonnegative(0x1p52), 0x1p52);
    // Just below 2^52 doubles are 0.5 apart, so this is the last one with a fraction; it must fall
    // to 2^52 - 1, not round up.
    EXPECT_EQ(whole_part_of_nonnegative(0x1p52 - 0.5), 0x1p52 - 1);
}

// The scan's float step against the extended sum rounded to a float: ties,
// sums lost beside a large counter, the subnormal range, overflow, signed
// zeros, and seeded pairs of every sign and of exponents far apart.
TEST(FloatSteppedScan, NextCounterIsTheExtendedSumRoundedToAFloat) {
    ModelFpScope fp;
    constexpr float kMax = std::numeric_limits<float>::max(), kTiny = std::numeric_limits<float>::denorm_min();
    // 1 + 2^-24 is a tie and goes to the even 1, while the slightly larger second step goes up.
    // 2^103 is half the float spacing at kMax, so that tie already rounds to infinity.
    const std::pair<float, float> edges[] = {
        {1.0f, 0x1p-24f},    {1.0f, 0x1.000002p-24f}, {1.0f, 0x1p-25f},  {0x1.000002p0f, 0x1p-24f},
        {kMax, kMax},        {kMax, 0x1p103f},        {kMax, 0x1p104f},  {kTiny, kTiny},
        {0x1p-126f, -kTiny}, {-0.0f, 0.0f},           {-0.0f, -0.0f},    {1e30f, 1.0f},
        {3.0f, -3.0f},       {0x1p-149f, 0x1p100f},   {-1e-40f, 1e-40f}, {16777216.0f, 1.0f},
    };
    // Bits are compared because == would accept +0 for -0, and the two signed-zero pairs must give
    // different zeros.
    for (const auto& [a, b] : edges)
        EXPECT_EQ(bits(next_counter(a, b)), bits(to_float(wide(a) + wide(b)))) << hex(a) << " + " << hex(b);
    RandomDraws draws(test_seed(20261231));
    const auto any_float = [&] {
        const float m = static_cast<float>(draws.uniform(1, 2)) * (draws.chance(50) ? 1.0f : -1.0f);
        return std::ldexp(m, draws.pick(-150, 127));
    };
    for (int k = 0; k < 500000; ++k) {
        const float a = any_float();
        // Steps near the counter's size as often as far from it.
        const float b =
            draws.chance(50) ? any_float() : std::ldexp(a, -draws.pick(0, 40)) * (draws.chance(50) ? 1 : -1);
        ASSERT_EQ(bits(next_counter(a, b)), bits(to_float(wide(a) + wide(b)))) << hex(a) << " + " << hex(b);
    }
}

// The scan's runs of equal moves against its steps one at a time: the last
// value at most a bound, its number and the scan's ends, on scans that
// cross zero, cross binades, tie (steps of half a spacing), lose their
// step beside a large counter or start in the subnormal range.
TEST(FloatSteppedScan, RunsOfStepsLandWhereTheStepsOneByOneLand) {
    ModelFpScope fp;
    RandomDraws draws(test_seed(20270106));
    for (int k = 0; k < 3000; ++k) {
        const float low = draws.choose<float>({-1.0f, 1.0f}) *
                          std::ldexp(static_cast<float>(draws.uniform(1, 2)), draws.pick(-130, 20));
        const float step = draws.chance(20) ? std::ldexp(1.0f, draws.pick(-30, 0)) * std::fabs(low) / 2
                                            : std::ldexp(static_cast<float>(draws.uniform(1, 2)), draws.pick(-12, 8));
        const float high = low + static_cast<float>(draws.uniform(0, 3000)) * step;
        std::vector<float> values;
        float_stepped_scan(low, high, step, [&](float v) {
            if (values.size() < 200000) values.push_back(v);
        });
        if (values.size() >= 200000) continue;
        const std::string where = hex(low) + " to " + hex(high) + " by " + hex(step);
        const ScanEnds ends = scan_ends(low, high, step);
        ASSERT_EQ(ends.count, static_cast<std::int64_t>(values.size())) << where;
        if (values.empty()) continue;
        ASSERT_EQ(bits(ends.first), bits(values.front())) << where;
        ASSERT_EQ(bits(ends.last), bits(values.back())) << where;
        // From a few places, to a few bounds.
        for (int t = 0; t < 5; ++t) {
            const auto from = static_cast<std::size_t>(draws.pick(0, static_cast<int>(values.size()) - 1));
            const float bound = draws.chance(20)
                                    ? values[static_cast<std::size_t>(
                                          draws.pick(static_cast<int>(from), static_cast<int>(values.size()) - 1))]
                                    : static_cast<float>(draws.uniform(values[from], values.back() + step));
            SteppedScan scan(low, high, step);
            for (std::size_t i = 0; i < from; ++i) scan.next();
            scan.last_at_most(bound);
            std::size_t last = from;
            while (last + 1 < values.size() && values[last + 1] <= bound) ++last;
            ASSERT_EQ(scan.number(), static_cast<std::int64_t>(last))
                << where << ", from " << from << " to " << hex(bound);
            ASSERT_EQ(bits(scan.value()), bits(values[last])) << where << ", from " << from << " to " << hex(bound);
        }
    }
}

// --- floating-point control of every export ------------------------------------

TEST(FpControl, ScopeComputesAtSixtyFourBitsWithoutTrappingAndRestoresCallerState) {
    volatile ext one = 1.0L, tiny = 0x1p-60L, zero = 0.0L;
    ext sum = 0, quotient = 0;
    std::uint16_t cwInside = 0;
    // Results are carried out of the lambda and checked afterwards, so the assertions themselves
    // do not run under the hostile state.
    const StateAfter after = run_under_fp_state(kHostileX87, kHostileMxcsr, [&] {
        ModelFpScope scope;
        cwInside = x87_control();
        sum = one + tiny;        // rounds to 1 at 53 bits
        quotient = one / zero;   // would trap with exceptions unmasked
    });
    // This x87 control word masks all exceptions and selects a 64-bit significand with rounding to
    // nearest.
    EXPECT_EQ(cwInside, 0x037F);
    EXPECT_NE(sum, 1.0L);
    EXPECT_TRUE(std::isinf(quotient));
    EXPECT_EQ(after.x87.control, kHostileX87);
    EXPECT_EQ(after.mxcsr, kHostileMxcsr);
}

TEST(FpControl, ExportLeavesHostileCallerStateAsItFoundIt) {
    const std::uint8_t bytes[] = {1, 2, 0xFF};
    std::int32_t total = 0;
    // The lambda opens no scope of its own, so the restored state is the export's doing. Bytes
    // count as signed: 1 + 2 - 1 = 2.
    const StateAfter after = run_under_fp_state(kHostileX87, kHostileMxcsr, [&] { total = SumByteArry(bytes, 3); });
    EXPECT_EQ(total, 2);
    EXPECT_EQ(after.x87.control, kHostileX87);
    EXPECT_EQ(after.mxcsr, kHostileMxcsr);
}

}  // namespace
