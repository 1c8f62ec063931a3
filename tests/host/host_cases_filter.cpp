/*
 * Runs the filter, velocity and convolution routines on small arrays with known answers and
 * compares every resulting float by its bits. Buffers start with chosen values, so entries a
 * routine must leave alone are tested along with those it writes. Each case calls through the
 * table of resolved exports and hands its arrays to check_series; the cases share nothing but the
 * Checker's tallies.
 */
#include <string>

#include "host_check.h"

namespace {

// The label becomes what[i], so a mismatch names its position; count must not exceed either array.
void check_series(Checker& checker, const char* what, const std::uint32_t* expected, const float* actual, int count) {
    for (int i = 0; i < count; ++i)
        checker.check_bits(expected[i], actual[i], (std::string(what) + "[" + std::to_string(i) + "]").c_str());
}

void check_smoothing(const Exports& lib, Checker& checker) {
    // Kernel 1, 1, 1; position 2 is invalid and holds 1.3, byte 200 at
    // position 4 is invalid too; the last two entries keep the caller's -1.
    const float source[7] = {0.1f, 0.7f, 1.3f, 2.9f, 3.3f, 4.1f, 5.5f};
    const float kernel[3] = {1, 1, 1};
    const std::uint8_t mask[7] = {1, 1, 0, 1, 200, 1, 1};
    float destination[7] = {-1, -1, -1, -1, -1, -1, -1};
    checker.check_int(7, lib.filter(source, 7, kernel, 3, destination, mask), "Filter_Lib returns count");
    // A valid inner position gets the mean of its raw neighbours, masked ones included: position 3
    // gives (1.3 + 2.9 + 3.3) / 3 = 2.5. Positions 2 and 4 come back as their source values.
    // Position 1 averages to the 0.7 it already holds, so position 3 is the one that tells
    // smoothing from copying.
    const std::uint32_t expected[7] = {0x3DCCCCCDu, 0x3F333333u, 0x3FA66666u, 0x40200000u,
                                       0x40533333u, 0xBF800000u, 0xBF800000u};
    check_series(checker, "Filter_Lib destination", expected, destination, 7);
}

void check_velocity(const Exports& lib, Checker& checker) {
    {
        float velocity[7] = {9, -1, -1, -1, -1, -1, -1};
        const float position[7] = {0, 1, 3, 6, 10, 15, 21};
        const float timeStamps[7] = {0, 1, 2, 3, 4, 5, 6};
        const std::uint8_t mask[7] = {1, 1, 1, 1, 1, 1, 1};
        // Entry 0 keeps the caller's 9. Entries 2 to 4 are slopes over two intervals back, such as
        // (6 - 1) / 2 = 2.5 at entry 3; entries 1, 5 and 6 span one interval, such as 15 - 10 = 5.
        lib.calcVelocity(velocity, position, timeStamps, 7, mask, 2);
        // 9, 1, 1.5, 2.5, 3.5, 5, 6
        const std::uint32_t expected[7] = {0x41100000u, 0x3F800000u, 0x3FC00000u, 0x40200000u,
                                           0x40600000u, 0x40A00000u, 0x40C00000u};
        check_series(checker, "CalcVelocity_Lib worked example", expected, velocity, 7);
    }
    {
        // Samples at 1/60 s, a window of -3 (width 3) and byte 200 at index 4.
        float velocity[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        const float position[8] = {0.0f, 0.31f, 0.97f, 1.5f, 2.2f, 2.8f, 3.9f, 4.4f};
        float timeStamps[8];
        for (int i = 0; i < 8; ++i) timeStamps[i] = static_cast<float>(i) * (1.0f / 60);
        const std::uint8_t mask[8] = {1, 1, 1, 1, 200, 1, 1, 1};
        lib.calcVelocity(velocity, position, timeStamps, 8, mask, -3);
        // Entry 3 spans three intervals, 1.5 / (3/60), one rounding step below 30; entry 6 spans
        // one, (3.9 - 2.8) * 60, about 66. Entries 0 and 5 keep -1, and entry 5 is the one that
        // follows the invalid sample.
        const std::uint32_t expected[8] = {0xBF800000u, 0x4194CCCCu, 0x421E6666u, 0x41EFFFFFu,
                                           0x41BBBBBBu, 0xBF800000u, 0x4283FFFEu, 0x41F00001u};
        check_series(checker, "CalcVelocity_Lib width 3", expected, velocity, 8);
    }
}

void check_convolution(const Exports& lib, Checker& checker) {
    {
        float block[3] = {1, 2, 3};
        const float kernel[2] = {1, 1};
        float accumulator[5] = {0, 0, 0, 0, 0};
        float tail[2] = {10, 20};
        // The block comes back as its input plus the old tail (1 + 10, 2 + 20), not as the
        // convolution. The accumulator receives the convolution 1, 3, 5, 3, and its entries from
        // blockLength on become the new tail, so it needs blockLength + kernelLength entries.
        checker.check_int(3, lib.convolve(block, 3, kernel, 2, accumulator, tail), "CONVOLVE returns blockLength");
        const std::uint32_t expectedBlock[3] = {0x41300000u, 0x41B00000u, 0x40400000u};          // 11, 22, 3
        const std::uint32_t expectedAccumulator[5] = {0x3F800000u, 0x40400000u, 0x40A00000u,     // 1, 3, 5,
                                                      0x40400000u, 0x00000000u};                 // 3, 0
        const std::uint32_t expectedTail[2] = {0x40400000u, 0x00000000u};                        // 3, 0
        check_series(checker, "CONVOLVE worked example block", expectedBlock, block, 3);
        check_series(checker, "CONVOLVE worked example accumulator", expectedAccumulator, accumulator, 5);
        check_series(checker, "CONVOLVE worked example tail", expectedTail, tail, 2);
    }
    {
        // The last carried entry, 0.9, is the one the accumulation never writes.
        float block[4] = {0.1f, 0.2f, 0.7f, 1.1f};
        const float kernel[3] = {0.25f, 0.5f, 0.3f};
        float accumulator[7] = {0, 0, 0, 0, 0, 0, 0.9f};
        float tail[3] = {0.05f, 0.15f, 0.35f};
        checker.check_int(4, lib.convolve(block, 4, kernel, 3, accumulator, tail), "CONVOLVE returns blockLength");
        const std::uint32_t expectedBlock[4] = {0x3E19999Au, 0x3EB33334u, 0x3F866666u, 0x3F8CCCCDu};
        // Entry 2, for example, is 0.1 * 0.3 + 0.2 * 0.5 + 0.7 * 0.25 = 0.305.
        const std::uint32_t expectedAccumulator[7] = {0x3CCCCCCDu, 0x3DCCCCCDu, 0x3E9C28F6u, 0x3F2F5C29u,
                                                      0x3F428F5Cu, 0x3EA8F5C3u, 0x3F666666u};
        const std::uint32_t expectedTail[3] = {0x3F428F5Cu, 0x3EA8F5C3u, 0x3F666666u};
        check_series(checker, "CONVOLVE block", expectedBlock, block, 4);
        check_series(checker, "CONVOLVE accumulator", expectedAccumulator, accumulator, 7);
        check_series(checker, "CONVOLVE tail", expectedTail, tail, 3);
    }
}

}  // namespace

void check_filter(const Exports& lib, Checker& checker) {
    check_smoothing(lib, checker);
    check_velocity(lib, checker);
    check_convolution(lib, checker);
}
