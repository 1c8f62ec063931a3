#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "support/float_bits.h"
#include "support/fp_state.h"
#include "support/platform_double.h"
#include "support/seed.h"

using namespace tavix::testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Expected values written as float expressions (-0.3f, 11.0f / 12) are the
// floats nearest the exact values: the compiler rounds literals and float
// quotients correctly.  The routines round an extended quotient to float,
// and where the two agree bit for bit the test shows that rounding twice
// did not move the result.
void expect_values(const std::vector<float>& expected, const std::vector<float>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "element " << i << ": " << hex(actual[i]);
        } else {
            EXPECT_FLOAT_BITS(expected[i], actual[i]) << "element " << i;
        }
    }
}

// --- CorrCoefficient_Lib ------------------------------------------------------

const Notice kNoSampleSize{"Correlation Error: no sample size", "Error"};
const Notice kStartSample{"Correlation Error: start sample", "Error"};
const Notice kNoVariance{"Correlation Error: no variance", "Error"};

struct CorrCase {
    const char* name;
    friend void PrintTo(const CorrCase& c, std::ostream* os) { *os << c.name; }
    std::vector<float> a, b;
    std::vector<std::uint8_t> mask;
    std::int32_t startIndex, endIndex;
    float expected;
    std::vector<Notice> notices;
};

class CorrCoefficientTest : public ::testing::TestWithParam<CorrCase> {
protected:
    void SetUp() override { reset_platform_double(); }
};

TEST_P(CorrCoefficientTest, ReturnsRAndRaisesTheExpectedNotice) {
    const CorrCase& c = GetParam();
    std::vector<float> a(c.a), b(c.b);
    std::vector<std::uint8_t> mask(c.mask);
    EXPECT_FLOAT_BITS(c.expected, CorrCoefficient_Lib(a.data(), b.data(), mask.data(), c.startIndex, c.endIndex));
    EXPECT_EQ(recorded_notices(), c.notices);
}

const std::vector<float> kZeros7(7, 0.0f);
const std::vector<std::uint8_t> kValid7(7, 1);

