#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "support/float_bits.h"

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define TAVIX_TEST_UNDER_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define TAVIX_TEST_UNDER_ASAN 1
#endif
#if defined(__linux__) && !defined(TAVIX_TEST_UNDER_ASAN)
#  include <sys/resource.h>
#  include <unistd.h>
#  include <cstdio>
#  include <cstdlib>
#  define TAVIX_TEST_ADDRESS_SPACE_LIMIT 1
#endif

using namespace tavix::testing;

namespace {

using Floats = std::vector<float>;
using Bytes = std::vector<std::uint8_t>;

// Marks the entries a routine must leave as the caller had them.
constexpr float kKeep = -555.25f;

const float* data_or_null(const Floats& v) { return v.empty() ? nullptr : v.data(); }
float* data_or_null(Floats& v) { return v.empty() ? nullptr : v.data(); }
const std::uint8_t* data_or_null(const Bytes& v) { return v.empty() ? nullptr : v.data(); }

// Bit-exact comparison; a NaN expectation accepts any NaN.
void expect_series(const Floats& expected, const Floats& actual, const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::string(what) + "[" + std::to_string(i) + "]");
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << hex(actual[i]);
        else
            EXPECT_FLOAT_BITS(expected[i], actual[i]);
    }
}

Floats ones(std::size_t n) { return Floats(n, 1.0f); }

// --- Filter_Lib ---------------------------------------------------------------

struct FilterCase {
    const char* name;
    friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
    Floats source;
    Floats kernel;
    Bytes mask;
    Floats expected;  // kKeep where destination keeps the caller's value
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, SmoothsIntoDestination) {
    const FilterCase& c = GetParam();
    const Floats source(c.source);
    const Floats kernel(c.kernel);
    const Bytes mask(c.mask);
    Floats destination(source.size(), kKeep);
    const auto count = static_cast<std::int32_t>(source.size());
    EXPECT_EQ(Filter_Lib(data_or_null(source), count, data_or_null(kernel), static_cast<std::int32_t>(kernel.size()),
                         data_or_null(destination), data_or_null(mask)),
              count);
    expect_series(c.expected, destination, "destination");
}

const float kNaN = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    Filter, FilterTest,
    ::testing::Values(
        // Weight j meets the j-th sample of the window (not mirrored), and the
        // sum is divided by the kernel sum 8: (s[i-1] + 2 s[i] + 5 s[i+1]) / 8.
        FilterCase{"WeightsMeetTheWindowInOrder", {0, 8, 16, 24, 32, 40, 48, 56}, {1, 2, 5}, Bytes(8, 1),
                   {0, 12, 20, 28, 36, 44, kKeep, kKeep}},
        // 2^24 + 1 rounds back to 2^24 at every weight: 2^24 / 3, not
        // (2^24 + 2) / 3 = 5592406.
        FilterCase{"SumRoundedAfterEveryWeight", {16777216, 1, 1, 7}, {1, 1, 1}, Bytes(4, 1),
                   {16777216, 5592405.5f, kKeep, kKeep}},
        FilterCase{"InvalidBeforeAnyValidYieldsZero", {1, 2, 3, 4, 5, 6}, {1, 1, 1}, {1, 0, 1, 1, 1, 1},
                   {1, 0, 3, 4, kKeep, kKeep}},
        // Position 1 holds source[2] = 6, the newest sample of its window;
        // positions 2 and 3 give 6 where their own windows would give 13, 32.
        FilterCase{"InvalidAfterValidHoldsNewestSample", {0, 3, 6, 30, 60, 90, 120}, {1, 1, 1},
                   {1, 1, 0, 0, 1, 1, 1}, {0, 3, 6, 6, 60, kKeep, kKeep}},
        // Every weight is fed the held value 6: (1 + 2 + 5) x 6 / 8.
        FilterCase{"HeldValueFeedsEveryWeight", {0, 3, 6, 30, 60, 90}, {1, 2, 5}, {1, 1, 0, 1, 1, 1},
                   {0, 4.5f, 6, 45.75f, kKeep, kKeep}},
        // Positions 1 and 3 are valid with invalid neighbours (0, 0 and 0, 255).
        FilterCase{"NeighboursBytesNeverMatter", {3, 6, 9, 12, 15, 18}, {1, 1, 1}, {0, 1, 0, 1, 255, 0},
                   {3, 6, 9, 12, kKeep, kKeep}},
        FilterCase{"KernelLengthZeroGivesNaNEverywhere", {1, 2, 3}, {}, Bytes(3, 1), {kNaN, kNaN, kNaN}},
        FilterCase{"CountEqualToKernelLengthOnlyCopiesHead", {1, 2, 3, 4}, {1, 1, 1, 1}, Bytes(4, 1),
                   {1, 2, kKeep, kKeep}},
        FilterCase{"CountOneAboveKernelLengthFiltersOnePosition", {1, 2, 3, 4, 5}, {1, 1, 1, 1}, Bytes(5, 1),
                   {1, 2, 2.5f, kKeep, kKeep}}),
    [](const auto& row) { return std::string(row.param.name); });

