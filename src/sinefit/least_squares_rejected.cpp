// A bound on every squared-error sum a search can form, from the least
// squares fit of its samples over the model's own span, that tells in
// advance when the acceptance test must reject whatever the passes find.
// It catches what the spread of the sines alone cannot: samples that no sine
// of one cycle explains, such as noise.
//
// Theorem.  With sample values x, the computed sines s of a grid point at
// phase p, its amplitude a (|a| <= A over the search) and offset o, the
// exact sum of squared residuals satisfies
//   sqrt(E) = |x - o 1 - a s| >= |x - o 1 - a m| - A |s - m|,
// where m_i = S_i cos p + C_i sin p are the model sines of ModelSines, each
// within D (ModelSines::sineError) of s_i, so |s - m| <= sqrt(n) D.  The
// vector o 1 + a m lies in span{1, S, C} (span{S, C} when the offset is held
// at 0), so |x - o 1 - a m|^2 is at least R*, the least squares residual of
// x over that span.  Hence sqrt(E) >= sqrt(R*) - A sqrt(n) D for every grid
// point, and lower_bound carries that to the float-rounded sums.
//
// R* itself is bounded from below a posteriori, which needs no error
// analysis of the solve: for any coefficients b of the span's basis B with
// residual r = x - B b and gradient g = B^T r, the quadratic |x - B b|^2 has
// Hessian G = B^T B and R* = |r|^2 - g^T G^-1 g.  With G = [n m^T; m K] and
// M = K - m m^T / n the scatter of the points (S_i, C_i),
//   g^T G^-1 g = g0^2 / n + |h - m g0 / n|^2_{M^-1}
//             <= g0^2 / n + (|h| + sqrt(2) |g0|)^2 / lambda,
// h = (g_S, g_C), lambda M's least eigenvalue (|m| <= sqrt(2) n); in the
// two-parameter search G = K, which is at least M, so |h|^2 / lambda.
//
// Error budget, u = 2^-64 the extended roundoff:
//  - each computed residual r_i (three products and differences, each
//    operand at most mu_i = |x_i| + |o| + |b_S| + |b_C|) lies within 8 u mu_i
//    of the exact one: by Minkowski the exact |r| is at least the computed
//    one less 8 u (sqrt(sum x^2) + sqrt(n) (|o| + |b_S| + |b_C|)) = Delta;
//  - a computed sum of n non-negative terms (squares, |r_i|) lies within
//    2 (n + 2) u of its own size;
//  - each computed component of g lies within sqrt(n) Delta (the residuals'
//    errors, |B_ij| <= 1) plus 2 (n + 2) u sum |r_i| (the products and sums)
//    of the exact one;
//  - the square roots and the bound's own few operations: kSlack.rootRounding
//    and 2^-40 each.
#include <cmath>
#include <cstdint>

#include "model_scatter.h"
#include "sinefit/pass/core.h"
#include "sine_fit.h"

