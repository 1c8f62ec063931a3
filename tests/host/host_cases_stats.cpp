#include "host_check.h"

void check_stats(const Exports& lib, Checker& checker) {
    const std::uint8_t ones[] = {0x01, 0x00, 0x01, 0x01};
    const std::uint8_t high[] = {0xFF, 0xFF, 0xFF};
    checker.check_int(3, lib.sumByteArry(ones, 4), "SumByteArry 01 00 01 01");
    checker.check_int(-3, lib.sumByteArry(high, 3), "SumByteArry FF FF FF");
    checker.check_int(0, lib.sumByteArry(high, 0), "SumByteArry count 0");
    checker.check_int(0, lib.sumByteArry(high, -7), "SumByteArry negative count");
}