// The positions of each kernel length: how many entries are copied, which are
// filtered and what window each filtered position covers (offsets from i).
struct PositionsCase {
    const char* name;
    friend void PrintTo(const PositionsCase& c, std::ostream* os) { *os << c.name; }
    std::int32_t kernelLength;
    std::int32_t copied;          // entries 0 .. copied - 1
    std::int32_t lastBeforeEnd;   // last filtered position is count - lastBeforeEnd
    std::int32_t windowFrom, windowTo;
};

class FilterPositionsTest : public ::testing::TestWithParam<PositionsCase> {};

TEST_P(FilterPositionsTest, CopiesFiltersAndLeavesTheTail) {
    const PositionsCase& c = GetParam();
    constexpr std::int32_t count = 10;
    // source[k] = kernelLength x 2^k with a kernel of ones: every filtered
    // value is the exact sum of 2^k over its window, which names the window.
    Floats source(count);
    for (std::int32_t k = 0; k < count; ++k) source[k] = static_cast<float>(c.kernelLength << k);
    const Floats kernel = ones(c.kernelLength);
    const Bytes mask(count, 1);
    Floats destination(count, kKeep);
    EXPECT_EQ(Filter_Lib(source.data(), count, kernel.data(), c.kernelLength, destination.data(), mask.data()), count);

    Floats expected(count, kKeep);
    for (std::int32_t i = 0; i < c.copied; ++i) expected[i] = source[i];
    for (std::int32_t i = c.copied; i <= count - c.lastBeforeEnd; ++i) {
        std::int32_t windowSum = 0;
        for (std::int32_t k = i + c.windowFrom; k <= i + c.windowTo; ++k) windowSum += 1 << k;
        expected[i] = static_cast<float>(windowSum);
    }
    expect_series(expected, destination, "destination");
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterPositionsTest,
                         ::testing::Values(PositionsCase{"Length1", 1, 0, 2, 0, 0},
                                           PositionsCase{"Length2", 2, 1, 2, -1, 0},
                                           PositionsCase{"Length3", 3, 1, 3, -1, 1},
                                           PositionsCase{"Length4", 4, 2, 3, -2, 1},
                                           PositionsCase{"Length5", 5, 2, 4, -2, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Filter, OnlyBytesOneTo127AtTheOutputPositionAreValid) {
    const Floats source{0, 3, 6, 30, 60};
    const Floats kernel{1, 1, 1};
    for (int byte = 0; byte <= 255; ++byte) {
        SCOPED_TRACE("mask byte " + std::to_string(byte));
        const Bytes mask{1, 1, static_cast<std::uint8_t>(byte), 1, 1};
        Floats destination(5, kKeep);
        Filter_Lib(source.data(), 5, kernel.data(), 3, destination.data(), mask.data());
        // Valid: the window 3, 6, 30; invalid: three times the held 6.
        EXPECT_FLOAT_BITS(byte >= 1 && byte <= 127 ? 13.0f : 6.0f, destination[2]);
    }
}

// A negative kernel length: nothing is read (null kernel, source and mask)
// or written, and the result is count.
TEST(Filter, NegativeKernelLengthTouchesNothing) {
    for (const std::int32_t kernelLength : {-1, -4, INT32_MIN}) {
        Floats destination(4, kKeep);
        EXPECT_EQ(Filter_Lib(nullptr, 4, nullptr, kernelLength, destination.data(), nullptr), 4);
        expect_series(Floats(4, kKeep), destination, "destination");
    }
}

// A count below h copies only the count entries the caller has and filters
// nothing; entries beyond count keep their values.
TEST(Filter, CountBelowHalfKernelCopiesOnlyCountEntries) {
    const Floats kernel = ones(9);  // h = 4
    const Floats source{7, 8};
    const Bytes mask{1, 1};
    Floats destination(2, kKeep);
    EXPECT_EQ(Filter_Lib(source.data(), 2, kernel.data(), 9, destination.data(), mask.data()), 2);
    expect_series({7, 8}, destination, "destination");

    const Floats longSource{7, 8, 9, 10, 11, 12};
    const Bytes longMask(6, 1);
    Floats longDestination(6, kKeep);
    EXPECT_EQ(Filter_Lib(longSource.data(), 3, kernel.data(), 9, longDestination.data(), longMask.data()), 3);
    expect_series({7, 8, 9, kKeep, kKeep, kKeep}, longDestination, "destination");
}

TEST(Filter, CountOfZeroOrLessTouchesNothing) {
    const Floats kernel{1, 1, 1};
    for (const std::int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Filter_Lib(nullptr, count, kernel.data(), 3, nullptr, nullptr), count);
        EXPECT_EQ(Filter_Lib(nullptr, count, nullptr, 0, nullptr, nullptr), count);
    }
}

// --- CalcVelocity_Lib ---------------------------------------------------------

struct VelocityCase {
    const char* name;
    friend void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }
    Floats velocity;  // on entry
    Floats position;
    Floats timeStamps;
    Bytes mask;
    std::int32_t window;
    Floats expected;
};

