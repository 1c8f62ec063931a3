/*
 * Correlates two series at each lag twice, through CrossCorrelate in float and through direct sums
 * in double, so that the two peaks can be compared. cross_correlation first refuses or replaces
 * samples that are not finite, then fills both curves on one index, lag j at j + lags.
 */
#include "host/correlation/lag_correlation.h"

#include <algorithm>
#include <cmath>

#include "Tavix_Lib.h"

namespace tavix::host {

std::vector<double> pearson_lag_curve(const float* a, const float* b, int n, int lags, bool circular, int wrap) {
    std::vector<double> curve(static_cast<std::size_t>(2 * lags), NAN);
    for (int j = -lags; j < lags; ++j) {
        // Sums about the first pair's values keep the digits of series far
        // from 0 (a clock, pixels of a wide screen).
        double count = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, originA = NAN, originB = NAN;
        for (int k = 0; k < n; ++k) {
            long long p = static_cast<long long>(k) + j;
            // Adding n once is enough while lags is at most n. With n = 10 and wrap = 8, k = 0 at
            // j = -1 gives 9, then 9 % 8 = 1.
            if (circular) p = (p < 0 ? p + n : p) % wrap;
            if (p < 0 || p >= n) continue;
            const double x = a[k], y = b[p];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            if (count == 0) originA = x, originB = y;
            const double dx = x - originA, dy = y - originB;
            count += 1, sa += dx, sb += dy, saa += dx * dx, sbb += dy * dy, sab += dx * dy;
        }
        if (count < 2) continue;
        const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
        // A variation of zero, or below it by rounding, cannot go under the root; the lag keeps
        // its initial NaN.
        if (!(va > 0 && vb > 0)) continue;
        curve[static_cast<std::size_t>(j + lags)] = (sab - sa * sb / count) / std::sqrt(va * vb);
    }
    return curve;
}

int pearson_peak(const std::vector<double>& curve, int lags) {
    // lags is one past the last lag scanned, so it doubles as the mark for no peak yet.
    int peak = lags;
    for (int j = -lags; j < lags; ++j) {
        const double r = curve[static_cast<std::size_t>(j + lags)];
        if (!std::isnan(r) && (peak == lags || r > curve[static_cast<std::size_t>(peak + lags)])) peak = j;
    }
    return peak;
}

int first_not_finite(const float* a, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i])) return i;
    return -1;
}

namespace {

// The series with each sample that is not finite set to the mean of the others.
std::vector<float> masked(const float* x, int n) {
    std::vector<float> series(x, x + n);
    double sum = 0;
    int count = 0;
    for (const float v : series)
        if (std::isfinite(v)) sum += v, ++count;
    // A series without a finite sample becomes all zeros.
    const float mean = count ? static_cast<float>(sum / count) : 0.0f;
    for (float& v : series)
        if (!std::isfinite(v)) v = mean;
    return series;
}

}  // namespace

LagCurves cross_correlation(const float* a, const float* b, int n, int maxLag, bool circular, int wrap,
                            float normaliser, bool maskNotFinite) {
    LagCurves c;
    // With n = 9 and maxLag = 10 this gives 4: 8 entries for lags -4 to 3. The routine receives
    // maxLag itself, so the buffer relies on both using the same limit.
    c.lags = std::min(maxLag, n / 2);
    if (!maskNotFinite) {
        c.notFiniteA = first_not_finite(a, n);
        c.notFiniteB = first_not_finite(b, n);
        if (c.refused()) return c;
    }
    // A copy only of a series that holds such a sample.
    std::vector<float> maskedA, maskedB;
    if (first_not_finite(a, n) >= 0) maskedA = masked(a, n);
    if (first_not_finite(b, n) >= 0) maskedB = masked(b, n);
    c.curve.assign(static_cast<std::size_t>(2 * c.lags), NAN);
    c.peak = CrossCorrelate(maskedA.empty() ? a : maskedA.data(), n, maskedB.empty() ? b : maskedB.data(), wrap,
                            maxLag, circular ? 1 : 0, normaliser, c.curve.data());
    // Takes the original series, not the masked copies, so that replaced samples form no pairs
    // here.
    c.pearson = pearson_lag_curve(a, b, n, c.lags, circular, wrap);
    c.pearsonPeak = pearson_peak(c.pearson, c.lags);
    return c;
}

}  // namespace tavix::host
