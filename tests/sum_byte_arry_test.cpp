/*
 * Pins down how SumByteArry reads its input: bytes count as signed 8-bit values, the count sets
 * how many are added, and the total wraps at 32 bits. Table rows share one parameterised body; the
 * wrap case stands apart because it needs about 17 million bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Tavix_Lib.h"

namespace {

struct SumCase {
    const char* name;
    // GoogleTest finds this by argument-dependent lookup, so a failing row prints its name.
    friend void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::uint8_t> bytes;
    std::int32_t count;
    std::int32_t expected;
};

class SumByteArryTest : public ::testing::TestWithParam<SumCase> {};

TEST_P(SumByteArryTest, AddsSignedBytes) {
    const SumCase& c = GetParam();
    // An exact-size copy, so the sanitizers catch a read past the count.
    std::vector<std::uint8_t> bytes(c.bytes);
    // Empty rows pass null, so a count of zero or less must return before any read.
    EXPECT_EQ(SumByteArry(bytes.empty() ? nullptr : bytes.data(), c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stats, SumByteArryTest,
    ::testing::Values(SumCase{"ZeroCountReadsNothing", {}, 0, 0},
                      SumCase{"NegativeCountReadsNothing", {}, -5, 0},
                      SumCase{"MostNegativeCountReadsNothing", {}, INT32_MIN, 0},
                      SumCase{"OnesAndZero", {0x01, 0x00, 0x01, 0x01}, 4, 3},
                      SumCase{"HighBytesAreNegative", {0xFF, 0xFF, 0xFF}, 3, -3},
                      SumCase{"ExtremesOfTheSignedByte", {0x7F, 0x80}, 2, -1},
                      SumCase{"CountBelowLengthStopsThere", {5, 6, 7}, 2, 11}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SumByteArry, WrapsPastInt32MaxModuloTwoToTheThirtyTwo) {
    // 2^31 / 127 + 1 bytes of 127 pass INT32_MAX; the total wraps.
    const std::int32_t count = 16909321;
    std::vector<std::uint8_t> bytes(count, 0x7F);
    const std::int64_t exact = 127LL * count;
    EXPECT_GT(exact, INT32_MAX);
    // 127 * 16909321 is 2147483767, 120 above INT32_MAX; less 2^32 it is -2147483529.
    EXPECT_EQ(SumByteArry(bytes.data(), count), static_cast<std::int32_t>(exact - (1LL << 32)));
}

}  // namespace