class VelocityTest : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(VelocityTest, DifferentiatesAndAverages) {
    const VelocityCase& c = GetParam();
    Floats velocity(c.velocity);
    const Floats position(c.position);
    const Floats timeStamps(c.timeStamps);
    const Bytes mask(c.mask);
    CalcVelocity_Lib(data_or_null(velocity), data_or_null(position), data_or_null(timeStamps),
                     static_cast<std::int32_t>(velocity.size()), data_or_null(mask), c.window);
    expect_series(c.expected, velocity, "velocity");
}

const Floats kTriangular{0, 1, 3, 6, 10, 15, 21};
const Floats kSteps{0, 1, 2, 3, 4, 5, 6};
const Floats kWorkedEntry{9, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep};
const Floats kQuotients{9, 1, 2, 3, 4, 5, 6};
const Floats kWorkedResult{9, 1, 1.5f, 2.5f, 3.5f, 5, 6};
// position 2 + 2^24 at index 3: the quotients 1, 1, 2^24 and then zeros.
const Floats kLargeStep{0, 1, 2, 16777218, 16777218, 16777218, 16777218};

INSTANTIATE_TEST_SUITE_P(
    Velocity, VelocityTest,
    ::testing::Values(
        // Positions 2 to 4 become the means of each quotient and its
        // predecessor; a mean fed by the mean before it would give 2.25 at 3.
        VelocityCase{"WorkedExampleWindow2", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1), 2, kWorkedResult},
        VelocityCase{"NegativeWindowActsAsItsMagnitude", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1), -2,
                     kWorkedResult},
        VelocityCase{"Window0GivesQuotientsOnly", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1), 0, kQuotients},
        VelocityCase{"Window1GivesQuotientsOnly", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1), 1, kQuotients},
        VelocityCase{"WindowMinus1GivesQuotientsOnly", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1), -1,
                     kQuotients},
        VelocityCase{"MostNegativeWindowGivesQuotientsOnly", kWorkedEntry, kTriangular, kSteps, Bytes(7, 1),
                     INT32_MIN, kQuotients},
        // Byte 200 is invalid for the quotients (index 3 and its successor 4
        // keep 70) yet non-zero for the means: (70 + 2) / 2 at 3.
        VelocityCase{"Byte200KeepsItsValueWhichIsAveraged", {9, 70, 70, 70, 70, 70, 70}, kTriangular, kSteps,
                     {1, 1, 1, 200, 1, 1, 1}, 2, {9, 1, 1.5f, 36, 70, 5, 6}},
        // Index 1 is invalid: it and its successor keep 40; the mean at 2
        // skips index 1, the mean at 3 takes the kept 40.
        VelocityCase{"InvalidPredecessorKeepsCallersValue", {9, 40, 40, 40, 40, 40, 40}, kTriangular, kSteps,
                     {1, 0, 1, 1, 1, 1, 1}, 2, {9, 40, 40, 21.5f, 3.5f, 5, 6}},
        VelocityCase{"AllZeroWindowKeepsStepOneValue", {9, 50, 50, 50, 50, 50, 50}, kTriangular, kSteps,
                     {1, 1, 1, 0, 0, 1, 1}, 2, {9, 1, 1.5f, 2, 50, 50, 6}},
        // w = 3, count 7: only position 3 is averaged, over indices 3, 2, 1 in
        // that order: 2^24 + 1 + 1 stays 2^24, then / 3.  Summed upwards it
        // would be (2^24 + 2) / 3 = 5592406.
        VelocityCase{"Width3SumsFromTheHighestIndexDown", Floats(7, kKeep), kLargeStep, kSteps, Bytes(7, 1), 3,
                     {kKeep, 1, 1, 5592405.5f, 0, 0, 0}},
        VelocityCase{"Width3Count6AveragesNothing", Floats(6, kKeep), Floats(kLargeStep.begin(), kLargeStep.end() - 1),
                     Floats(kSteps.begin(), kSteps.end() - 1), Bytes(6, 1), 3, {kKeep, 1, 1, 16777216, 0, 0}},
        // Equal time stamps: an infinite quotient, and the mean holding it.
        VelocityCase{"EqualTimeStampsGiveInfinity", Floats(5, kKeep), {0, 1, 2, 3, 4}, {0, 1, 1, 2, 3},
                     Bytes(5, 1), 2, {kKeep, 1, INFINITY, 1, 1}},
        VelocityCase{"CountOneWritesNothing", {kKeep}, {5}, {1}, {1}, 4, {kKeep}}),
    [](const auto& row) { return std::string(row.param.name); });

