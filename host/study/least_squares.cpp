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

// v less its projection on q.
void remove_projection(Column& v, const Column& q, double qq) {
    const double c = dot(q, v) / qq;
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = v[k] - c * q[k];
}

// The squared error of the least-squares combination of `basis` for y:
// modified Gram-Schmidt, leaving out a column that depends on earlier ones
// (a stretch with fewer valid samples than the model has parameters).
double least_squares_error(Column y, std::vector<Column> basis) {
    std::vector<Column> kept;
    std::vector<double> norms;
    for (Column& v : basis) {
        const double before = dot(v, v);
        for (std::size_t j = 0; j < kept.size(); ++j) remove_projection(v, kept[j], norms[j]);
        const double after = dot(v, v);
        if (!(after > 1e-20 * before)) continue;
        kept.push_back(std::move(v));
        norms.push_back(after);
    }
    for (std::size_t j = 0; j < kept.size(); ++j) remove_projection(y, kept[j], norms[j]);
    return dot(y, y);
}

}  // namespace

float LeastSquaresComparison::ratio() const {
    if (best == 0.0) return written == 0.0 ? 1.0f : std::numeric_limits<float>::infinity();
    return static_cast<float>(written / best);
}

LeastSquaresComparison compare_with_least_squares(std::span<const float> samples, std::span<const std::uint8_t> mask,
                                                  bool fitOffset, float amplitude, float phase, float offset) {
    const int cycles = static_cast<int>(samples.size()) - 1;
    Column y, sines, cosines, ones;
    for (int k = 0; k <= cycles; ++k) {
        if (!is_valid(mask[static_cast<std::size_t>(k)])) continue;
        const double angle = 2.0 * 3.14159265358979323846 * k / cycles;
        y.push_back(samples[static_cast<std::size_t>(k)]);
        sines.push_back(std::sin(angle));
        cosines.push_back(std::cos(angle));
        ones.push_back(1.0);
    }
    LeastSquaresComparison c;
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
    if (fitOffset) basis.push_back(ones);
    basis.push_back(sines);
    basis.push_back(cosines);
    c.best = least_squares_error(y, std::move(basis));
    return c;
}

}  // namespace tavix::host
