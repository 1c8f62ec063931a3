// The cases a host runs against the loaded library.  Expected results are
// float bit patterns taken from the Linux build, so the same program proves
// the Windows DLL agrees with it bit for bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Tavix_Lib.h"

struct Exports {
    decltype(&FitToSineCycle) fitToSineCycle;
    decltype(&FitToSine2CosCycle) fitToSine2CosCycle;
    decltype(&CorrCoefficient_Lib) corrCoefficient;
    decltype(&CrossCorrelate) crossCorrelate;
    decltype(&SumByteArry) sumByteArry;
    decltype(&Filter_Lib) filter;
    decltype(&CalcVelocity_Lib) calcVelocity;
    decltype(&CONVOLVE) convolve;
    decltype(&TranslateEye_Lib) translateEye;
    decltype(&RotateEye_Lib) rotateEye;
    decltype(&TranslateRotateEye_Lib) translateRotateEye;
};

class Checker {
public:
    void check(bool ok, const char* what) {
        if (ok) {
            ++passed_;
        } else {
            ++failed_;
            std::printf("FAILED: %s\n", what);
        }
    }
    void check_int(std::int64_t expected, std::int64_t actual, const char* what) {
        if (expected != actual) std::printf("  expected %lld, got %lld\n", (long long)expected, (long long)actual);
        check(expected == actual, what);
    }
    void check_bits(std::uint32_t expected, float actual, const char* what) {
        std::uint32_t got;
        std::memcpy(&got, &actual, sizeof got);
        if (expected != got) std::printf("  expected 0x%08X, got 0x%08X (%.9g)\n", (unsigned)expected, (unsigned)got, (double)actual);
        check(expected == got, what);
    }
    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// One function per subsystem, each in its own file.
void check_stats(const Exports& lib, Checker& checker);
void check_filter(const Exports& lib, Checker& checker);
void check_geometry(const Exports& lib, Checker& checker);
void check_sinefit(const Exports& lib, Checker& checker);
