// Loads the built library as a host program does, checks its export table
// and runs every routine on cases with known results.
#include <cstdio>

#include "host_check.h"
#include "host_library.h"

namespace {

// Function is deduced from the slot, so the address takes the type declared for that export. A
// missing name leaves the slot null and is counted as a failure, and the remaining names are still
// tried.
template <class Function>
void resolve(const HostLibrary& library, Checker& checker, Function& slot, const char* name, int argumentBytes) {
    const std::string imported = HostLibrary::import_name(name, argumentBytes);
    const std::string foreign = HostLibrary::foreign_name(name, argumentBytes);
    void* address = library.resolve(imported);
    slot = reinterpret_cast<Function>(address);
    checker.check(address != nullptr, (imported + " resolves").c_str());
    checker.check(library.resolve(foreign) == nullptr, (foreign + " does not resolve").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_check LIBRARY\n");
        return 2;
    }
    // Must outlive every call made through lib, since its destructor unloads the code those
    // pointers refer to.
    const HostLibrary library(argv[1]);
    if (!library.loaded()) {
        std::fprintf(stderr, "host_check: cannot load %s\n", argv[1]);
        return 1;
    }
    Checker checker;
    Exports lib{};
    // The number is the argument size in a 32-bit call, four bytes each: six arguments make 24. It
    // serves only to spell the decorated name.
    resolve(library, checker, lib.convolve, "CONVOLVE", 24);
    resolve(library, checker, lib.calcVelocity, "CalcVelocity_Lib", 24);
    resolve(library, checker, lib.corrCoefficient, "CorrCoefficient_Lib", 20);
    resolve(library, checker, lib.crossCorrelate, "CrossCorrelate", 32);
    resolve(library, checker, lib.filter, "Filter_Lib", 24);
    resolve(library, checker, lib.fitToSine2CosCycle, "FitToSine2CosCycle", 36);
    resolve(library, checker, lib.fitToSineCycle, "FitToSineCycle", 36);
    resolve(library, checker, lib.rotateEye, "RotateEye_Lib", 12);
    resolve(library, checker, lib.sumByteArry, "SumByteArry", 8);
    resolve(library, checker, lib.translateEye, "TranslateEye_Lib", 12);
    resolve(library, checker, lib.translateRotateEye, "TranslateRotateEye_Lib", 20);
    // Runs the cases only if every name check passed, because an unresolved slot is null and
    // calling through it would crash.
    if (checker.failed() == 0) {
        check_stats(lib, checker);
        check_filter(lib, checker);
        check_geometry(lib, checker);
        check_sinefit(lib, checker);
    }
    std::printf("host_check: %d passed, %d failed\n", checker.passed(), checker.failed());
    // Exit status 1 covers a failed load or check; 2 is kept for wrong usage.
    return checker.failed() == 0 ? 0 : 1;
}
