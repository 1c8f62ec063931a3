// A bound on every squared-error sum a search can form, from the spread of
// its samples' sines, that tells in advance when the acceptance test must
// reject whatever the passes find.  Samples that are all equal, or nearly
// so, give every phase near-equal sums, which no bound on single phases can
// tell apart; such a fit is rejected (its error is no small part of a
// spread that is nearly 0), and then its passes need no evaluation.
//
// With sample values x, the computed sines s of a grid point and its
// amplitude a and offset o, the exact sum of squared residuals is at least
// the squared length of the centred vector x - a s (the offset only adds
// n (mean - o)^2, and the two-parameter search holds it at 0), and by the
// triangle inequality that length is at least a |centred s| - |centred x|.
// The computed sines lie within D (ModelSines::sineError) of the model
// sines S_i cos p + C_i sin p, whose centred length squared is w^T M w for
// the unit vector w = (cos p, sin p) and M the 2 x 2 scatter of the points
// (S_i, C_i): at least M's least eigenvalue, whatever the phase.  So every
// grid point with an amplitude of at least a0 has an exact sum of at least
// (a0 (sqrt(lambda) - sqrt(n) D) - |centred x|)^2, and lower_bound carries
// that to the float-rounded sum.
#include <cmath>
#include <cstdint>

#include "model_scatter.h"
#include "sine_fit.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit {

using namespace pass;

namespace {

// The length of the centred samples, rounded up: at most the root of the
// sum of squares about the float mean, which the extended differences,
// squares and additions leave within (n + 4) roundoffs.
ext centred_sample_length(const Stretch& stretch, const Statistics& statistics) {
    ext squares = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext d = wide(stretch.samples[i]) - wide(statistics.mean);
        squares += d * d;
    }
    const ext up = 1 + (wide(statistics.validCount) + 8) * kSlack.extendedRoundoff;
    return square_root(squares * up) * (1 + kSlack.rootRounding);
}

}  // namespace

bool surely_rejected(const Stretch& stretch, const Statistics& statistics, const GridReach& reach, float fraction,
                     float initialBest) {
    // The product and comparison of the acceptance test; a NaN threshold
    // accepts every fit.
    const ext threshold = wide(statistics.sumSquares) * wide(fraction);
    if (!(wide(initialBest) > threshold)) return false;
    if (!(reach.leastAmplitude > 0) || !std::isfinite(reach.largestAmplitude) || !std::isfinite(reach.largestOffset))
        return false;
    const SampleSums samples = sum_samples(stretch);
    // At least three valid samples: fewer points on the circle have a
    // scatter of rank one or none.
    if (samples.count < 3 || !samples.finite) return false;
    const ModelSines model = sum_model_sines(stretch, samples, reach.largestPhase);
    if (!model.usable) return false;
    const ext least = least_scatter_eigenvalue(model, samples.count);
    if (!(least > 0)) return false;
    const ext n = wide(samples.count), down = 1 - kSlack.rootRounding, up = 1 + kSlack.rootRounding;
    const ext sineLength = square_root(least) * down - square_root(n) * model.sineError * up;
    const ext root = reach.leastAmplitude * sineLength * down - centred_sample_length(stretch, statistics) * up;
    if (!(root > 0)) return false;
    const ext slack = residual_slack(samples, reach.largestOffset, reach.largestAmplitude);
    return lower_bound(root * root, 0, slack, samples.count) > threshold;
}

}  // namespace tavix::sinefit
