/*
 * Recomputes a Pearson correlation in double over the samples a mask admits, counting them and
 * noting whether each side changes at all, so that a float result can be judged against it.
 */
#include "host/correlation/correlation_check.h"

#include <cmath>

namespace tavix::host {

namespace {

// Pearson's r of the samples whose mask byte is not 0, in double about the
// means, summed in index order.
double r_in_double(const float* a, const float* b, const std::uint8_t* mask, int first, int last) {
    double sumA = 0, sumB = 0;
    int n = 0;
    for (int i = first; i <= last; ++i) {
        if (mask[i] == 0) continue;
        sumA += a[i];
        sumB += b[i];
        ++n;
    }
    if (n == 0) return NAN;
    const double meanA = sumA / n, meanB = sumB / n;
    double aa = 0, bb = 0, ab = 0;
    for (int i = first; i <= last; ++i) {
        if (mask[i] == 0) continue;
        const double da = a[i] - meanA, db = b[i] - meanB;
        aa += da * da;
        bb += db * db;
        ab += da * db;
    }
    // A side without spread would make this 0 / 0, so the correlation is given as NaN.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : NAN;
}

}  // namespace

bool CorrelationCheck::far_from_double(float r) const {
    // A NaN on either side gives false: an undefined correlation is not reported as far.
    return !std::isnan(r) && std::isfinite(inDouble) && std::fabs(r - inDouble) > kDoubleAgreement;
}

CorrelationCheck check_correlation(const float* a, const float* b, const std::uint8_t* mask, int first, int last) {
    CorrelationCheck c;
    for (int i = first, firstCounted = -1; i <= last; ++i) {
        if (mask[i] == 0) continue;
        ++c.valid;
        if (firstCounted < 0) firstCounted = i;
        // Compared with the first counted sample, not a[first], which may be masked out.
        c.variesA = c.variesA || a[i] != a[firstCounted];
        c.variesB = c.variesB || b[i] != b[firstCounted];
    }
    c.inDouble = r_in_double(a, b, mask, first, last);
    return c;
}

}  // namespace tavix::host