INSTANTIATE_TEST_SUITE_P(
    Stats, CorrCoefficientTest,
    ::testing::Values(
        // The four notices, in the order they are tested.
        CorrCase{"EndIndexOneIsNoSampleSizeAlthoughTwoSamples", {1, 2}, {3, 5}, {1, 1}, 0, 1, 0.0f, {kNoSampleSize}},
        CorrCase{"EndIndexIsTestedBeforeTheStart", {1, 2}, {3, 5}, {1, 1}, 5, 1, 0.0f, {kNoSampleSize}},
        CorrCase{"TwoIndicesAreStartSample", kZeros7, kZeros7, kValid7, 5, 6, 0.0f, {kStartSample}},
        CorrCase{"StartAfterEndIsStartSample", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 3, 2, 0.0f, {kStartSample}},
        CorrCase{"NoValidSampleIsNoSampleSize", {1, 2, 3}, {3, 5, 7}, {0, 0, 0}, 0, 2, 0.0f, {kNoSampleSize}},
        CorrCase{"ConstantSeriesIsNoVariance", {1, 1, 1}, {3, 5, 7}, {1, 1, 1}, 0, 2, 0.0f, {kNoVariance}},
        CorrCase{"SingleValidSampleIsNoVariance", {0, 2, 0}, {0, 3, 0}, {0, 1, 0}, 0, 2, 0.0f, {kNoVariance}},
        // 4097^2 rounds down in the float sums, three times over: the sum of
        // squares ends 3 below (sum)^2 / n, the variance term is negative
        // and D is NaN.
        CorrCase{"NegativeVarianceFromRoundingIsNoVariance", {4097, 4097, 4097}, {0, 0, 1}, {1, 1, 1}, 0, 2, 0.0f,
                 {kNoVariance}},
        // Results.
        CorrCase{"RisingLineIsOne", {1, 2, 3}, {3, 5, 7}, {1, 1, 1}, 0, 2, 1.0f, {}},
        CorrCase{"FallingLineIsMinusOne", {1, 2, 3}, {7, 5, 3}, {1, 1, 1}, 0, 2, -1.0f, {}},
        CorrCase{"MaskedSampleIsSkipped", {1, 100, 2, 3}, {3, -50, 5, 7}, {1, 0, 1, 1}, 0, 3, 1.0f, {}},
        // r is 0.5 only if all three count; any two alone give +-1.
        CorrCase{"AnyNonZeroMaskByteIsValid", {1, 2, 3}, {1, 3, 2}, {0x01, 0x80, 0xFF}, 0, 2, 0.5f, {}},
        CorrCase{"RangeStartsAtStartIndex", {9, -4, 1, 2, 3}, {-8, 6, 1, 3, 2}, {1, 1, 1, 1, 1}, 2, 4, 0.5f, {}},
        // 2^24 + 1 rounds back to 2^24, so both ones are lost from the float
        // sums: r = (1 - 2^24 / 3) / D with D = float(2^25 / 3) = 11184811,
        // 3.4999998 float steps above -0.5.  Exact sums would give -0.5.
        CorrCase{"RunningSumsAreRoundedToFloat", {16777216, 1, 1}, {0, 1, 0}, {1, 1, 1}, 0, 2, -0x1.fffffap-2f, {}},
        // a = b: r = Va / float(Va), Va = 8392202.67 stored as 8392203, so
        // r = 1 - 1 / 25176609, nearer 1 - 2^-24 than 1.
        CorrCase{"DenominatorIsStoredAsFloat", {0, 0, 3548}, {0, 0, 3548}, {1, 1, 1}, 0, 2, 1.0f - 0x1p-24f, {}},
        // 4097^2 and 4099^2 round down and 4097 * 4099 rounds up in the float
        // sums: r = 11195736.33 / 11195734 = 1 + 1.75 steps, not clamped to 1
        // (an unrounded D would give 1 + 1.4985 steps).
        CorrCase{"RoundingCarriesRPastOneUnclamped", {0, 0, 4097}, {0, 0, 4099}, {1, 1, 1}, 0, 2, 1.0f + 0x1p-22f, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Pearson r in double precision, two passes, over the valid samples.
double pearson_two_pass(const std::vector<float>& a, const std::vector<float>& b,
                        const std::vector<std::uint8_t>& mask) {
    double n = 0, meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (mask[i] == 0) continue;
        n += 1;
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= n;
    meanB /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (mask[i] == 0) continue;
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb);
}

TEST(CorrCoefficient, AgreesWithTwoPassPearsonAndIsSymmetricOnRandomData) {
    std::mt19937_64 random(test_seed(20240604));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> length(3, 2000);
    std::uniform_int_distribution<int> maskByte(0, 255);
    std::uniform_real_distribution<float> coupling(-2.0f, 2.0f);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t count = static_cast<std::size_t>(length(random));
        const float k = coupling(random);
        std::vector<float> a(count), b(count);
        std::vector<std::uint8_t> mask(count);
        for (std::size_t i = 0; i < count; ++i) {
            a[i] = unit(random);
            b[i] = k * a[i] + unit(random);
            // About one sample in four masked out.
            mask[i] = static_cast<std::uint8_t>(maskByte(random) < 64 ? 0 : maskByte(random) | 1);
        }
        mask[0] = mask[1] = mask[2] = 1;
        const auto end = static_cast<std::int32_t>(count - 1);
        const float r = CorrCoefficient_Lib(a.data(), b.data(), mask.data(), 0, end);
        EXPECT_NEAR(r, pearson_two_pass(a, b, mask), 1e-5) << "trial " << trial << ", " << count << " samples";
        EXPECT_FLOAT_BITS(r, CorrCoefficient_Lib(b.data(), a.data(), mask.data(), 0, end)) << "trial " << trial;
    }
}

// --- CrossCorrelate -----------------------------------------------------------

struct CrossCase {
    const char* name;
    friend void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }
    std::vector<float> a, b;  // a holds count samples; b what the call reads
    std::int32_t wrapLength, maxLag, circular;
    float normaliser;
    std::vector<float> expected;  // 2L values, lags -L .. L-1
    std::int32_t peakLag;
};

class CrossCorrelateTest : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossCorrelateTest, WritesTheLagWindowAndReturnsThePeak) {
    const CrossCase& c = GetParam();
    const std::vector<float> a(c.a), b(c.b);
    const auto count = static_cast<std::int32_t>(a.size());
    std::vector<float> correlation(c.expected.size());
    EXPECT_EQ(CrossCorrelate(a.data(), count, b.data(), c.wrapLength, c.maxLag, c.circular, c.normaliser,
                             correlation.data()),
              c.peakLag);
    expect_values(c.expected, correlation);

