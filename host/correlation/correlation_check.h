// What a host says beside CorrCoefficient_Lib's r: which samples the
// routine counts (every one whose mask byte is not 0) and whether they let
// it form r, and r formed in double about the means, which the routine's
// float sums can miss on series far from their means.
#pragma once

#include <cstdint>

namespace tavix::host {

// How far the routine's r may lie from r in double before a host says so.
inline constexpr double kDoubleAgreement = 1e-3;

struct CorrelationCheck {
    int valid = 0;                          // samples the routine counts
    bool variesA = false, variesB = false;  // over them
    // Pearson's r of the counted samples in double about the means; NaN
    // when none is counted or a series does not vary.
    double inDouble = 0;

    // Whether the routine's `r` lies more than kDoubleAgreement from r in double.
    bool far_from_double(float r) const;
};

// Over samples first..last of a and b.
CorrelationCheck check_correlation(const float* a, const float* b, const std::uint8_t* mask, int first, int last);

}  // namespace tavix::host