// The window of each width: its offsets from the averaged position r.
struct WindowCase {
    const char* name;
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
    std::int32_t width;
    std::int32_t from, to;
};

class VelocityWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(VelocityWindowTest, AveragesPositionsWToCountMinus1MinusW) {
    const WindowCase& c = GetParam();
    for (const std::int32_t count : {2 * c.width, 2 * c.width + 1, 2 * c.width + 3}) {
        SCOPED_TRACE("count " + std::to_string(count));
        // Quotient i is w x 2^(i-1), so each mean is the exact sum of
        // 2^(k-1) over its window, which names the window.
        Floats position(count), timeStamps(count);
        for (std::int32_t i = 0; i < count; ++i) {
            position[i] = static_cast<float>(c.width * ((1 << i) - 1));
            timeStamps[i] = static_cast<float>(i);
        }
        const Bytes mask(count, 1);
        Floats velocity(count, kKeep);
        CalcVelocity_Lib(velocity.data(), position.data(), timeStamps.data(), count, mask.data(), c.width);

        Floats expected(count, kKeep);
        for (std::int32_t i = 1; i < count; ++i) expected[i] = static_cast<float>(c.width << (i - 1));
        for (std::int32_t r = c.width; r <= count - 1 - c.width; ++r) {
            std::int32_t windowSum = 0;
            for (std::int32_t k = r + c.from; k <= r + c.to; ++k) windowSum += 1 << (k - 1);
            expected[r] = static_cast<float>(windowSum);
        }
        expect_series(expected, velocity, "velocity");
    }
}

