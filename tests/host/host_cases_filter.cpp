#include "host_check.h"

void check_filter(const Exports& lib, Checker& checker) {
    (void)lib;
    (void)checker;
}
