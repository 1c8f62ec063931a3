#include "host_check.h"

void check_sinefit(const Exports& lib, Checker& checker) {
    (void)lib;
    (void)checker;
}
