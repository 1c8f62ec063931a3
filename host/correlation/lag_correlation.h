// Beside CrossCorrelate's lag curve, Pearson's r of each lag over the pairs
// that lag overlaps, in double.  The routine's linear mode divides every
// lag's sum of products by one norm of the whole series, not by its own
// count of pairs, so its curve leans towards lag 0 and its peak can fall
// short of the lag at which the series agree best; Pearson's r does not.
#pragma once

#include <vector>

namespace tavix::host {

// r of a[k] and b[k + j] for each lag j from -lags to lags - 1 (index j +
// lags): over the k for which both lie within the n samples (circular, as
// the routine indexes it: every k, b's index k + j, moved up by n when
// negative, taken modulo `wrap`), leaving out a pair with a sample that is
// not finite; NaN for a lag of fewer than two pairs or without variation.
std::vector<double> pearson_lag_curve(const float* a, const float* b, int n, int lags, bool circular, int wrap);

// The lag of the largest r (the first of equal ones), from -lags; `lags` when
// every r is NaN.
int pearson_peak(const std::vector<double>& curve, int lags);

// The first sample of a[0..n-1] that is not finite, or -1.
int first_not_finite(const float* a, int n);

// CrossCorrelate of a and b (n samples each, lags -L to L - 1 with L the
// smaller of maxLag and n / 2) beside Pearson's r of each lag.  The
// routine takes every sample (it has no mask) and one that is not finite
// makes every lag NaN: such a sample is refused (nothing computed, its
// index said), or with maskNotFinite counted as the mean of its series'
// finite samples (in double, rounded to float), so that its deviation is 0
// and it adds nothing to any lag; Pearson's r leaves its pairs out.
struct LagCurves {
    int lags = 0;
    int notFiniteA = -1, notFiniteB = -1;  // the first sample refused in each; -1: none
    std::vector<float> curve;              // the routine's, 2 lags entries; empty when refused
    int peak = 0;                          // the routine's peak lag
    std::vector<double> pearson;           // 2 lags entries
    int pearsonPeak = 0;                   // lags when every r is NaN
    bool refused() const { return notFiniteA >= 0 || notFiniteB >= 0; }
};
// `wrap`: the period of b in circular mode (1 to n), as the routine takes it.
LagCurves cross_correlation(const float* a, const float* b, int n, int maxLag, bool circular, int wrap,
                            float normaliser, bool maskNotFinite);

}  // namespace tavix::host