INSTANTIATE_TEST_SUITE_P(Velocity, VelocityWindowTest,
                         ::testing::Values(WindowCase{"Width2", 2, -1, 0}, WindowCase{"Width3", 3, -2, 0},
                                           WindowCase{"Width4", 4, -2, 1}, WindowCase{"Width5", 5, -3, 1},
                                           WindowCase{"Width6", 6, -3, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

// A count below 1 with a width of 2 or more: nothing to differentiate or
// average, no temporary, nothing read (null arrays) or written.
TEST(Velocity, CountBelowOneTouchesNothing) {
    for (const std::int32_t count : {0, -1, -100, INT32_MIN})
        for (const std::int32_t window : {2, 7, -3, INT32_MAX})
            CalcVelocity_Lib(nullptr, nullptr, nullptr, count, nullptr, window);
    SUCCEED();
}

// A width too large for the series averages nothing; the copies into and out
// of the temporary change nothing either.
TEST(Velocity, WidthBeyondTheSeriesGivesQuotientsOnly) {
    for (const std::int32_t window : {4, INT32_MAX, -INT32_MAX}) {
        Floats velocity(kWorkedEntry);
        const Bytes mask(7, 1);
        CalcVelocity_Lib(velocity.data(), kTriangular.data(), kSteps.data(), 7, mask.data(), window);
        expect_series(kQuotients, velocity, "velocity");
    }
}

#if defined(TAVIX_TEST_ADDRESS_SPACE_LIMIT)
// Runs in a child process: caps the address space just above what is in use,
// so the 16 MB temporary cannot be obtained, and exits 0 when velocity kept
// exactly the caller's values.
[[noreturn]] void call_without_room_for_the_temporary() {
    constexpr std::int32_t count = 1 << 22;
    std::vector<float> velocity(count), position(count), timeStamps(count);
    for (std::int32_t i = 0; i < count; ++i) {
        velocity[i] = static_cast<float>(-i);
        position[i] = static_cast<float>(i % 1000);
        timeStamps[i] = static_cast<float>(i);
    }
    const std::vector<float> passed(velocity);
    const std::vector<std::uint8_t> mask(count, 1);

    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
    const rlimit cap{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    if (void* probe = std::malloc(16u << 20)) {  // the cap must hold
        std::free(probe);
        _exit(3);
    }

    CalcVelocity_Lib(velocity.data(), position.data(), timeStamps.data(), count, mask.data(), 2);
    _exit(velocity == passed ? 0 : 1);
}

// A temporary that cannot be obtained: the routine returns before writing,
// velocity stays exactly as passed, and nothing crashes.
TEST(VelocityDeathTest, TemporaryThatCannotBeObtainedLeavesVelocityAsPassed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(call_without_room_for_the_temporary(), ::testing::ExitedWithCode(0), "");
}
#endif

// --- CONVOLVE -----------------------------------------------------------------

struct ConvolveCase {
    const char* name;
    friend void PrintTo(const ConvolveCase& c, std::ostream* os) { *os << c.name; }
    Floats block;
    std::int32_t blockLength;
    Floats kernel;
    std::int32_t kernelLength;
    Floats accumulator;  // exactly as long as the caller must provide
    Floats tail;
    Floats expectedBlock;
    Floats expectedAccumulator;
    Floats expectedTail;
};

class ConvolveTest : public ::testing::TestWithParam<ConvolveCase> {};

TEST_P(ConvolveTest, AccumulatesAndCarriesTheTail) {
    const ConvolveCase& c = GetParam();
    Floats block(c.block);
    const Floats kernel(c.kernel);
    Floats accumulator(c.accumulator);
    Floats tail(c.tail);
    EXPECT_EQ(CONVOLVE(data_or_null(block), c.blockLength, data_or_null(kernel), c.kernelLength,
                       data_or_null(accumulator), data_or_null(tail)),
              c.blockLength);
    expect_series(c.expectedBlock, block, "block");
    expect_series(c.expectedAccumulator, accumulator, "accumulator");
    expect_series(c.expectedTail, tail, "tail");
}

constexpr float kOnePlus = 1.0f + 0x1p-12f;

INSTANTIATE_TEST_SUITE_P(
    Convolve, ConvolveTest,
    ::testing::Values(
        // The second tail entry is the fifth accumulator entry, never written.
        ConvolveCase{"WorkedExample", {1, 2, 3}, 3, {1, 1}, 2, {0, 0, 0, 0, 0}, {10, 20},
                     {11, 22, 3}, {1, 3, 5, 3, 0}, {3, 0}},
        ConvolveCase{"AddsOntoTheAccumulatorAndCarriesItsUnwrittenEntry", {1, 2, 3}, 3, {1, 1}, 2,
                     {100, 200, 300, 400, 77}, {10, 20}, {11, 22, 3}, {101, 203, 305, 403, 77}, {403, 77}},
        // q = 2; the kernel's weights land at i + j in order.
        ConvolveCase{"KernelLongerThanBlockCarriesWrittenEntries", {1, 2}, 2, {1, 10, 100}, 3, {0, 0, 0, 0}, {5, 6},
                     {6, 8}, {1, 12, 120, 200}, {120, 200}},
        // (1 + 2^-12)^2 - 1 rounded once: 2^-11 + 2^-24; a float product
        // would lose the 2^-24.
        ConvolveCase{"ProductAndSumRoundedOnce", {kOnePlus}, 1, {kOnePlus}, 1, {-1, kKeep}, {0.5f},
                     {kOnePlus + 0.5f}, {0x1p-11f + 0x1p-24f, kKeep}, {kKeep}},
        ConvolveCase{"ZeroBlockLengthChangesNothing", {}, 0, {1, 1}, 2, {kKeep}, {}, {}, {kKeep}, {}},
        ConvolveCase{"ZeroKernelLengthChangesNothing", {1, 2, 3}, 3, {}, 0, {kKeep, kKeep, kKeep}, {}, {1, 2, 3},
                     {kKeep, kKeep, kKeep}, {}},
        ConvolveCase{"NegativeBlockLengthChangesNothing", {}, -3, {1, 1}, 2, {}, {}, {}, {}, {}},
        ConvolveCase{"MostNegativeKernelLengthChangesNothing", {1, 2}, 2, {}, INT32_MIN, {}, {}, {1, 2}, {}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Convolve, TwoCallsWithoutClearingAddTheConvolutionTwice) {
    const Floats kernel{1, 1};
    Floats accumulator(5, 0.0f);
    for (int call = 0; call < 2; ++call) {
        Floats block{1, 2, 3};
        Floats tail{0, 0};
        CONVOLVE(block.data(), 3, kernel.data(), 2, accumulator.data(), tail.data());
    }
    expect_series({2, 6, 10, 6, 0}, accumulator, "accumulator");
}

}  // namespace
