#include "host_check.h"

void check_geometry(const Exports& lib, Checker& checker) {
    (void)lib;
    (void)checker;
}
