#include "host/study/least_squares.h"

#include <cmath>
#include <limits>
#include <vector>

#include "host/validity.h"

namespace tavix::host {

namespace {

using Column = std::vector<double>;

// Summed in order, one rounding per addition (as the binding sums).
double dot(const Column& a, const Column& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
    return s;
}

// v less its projection on q; returns the projection's coefficient.
double remove_projection(Column& v, const Column& q, double qq) {
    const double c = dot(q, v) / qq;
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = v[k] - c * q[k];
    return c;
}

struct Solution {
    std::vector<double> coefficients;  // of each column of the basis (0 for a column left out)
    double error = 0;                  // the squared error of the combination
    bool full = true;                  // no column was left out
};

// The least-squares combination of `basis` for y: modified Gram-Schmidt,
// leaving out a column that depends on earlier ones (a stretch with fewer
// valid samples than the model has parameters).  Column j is q_j plus its
// projections on the kept q_i before it, so the coefficients follow from
// those of y on the q by back-substitution.
Solution least_squares(Column y, std::vector<Column> basis) {
    std::vector<Column> kept;
    std::vector<double> norms;
    std::vector<std::size_t> columns;          // the basis column of each kept one
    std::vector<std::vector<double>> spanned;  // spanned[j][i]: column j's projection on kept i
    for (std::size_t j = 0; j < basis.size(); ++j) {
        Column& v = basis[j];
        const double before = dot(v, v);
        std::vector<double> projections;
        for (std::size_t i = 0; i < kept.size(); ++i) projections.push_back(remove_projection(v, kept[i], norms[i]));
        const double after = dot(v, v);
        if (!(after > 1e-20 * before)) continue;
        kept.push_back(std::move(v));
        norms.push_back(after);
        columns.push_back(j);
        spanned.push_back(std::move(projections));
    }
    std::vector<double> alongKept;
    for (std::size_t i = 0; i < kept.size(); ++i) alongKept.push_back(remove_projection(y, kept[i], norms[i]));
    Solution s;
    s.error = dot(y, y);
    s.full = kept.size() == basis.size();
    s.coefficients.assign(basis.size(), 0.0);
    for (std::size_t i = kept.size(); i-- > 0;) {
        double c = alongKept[i];
        for (std::size_t j = i + 1; j < kept.size(); ++j) c -= spanned[j][i] * s.coefficients[columns[j]];
        s.coefficients[columns[i]] = c;
    }
    return s;
}

// The sine a sin(angle + p) = (a cos p) sin(angle) + (a sin p) cos(angle)
// of its two coefficients: a at least 0 and p within (-pi, pi].
void sine_of(double alongSine, double alongCosine, double& amplitude, double& phase) {
    amplitude = std::hypot(alongSine, alongCosine);
    phase = std::atan2(alongCosine, alongSine);
    if (phase == -3.14159265358979323846) phase = -phase;
}

}  // namespace

bool LeastSquaresComparison::far() const {
    if (!(valid > parameters) || !std::isfinite(amplitude)) return false;
    return farthest > kFarShare * amplitude && farthest > allowance;
}

float LeastSquaresComparison::ratio() const {
    if (best == 0.0) return written == 0.0 ? 1.0f : std::numeric_limits<float>::infinity();
    return static_cast<float>(written / best);
}

LeastSquaresComparison compare_with_least_squares(std::span<const float> samples, std::span<const std::uint8_t> mask,
                                                  bool fitOffset, float amplitude, float phase, float offset) {
    const int cycles = static_cast<int>(samples.size()) - 1;
    // Each column is held once (a stretch of millions of samples is four
    // columns of doubles): made to size, then moved, never copied.
    std::size_t valid = 0;
    for (const std::uint8_t m : mask) valid += is_valid(m);
    Column y, sines, cosines, ones;
    for (Column* column : {&y, &sines, &cosines, &ones}) column->reserve(valid);
    for (int k = 0; k <= cycles; ++k) {
        if (!is_valid(mask[static_cast<std::size_t>(k)])) continue;
        const double angle = 2.0 * 3.14159265358979323846 * k / cycles;
        y.push_back(samples[static_cast<std::size_t>(k)]);
        sines.push_back(std::sin(angle));
        cosines.push_back(std::cos(angle));
        ones.push_back(1.0);
    }
    LeastSquaresComparison c;
    c.valid = static_cast<int>(valid);
    // The written sine by the angle-addition identity: offset +
    // (a sin p) cos(angle) + (a cos p) sin(angle).
    const double a = amplitude, p = phase;
    const double alongCosine = a * std::sin(p), alongSine = a * std::cos(p);
    double sum = 0.0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double error = y[k] - (offset + alongCosine * cosines[k] + alongSine * sines[k]);
        c.written += error * error;
        sum += y[k];
    }
    const double mean = sum / static_cast<double>(y.size());
    for (const double v : y) c.spread += (v - mean) * (v - mean);
    std::vector<Column> basis;
    if (fitOffset) basis.push_back(std::move(ones));
    basis.push_back(std::move(sines));
    basis.push_back(std::move(cosines));
    c.parameters = static_cast<int>(basis.size());
    const Solution s = least_squares(std::move(y), std::move(basis));
    c.best = s.error;
    if (!s.full || c.valid < c.parameters) {
        c.amplitude = c.phase = c.offset = std::numeric_limits<double>::quiet_NaN();
        return c;
    }
    const std::size_t sine = fitOffset ? 1 : 0;
    sine_of(s.coefficients[sine], s.coefficients[sine + 1], c.amplitude, c.phase);
    c.offset = fitOffset ? s.coefficients[0] : 0.0;
    c.farthest = std::fabs(offset - c.offset) +
                 std::hypot(alongSine - s.coefficients[sine], alongCosine - s.coefficients[sine + 1]);
    if (c.valid > c.parameters) {
        const double n = c.valid, sigma = std::sqrt(c.best / (n - c.parameters));
        c.allowance = kFarNoiseErrors * sigma * ((fitOffset ? 1.0 : 0.0) + std::sqrt(2.0)) / std::sqrt(n);
    }
    return c;
}

FittedSine fit_sine(std::span<const double> values, std::span<const double> time, std::span<const std::uint8_t> mask,
                    double frequency, bool fitOffset) {
    Column y, sines, cosines, ones;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!(mask.empty() || is_valid(mask[k])) || !std::isfinite(values[k]) || !std::isfinite(time[k])) continue;
        const double angle = 2.0 * 3.14159265358979323846 * frequency * time[k];
        y.push_back(values[k]);
        sines.push_back(std::sin(angle));
        cosines.push_back(std::cos(angle));
        ones.push_back(1.0);
    }
    FittedSine f;
    f.valid = static_cast<int>(y.size());
    std::vector<Column> basis{std::move(sines), std::move(cosines)};
    if (fitOffset) basis.push_back(std::move(ones));
    const Solution s = least_squares(std::move(y), std::move(basis));
    if (!s.full || f.valid < static_cast<int>(s.coefficients.size())) {
        f.amplitude = f.phase = f.offset = std::numeric_limits<double>::quiet_NaN();
        return f;
    }
    sine_of(s.coefficients[0], s.coefficients[1], f.amplitude, f.phase);
    f.offset = fitOffset ? s.coefficients[2] : 0.0;
    return f;
}

}  // namespace tavix::host
