#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "support/float_bits.h"
#include "support/seed.h"

namespace {

using tavix::testing::from_bits;
using tavix::testing::hex;

enum class Routine { Translate, Rotate, TranslateRotate };

// Which scalar argument points into the array instead of at its own float.
enum class Alias {
    None,
    OffsetsAtFirstPair,  // offset (dx) at element 0; dy at element count
    AngleAtFirstSample,  // angle at element 0
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// c and s at a quarter and a half turn.  π enters as the float just above π,
// so neither of the "zero" values is zero.
const float kCos90 = from_bits(0xB33BBD2E);   // -4.37113883e-8
const float kSin180 = from_bits(0xB3BBBD2E);  // -8.74227766e-8

struct GeometryCase {
    const char* name;
    friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
    Routine routine;
    std::vector<float> samples;  // the whole array, guard entries included
    std::int32_t count;
    float dx;  // the offset of TranslateEye_Lib
    float dy;
    float angle;
    std::vector<float> expected;  // the whole array after the call
    Alias alias = Alias::None;
};

// Bit-for-bit, except that any NaN stands for any NaN: only non-finiteness
// is promised for a NaN result.
bool same_result(float expected, float actual) {
    if (std::isnan(expected)) return std::isnan(actual);
    return tavix::testing::bits(expected) == tavix::testing::bits(actual);
}

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, MovesThePairsItNames) {
    const GeometryCase& c = GetParam();
    std::vector<float> a(c.samples);  // exact size: the sanitizers see any stray access
    float dx = c.dx, dy = c.dy, angle = c.angle;
    const float* dxArg = &dx;
    const float* dyArg = &dy;
    const float* angleArg = &angle;
    if (c.alias == Alias::OffsetsAtFirstPair) {
        dxArg = &a[0];
        dyArg = &a[static_cast<std::size_t>(c.count)];
    } else if (c.alias == Alias::AngleAtFirstSample) {
        angleArg = &a[0];
    }
    float* data = a.empty() ? nullptr : a.data();

    std::int32_t result = 0;
    switch (c.routine) {
        case Routine::Translate: result = TranslateEye_Lib(data, c.count, dxArg); break;
        case Routine::Rotate: result = RotateEye_Lib(data, c.count, angleArg); break;
        case Routine::TranslateRotate:
            result = TranslateRotateEye_Lib(data, c.count, dxArg, dyArg, angleArg);
            break;
    }
    EXPECT_EQ(result, 1);
    ASSERT_EQ(a.size(), c.expected.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(same_result(c.expected[i], a[i]))
            << "element " << i << ": expected " << hex(c.expected[i]) << ", got " << hex(a[i]);
    EXPECT_FLOAT_BITS(c.dx, dx);  // scalar inputs are never written
    EXPECT_FLOAT_BITS(c.dy, dy);
    EXPECT_FLOAT_BITS(c.angle, angle);
}

// The last entry of most arrays is a guard past the named elements.
INSTANTIATE_TEST_SUITE_P(
    Geometry, GeometryTest,
    ::testing::Values(
        GeometryCase{"TranslateAddsOffsetToCountSamples", Routine::Translate,
                     {1.5f, -2.0f, 1.0e-8f, 9.0f}, 3, 1.0f, 0, 0,
                     {2.5f, -1.0f, 1.0f, 9.0f}},
        GeometryCase{"TranslateOffsetAtFirstSampleIsReadBeforeItChanges", Routine::Translate,
                     {2.0f, 3.0f, 5.5f, 9.0f}, 3, 0, 0, 0,
                     {4.0f, 5.0f, 7.5f, 9.0f}, Alias::OffsetsAtFirstPair},
        GeometryCase{"TranslateZeroCount", Routine::Translate, {1.0f, 2.0f}, 0, 5.0f, 0, 0,
                     {1.0f, 2.0f}},
        GeometryCase{"TranslateNegativeCount", Routine::Translate, {1.0f, 2.0f}, -3, 5.0f, 0, 0,
                     {1.0f, 2.0f}},
        GeometryCase{"TranslateMostNegativeCount", Routine::Translate, {1.0f}, INT32_MIN, 5.0f, 0, 0,
                     {1.0f}},

        // c is exactly 1 and s exactly 0: finite pairs come back unchanged,
        // extremes and subnormals included.
        GeometryCase{"RotateByZeroLeavesFinitePairs", Routine::Rotate,
                     {1.5f, -kMax, kTiny, -2.25f, kMax, 3.0e-38f, 9.0f}, 3, 0, 0, 0.0f,
                     {1.5f, -kMax, kTiny, -2.25f, kMax, 3.0e-38f, 9.0f}},
        // (1, 0) becomes (c, s); the second pair shows a quarter turn is not
        // exactly (x, y) -> (-y, x), and that vertical samples sit count
        // entries behind the horizontal ones.
        GeometryCase{"RotateQuarterTurn", Routine::Rotate,
                     {1.0f, 2.0f, 0.0f, 3.0f, 9.0f}, 2, 0, 0, 90.0f,
                     {kCos90, -3.0f, 1.0f, from_bits(0x3FFFFFFF) /* 1.99999988 */, 9.0f}},
        GeometryCase{"RotateHalfTurn", Routine::Rotate,
                     {1.0f, 0.0f, 0.0f, 1.0f, 9.0f}, 2, 0, 0, 180.0f,
                     {-1.0f, -kSin180, kSin180, -1.0f, 9.0f}},
        GeometryCase{"RotateMinusQuarterTurn", Routine::Rotate,
                     {1.0f, 0.0f, 9.0f}, 1, 0, 0, -90.0f,
                     {kCos90, -1.0f, 9.0f}},
        // θ stays in extended precision: rounded to a float first, s would
        // come out one ulp lower (0x3B8EFA17).
        GeometryCase{"RotateAngleIsNotRoundedBeforeSineAndCosine", Routine::Rotate,
                     {1.0f, 0.0f, 9.0f}, 1, 0, 0, 0.25f,
                     {from_bits(0x3F7FFF60), from_bits(0x3B8EFA18), 9.0f}},
        // Read once before the first pair: the second pair still turns by 90.
        GeometryCase{"RotateAngleAtFirstSampleIsReadBeforeItChanges", Routine::Rotate,
                     {90.0f, 1.0f, 0.0f, 0.0f}, 2, 0, 0, 0,
                     {from_bits(0xB6840104) /* 90 c */, kCos90, 90.0f, 1.0f}, Alias::AngleAtFirstSample},
        // Each coordinate meets both c and s, and 0 × ∞ is NaN.
        GeometryCase{"RotateNonFiniteSpoilsBothCoordinates", Routine::Rotate,
                     {kNaN, kInf, 1.0f, 1.0f, 2.0f, -kInf, 9.0f}, 3, 0, 0, 0.0f,
                     {kNaN, kInf, kNaN, kNaN, kNaN, -kInf, 9.0f}},
        GeometryCase{"RotateZeroCount", Routine::Rotate, {1.0f, 2.0f}, 0, 0, 0, 90.0f, {1.0f, 2.0f}},
        GeometryCase{"RotateNegativeCount", Routine::Rotate, {1.0f, 2.0f}, -1, 0, 0, 90.0f, {1.0f, 2.0f}},

        // (dx + x) - dx with a rounding after each step: 1e-8 is lost.
        GeometryCase{"TranslateRotateByZeroRoundsEachStage", Routine::TranslateRotate,
                     {1.0e-8f, 5.0f, 9.0f}, 1, 1.0f, 0.0f, 0.0f,
                     {0.0f, 5.0f, 9.0f}},
        // About the centre (1, 1): (2, 1) is one unit right of it and goes to
        // c + 1 = 0.99999994 after rounding, not exactly 1.
        GeometryCase{"TranslateRotateQuarterTurnAboutAPoint", Routine::TranslateRotate,
                     {2.0f, 1.0f, 9.0f}, 1, -1.0f, -1.0f, 90.0f,
                     {from_bits(0x3F7FFFFF), 2.0f, 9.0f}},
        GeometryCase{"TranslateRotateHalfTurnAboutAPoint", Routine::TranslateRotate,
                     {3.0f, 1.0f, 9.0f}, 1, -1.0f, -1.0f, 180.0f,
                     {-1.0f, from_bits(0x3F7FFFFD) /* 1 + 2 s = 0.99999982 */, 9.0f}},
        // dx and dy are the first pair itself; the second pair still uses
        // the values they had on entry.
        GeometryCase{"TranslateRotateOffsetsInTheArrayAreReadBeforeTheyChange", Routine::TranslateRotate,
                     {3.0f, 1.0f, -2.0f, 4.0f}, 2, 0, 0, 90.0f,
                     {from_bits(0x3F7FFFFC) /* 0.99999976 */, -5.0f, 8.0f, 6.0f}, Alias::OffsetsAtFirstPair},
        GeometryCase{"TranslateRotateNonFiniteSpoilsBothCoordinates", Routine::TranslateRotate,
                     {kInf, 1.0f, 9.0f}, 1, 2.0f, 3.0f, 0.0f,
                     {kInf, kNaN, 9.0f}},
        GeometryCase{"TranslateRotateZeroCount", Routine::TranslateRotate, {1.0f, 2.0f}, 0, 1.0f, 1.0f, 90.0f,
                     {1.0f, 2.0f}},
        GeometryCase{"TranslateRotateNegativeCount", Routine::TranslateRotate, {1.0f, 2.0f}, -2, 1.0f, 1.0f,
                     90.0f, {1.0f, 2.0f}}),
    [](const auto& row) { return std::string(row.param.name); });

float ulp(double magnitude) {
    const float f = static_cast<float>(magnitude);
    return std::nextafter(f, kInf) - f;
}

// Rotating by θ and back by −θ returns each pair, and a rotation keeps each
// pair's length, to within a few ulps of that length.
TEST(RotateEye, TurningBackRestoresPairsAndLengthIsKept) {
    std::mt19937_64 random(tavix::testing::test_seed(6));
    std::uniform_real_distribution<float> angleOf(-720.0f, 720.0f);
    std::uniform_real_distribution<float> coordinateOf(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponentOf(-20, 20);
    constexpr std::int32_t kPairs = 64;
    constexpr double kUlps = 4.0;
    double worstReturn = 0, worstLength = 0;

    for (int call = 0; call < 200; ++call) {
        std::vector<float> original(2 * kPairs);
        for (float& v : original) v = std::ldexp(coordinateOf(random), exponentOf(random));
        const float angle = angleOf(random);
        const float backAngle = -angle;

        std::vector<float> turned(original);
        ASSERT_EQ(RotateEye_Lib(turned.data(), kPairs, &angle), 1);
        std::vector<float> back(turned);
        ASSERT_EQ(RotateEye_Lib(back.data(), kPairs, &backAngle), 1);

        for (std::int32_t i = 0; i < kPairs; ++i) {
            const double x = original[i], y = original[kPairs + i];
            const double length = std::hypot(x, y);
            const double unit = ulp(length);
            const double returnError =
                std::max(std::fabs(back[i] - x), std::fabs(back[kPairs + i] - y)) / unit;
            const double lengthError =
                std::fabs(std::hypot(double(turned[i]), double(turned[kPairs + i])) - length) / unit;
            worstReturn = std::max(worstReturn, returnError);
            worstLength = std::max(worstLength, lengthError);
            ASSERT_LE(returnError, kUlps) << "angle " << angle << ", pair (" << x << ", " << y << ")";
            ASSERT_LE(lengthError, kUlps) << "angle " << angle << ", pair (" << x << ", " << y << ")";
        }
    }
    std::printf("[ worst    ] return %.2f ulp, length %.2f ulp\n", worstReturn, worstLength);
}

}  // namespace