namespace tavix::sinefit {

using namespace pass;

namespace {

// Coefficients of the basis 1, S, C that fit the samples nearly best, from
// the sums of ModelSines: any coefficients make the bound valid, nearer ones
// make it tighter.
struct Coefficients {
    ext offset = 0, sine = 0, cosine = 0;
    bool usable = false;
};

Coefficients near_least_squares(const SampleSums& samples, const ModelSines& model, bool fitOffset) {
    const ext n = wide(samples.count);
    // The normal equations of the centred basis, or of S and C alone.
    const ext centre = fitOffset ? 1 : 0;
    const ext ss = model.ss - centre * model.s1 * model.s1 / n, cc = model.cc - centre * model.c1 * model.c1 / n,
              sc = model.sc - centre * model.s1 * model.c1 / n;
    const ext xs = model.xs - centre * samples.sum * model.s1 / n, xc = model.xc - centre * samples.sum * model.c1 / n;
    const ext determinant = ss * cc - sc * sc;
    Coefficients b;
    if (!(determinant > 0) || !std::isfinite(determinant)) return b;
    b.sine = (cc * xs - sc * xc) / determinant;
    b.cosine = (ss * xc - sc * xs) / determinant;
    b.offset = centre * (samples.sum - b.sine * model.s1 - b.cosine * model.c1) / n;
    b.usable = std::isfinite(b.sine) && std::isfinite(b.cosine) && std::isfinite(b.offset);
    return b;
}

// The residuals of the samples against the coefficients, as computed.
struct Residuals {
    ext squares = 0, magnitudes = 0, sum = 0, sines = 0, cosines = 0;  // sums of r^2, |r|, r, r S, r C
};

Residuals residuals_of(const Stretch& stretch, std::int32_t count, const Coefficients& b) {
    Residuals r;
    // The same S_i and C_i as ModelSines forms, from the call's table.
    const CallMemo* const listed = starts_of(stretch, count);
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        const SineCosine formed =
            listed ? SineCosine{listed->start_sines()[k], listed->start_cosines()[k]} : sine_and_cosine(start);
        const ext s = formed.sine, c = formed.cosine;
        ++k;
        const ext residual = ((wide(stretch.samples[i]) - b.offset) - b.sine * s) - b.cosine * c;
        r.squares += residual * residual;
        r.magnitudes += std::fabs(residual);
        r.sum += residual;
        r.sines += residual * s;
        r.cosines += residual * c;
    }
    return r;
}

// A lower bound on the least squares residual R* of the samples over the
// model's span, by the a posteriori rule above; 0 when it cannot tell.
ext least_squares_residual(const Stretch& stretch, const SampleSums& samples, const ModelSines& model, bool fitOffset) {
    const ext lambda = least_scatter_eigenvalue(model, samples.count);
    if (!(lambda > 0)) return 0;
    const Coefficients b = near_least_squares(samples, model, fitOffset);
    if (!b.usable) return 0;
    const Residuals r = residuals_of(stretch, samples.count, b);
    const ext u = kSlack.extendedRoundoff, n = wide(samples.count), rootN = square_root(n) * (1 + kSlack.rootRounding);
    const ext sumError = 2 * (n + 2) * u, own = 0x1p-40L;
    const ext delta = 8 * u *
                      (square_root(samples.squares * (1 + sumError)) * (1 + kSlack.rootRounding) +
                       rootN * (std::fabs(b.offset) + std::fabs(b.sine) + std::fabs(b.cosine))) *
                      (1 + own);
    const ext length = square_root(r.squares * (1 - sumError)) * (1 - kSlack.rootRounding) - delta;
    if (!(length > 0)) return 0;
    const ext gradientError = (rootN * delta + 2 * sumError * r.magnitudes) * (1 + own);
    const ext g0 = std::fabs(r.sum) + gradientError, gs = std::fabs(r.sines) + gradientError,
              gc = std::fabs(r.cosines) + gradientError;
    const ext h = square_root(gs * gs + gc * gc) * (1 + kSlack.rootRounding);
    const ext cross = fitOffset ? h + 0x1.6a09e667f3bcc90ap0L * g0 : h;  // sqrt(2), rounded up
    const ext quadratic = ((fitOffset ? g0 * g0 / n : 0) + cross * cross / lambda) * (1 + own);
    const ext least = length * length * (1 - own) - quadratic;
    return least > 0 ? least : 0;
}

}  // namespace

bool least_squares_rejected(const Stretch& stretch, const Statistics& statistics, const GridReach& reach,
                            bool fitOffset, float fraction, float initialBest) {
    // The product and comparison of the acceptance test; a NaN threshold
    // accepts every fit.
    const ext threshold = wide(statistics.sumSquares) * wide(fraction);
    if (!(wide(initialBest) > threshold)) return false;
    const ext amplitude = std::fmax(std::fabs(reach.leastAmplitude), std::fabs(reach.largestAmplitude));
    if (!std::isfinite(amplitude) || !std::isfinite(reach.largestOffset) || std::isnan(reach.leastAmplitude))
        return false;
    const SampleSums samples = sum_samples(stretch);
    // Fewer than three valid samples span no circle of sines.
    if (samples.count < 3 || !samples.finite) return false;
    const ModelSines model = sum_model_sines(stretch, samples, reach.largestPhase);
    if (!model.usable) return false;
    const ext residual = least_squares_residual(stretch, samples, model, fitOffset);
    if (!(residual > 0)) return false;
    const ext root = square_root(residual) * (1 - kSlack.rootRounding) -
                     amplitude * square_root(wide(samples.count)) * model.sineError * (1 + 0x1p-40L);
    if (!(root > 0)) return false;
    const ext slack = residual_slack(samples, reach.largestOffset, amplitude);
    return lower_bound(root * root, 0, slack, samples.count) > threshold;
}

}  // namespace tavix::sinefit
