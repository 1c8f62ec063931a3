/*
 * Checks the byte sum, the correlation coefficient and the cross-correlation on inputs small
 * enough to work out by hand. Some inputs are picked so that the last bits of the result reveal
 * the precision of the intermediate sums, which is why results are compared as bit patterns and
 * not within a tolerance.
 */
#include "host_check.h"

namespace {

void check_sum_byte_arry(const Exports& lib, Checker& checker) {
    const std::uint8_t ones[] = {0x01, 0x00, 0x01, 0x01};
    const std::uint8_t high[] = {0xFF, 0xFF, 0xFF};
    checker.check_int(3, lib.sumByteArry(ones, 4), "SumByteArry 01 00 01 01");
    // Bytes count as signed, so each 0xFF adds -1.
    checker.check_int(-3, lib.sumByteArry(high, 3), "SumByteArry FF FF FF");
    checker.check_int(0, lib.sumByteArry(high, 0), "SumByteArry count 0");
    checker.check_int(0, lib.sumByteArry(high, -7), "SumByteArry negative count");
}

// No case here raises a notice: a host run has nobody to dismiss the box.
void check_corr_coefficient(const Exports& lib, Checker& checker) {
    const std::uint8_t valid[] = {1, 1, 1};
    const float ramp[] = {1, 2, 3}, line[] = {3, 5, 7};
    checker.check_bits(0x3F800000u, lib.corrCoefficient(ramp, line, valid, 0, 2), "CorrCoefficient_Lib rising line");
    // Rounded sums carry r to 1 + 2^-22.
    const float a[] = {0, 0, 4097}, b[] = {0, 0, 4099};
    // 4097 * 4099 = 16793603 is odd and above 2^24, so a float cannot hold it. The result must not
    // be clamped to 1. Only entry 2 is non-zero, so the final argument is an inclusive last index.
    checker.check_bits(0x3F800002u, lib.corrCoefficient(a, b, valid, 0, 2), "CorrCoefficient_Lib r past one");
    // A sum that only a 64-bit significand rounds this way.
    const float c[] = {1 + 0x1p-23f, 1 - 0x1p-18f, 0}, d[] = {1, 0x1p-24f * (1 + 0x1p-18f), 0};
    checker.check_bits(0x3F000030u, lib.corrCoefficient(c, d, valid, 0, 2), "CorrCoefficient_Lib extended sums");
}

void check_cross_correlate(const Exports& lib, Checker& checker) {
    const float pulseA[] = {0, 1, 0, 0}, pulseB[] = {0, 0, 1, 0};
    float out[4];
    // The return value is the lag of the peak, 1, not its index 3. At lag 1 the mean-free products
    // give (0.0625 + 0.5625 + 0.0625) / 0.75 = 11/12.
    checker.check_int(1, lib.crossCorrelate(pulseA, 4, pulseB, 0, 2, 0, 1.0f, out), "CrossCorrelate pulse peak");
    checker.check_bits(0x3E2AAAABu, out[0], "CrossCorrelate pulse lag -2 (1/6)");
    checker.check_bits(0xBED55555u, out[1], "CrossCorrelate pulse lag -1 (-5/12)");
    checker.check_bits(0xBEAAAAABu, out[2], "CrossCorrelate pulse lag 0 (-1/3)");
    checker.check_bits(0x3F6AAAABu, out[3], "CrossCorrelate pulse lag 1 (11/12)");

    const float ramp[] = {1, 2, 3, 4};
    checker.check_int(0, lib.crossCorrelate(ramp, 4, ramp, 4, 2, 1, 1.0f, out), "CrossCorrelate circular peak");
    checker.check_bits(0xBF19999Au, out[0], "CrossCorrelate circular lag -2 (-0.6)");
    checker.check_bits(0xBE4CCCCDu, out[1], "CrossCorrelate circular lag -1 (-0.2)");
    checker.check_bits(0x3F800000u, out[2], "CrossCorrelate circular lag 0 (1)");
    checker.check_bits(0xBE4CCCCDu, out[3], "CrossCorrelate circular lag 1 (-0.2)");

    const float a[] = {1 + 0x1p-23f, 1 - 0x1p-18f}, b[] = {1, 0x1p-24f * (1 + 0x1p-18f)};
    // With 2.0 the values are raw sums divided by 2: lag -1 is (1 - 2^-18) / 2. At lag 0 a sum
    // held in double would round to a tie and end as 0x3F000002; the 64-bit significand keeps it
    // just below.
    checker.check_int(0, lib.crossCorrelate(a, 2, b, 0, 1, 0, 2.0f, out), "CrossCorrelate extended sums peak");
    checker.check_bits(0x3EFFFFC0u, out[0], "CrossCorrelate extended sums lag -1");
    checker.check_bits(0x3F000001u, out[1], "CrossCorrelate extended sums lag 0");
}

}  // namespace

void check_stats(const Exports& lib, Checker& checker) {
    check_sum_byte_arry(lib, checker);
    check_corr_coefficient(lib, checker);
    check_cross_correlate(lib, checker);
}