    // Into a longer buffer: the elements past the 2L values keep the
    // caller's contents.
    constexpr float kSentinel = -12345.5f;
    std::vector<float> longer(c.expected.size() + 3, kSentinel);
    CrossCorrelate(a.data(), count, b.data(), c.wrapLength, c.maxLag, c.circular, c.normaliser, longer.data());
    for (std::size_t i = c.expected.size(); i < longer.size(); ++i) EXPECT_FLOAT_BITS(kSentinel, longer[i]) << i;
}

const std::vector<float> kRamp{1, 2, 3, 4};
const std::vector<float> kRampCorrelation{-0.3f, 0.25f, 1.0f, 0.25f};
const std::vector<float> kNone{};

INSTANTIATE_TEST_SUITE_P(
    Stats, CrossCorrelateTest,
    ::testing::Values(
        // Computed normalisation: means 2.5, norm 5; lag +2 is not computed.
        CrossCase{"RampLinear", kRamp, kRamp, 0, 2, 0, 1.0f, kRampCorrelation, 0},
        CrossCase{"ZeroNormaliserAlsoComputes", kRamp, kRamp, 0, 2, 0, 0.0f, kRampCorrelation, 0},
        CrossCase{"NegativeZeroNormaliserAlsoComputes", kRamp, kRamp, 0, 2, 0, -0.0f, kRampCorrelation, 0},
        CrossCase{"NaNNormaliserAlsoComputes", kRamp, kRamp, 0, 2, 0, kNaN, kRampCorrelation, 0},
        // At lag -1, a0 pairs with b3.
        CrossCase{"RampCircular", kRamp, kRamp, 4, 2, 1, 1.0f, {-0.6f, -0.2f, 1.0f, -0.2f}, 0},
        CrossCase{"PulseOfBLaterPeaksAtPlusOne", {0, 1, 0, 0}, {0, 0, 1, 0}, 0, 2, 0, 1.0f,
                  {1.0f / 6, -5.0f / 12, -1.0f / 3, 11.0f / 12}, 1},
        CrossCase{"NegativeValueOfLargestMagnitudeIsThePeak", {0, 0, 1, 0}, {0, -1, 0, 0}, 0, 2, 0, 1.0f,
                  {0.5f, -11.0f / 12, 1.0f / 3, 5.0f / 12}, -1},
        // count 5: L = 2, not maxLag; means 3, norm 10.
        CrossCase{"LagWindowIsHalfTheCount", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0, 10, 0, 1.0f,
                  {-0.1f, 0.4f, 1.0f, 0.4f}, 0},
        CrossCase{"MaxLagBelowHalfTheCount", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0, 1, 0, 1.0f, {0.4f, 1.0f}, 0},
        // Given normalisation: no mean removal, the plain sums halved.
        CrossCase{"GivenNormaliserIsTheDivisor", kRamp, kRamp, 0, 2, 0, 2.0f, {5.5f, 10.0f, 15.0f, 10.0f}, 0},
        // b holds only wrapLength = 3 samples.  A negative index moves up by
        // the count (4), not by 3: at lag -2, a0 pairs with b[2 % 3] = 4.  A
        // negative divisor is used as given.
        CrossCase{"CircularAddsCountToANegativeIndex", {1, 10, 100, 1000}, {1, 2, 4}, 3, 2, 1, -1.0f,
                  {-2114.0f, -4211.0f, -1421.0f, -2142.0f}, -1},
        CrossCase{"NegativeWrapLengthActsAsItsMagnitude", {1, 10, 100, 1000}, {1, 2, 4}, -3, 2, 1, -1.0f,
                  {-2114.0f, -4211.0f, -1421.0f, -2142.0f}, -1},
        // a0 = 0, a1 = 0: each lag's value is b[2 + j] / 2.
        CrossCase{"EqualMagnitudesTheMoreNegativeLagWins", {0, 0, 1, 0}, {0, -3, 3, 1}, 0, 2, 0, 2.0f,
                  {0.0f, -1.5f, 1.5f, 0.5f}, -1},
        // a0 = NaN reaches lags 0 and 1 only, after the peak at -2.
        CrossCase{"NaNIsNeverThePeak", {kNaN, 0, 0, 1}, {0, 4, 2, 0}, 0, 2, 0, 2.0f, {2.0f, 1.0f, kNaN, kNaN}, -2},
        // Norm 0 is kept: every value is 0 / 0.
        CrossCase{"ConstantSeriesGivesNaNAndLagZero", {2, 2, 2, 2}, kRamp, 0, 2, 0, 1.0f, {kNaN, kNaN, kNaN, kNaN}, 0},
        // Norm 2^-25 is raised to the float nearest 1e-07.
        CrossCase{"TinyNormIsRaisedToTheFloor", {0, 0x1p-12f}, {0, 0x1p-12f}, 0, 1, 0, 1.0f,
                  {-0x1p-26f / 1e-07f, 0x1p-25f / 1e-07f}, 0},
        // Lag 0 adds a1 * b1 = 2^-24 - 2^-60 to 1 + 2^-23: the sum lies just
        // below a float midpoint, which only a 64-bit significand sees.
        CrossCase{"ProductsAddAtSixtyFourBits", {1 + 0x1p-23f, 1 - 0x1p-18f}, {1, 0x1p-24f * (1 + 0x1p-18f)}, 0, 1, 0,
                  2.0f, {0.5f - 0x1p-19f, 0.5f + 0x1p-24f}, 0},
        // No lags: nothing is written.
        CrossCase{"CountOneHasNoLags", {5}, {5}, 0, 3, 0, 1.0f, kNone, 0},
        CrossCase{"ZeroMaxLagHasNoLags", kRamp, kRamp, 0, 0, 0, 1.0f, kNone, 0},
        CrossCase{"NegativeMaxLagHasNoLags", kRamp, kRamp, 4, -3, 1, 1.0f, kNone, 0},
        // Our choice for a zero wrap length in circular mode: no sample is
        // read, nothing written, lag 0 (b is empty here).
        CrossCase{"CircularWithZeroWrapLengthWritesNothing", kRamp, {}, 0, 2, 1, 2.0f, kNone, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// --- floating-point state of the caller ----------------------------------------

struct Results {
    float r, rNoVariance;
    std::vector<float> lagged, constant;
    std::int32_t peak, constantPeak;
};

// Fixtures whose bits need the 64-bit significand, and a NaN D and 0 / 0,
// which would trap with exceptions unmasked.
Results run_correlations() {
    const std::vector<float> a{1 + 0x1p-23f, 1 - 0x1p-18f, 0}, b{1, 0x1p-24f * (1 + 0x1p-18f), 0};
    const std::vector<float> flat{4097, 4097, 4097}, rise{0, 0, 1}, constant{2, 2, 2, 2};
    const std::vector<std::uint8_t> mask{1, 1, 1};
    Results out{0, 0, std::vector<float>(2), std::vector<float>(4), 0, 0};
    out.r = CorrCoefficient_Lib(a.data(), b.data(), mask.data(), 0, 2);
    out.rNoVariance = CorrCoefficient_Lib(flat.data(), rise.data(), mask.data(), 0, 2);
    out.peak = CrossCorrelate(a.data(), 2, b.data(), 0, 1, 0, 2.0f, out.lagged.data());
    out.constantPeak = CrossCorrelate(constant.data(), 4, kRamp.data(), 0, 2, 0, 1.0f, out.constant.data());
    return out;
}

TEST(CorrelationFpControl, HostileCallerStateGivesTheSameBitsAndIsRestored) {
    reset_platform_double();
    const Results expected = run_correlations();
    Results hostile{};
    const StateAfter after = run_under_fp_state(kHostileX87, kHostileMxcsr, [&] { hostile = run_correlations(); });

    EXPECT_EQ(after.x87.control, kHostileX87);
    EXPECT_EQ(after.mxcsr, kHostileMxcsr);
    EXPECT_FLOAT_BITS(from_bits(0x3F000030u), expected.r);
    EXPECT_FLOAT_BITS(expected.r, hostile.r);
    EXPECT_FLOAT_BITS(0.0f, hostile.rNoVariance);
    expect_values({0.5f - 0x1p-19f, 0.5f + 0x1p-24f}, hostile.lagged);
    expect_values(expected.lagged, hostile.lagged);
    expect_values({kNaN, kNaN, kNaN, kNaN}, hostile.constant);
    EXPECT_EQ(hostile.peak, 0);
    EXPECT_EQ(hostile.constantPeak, 0);
    EXPECT_EQ(recorded_notices(), (std::vector<Notice>{kNoVariance, kNoVariance}));
}

}  // namespace
