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
//
// Amplitudes far below the samples' spread are rejected likewise (a
// negative or tiny amplitude estimate gives amplitudes of 0.05 to 0.06,
// against a sine of 5, say): the same length is at least
// |centred x| - |a| |centred s|, and |centred s| <= |s| <= sqrt(n) as no
// computed sine exceeds 1 in magnitude (2^-60 more is allowed, twice, with
// the root's rounding), so every grid point with an
// amplitude of at most A in magnitude has an exact sum of at least
// (|centred x| - A sqrt(n))^2.  Its one precondition beyond finite samples,
// amplitudes and offsets: every angle of the search within the model's
// reach, where no sine is NaN (a NaN sum would be accepted).
#include <cmath>
#include <cstdint>

#include "model_scatter.h"
#include "sine_fit.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit {

using namespace pass;

namespace {

// The length of the centred samples, rounded down and up.  With d_i the
// differences from the float mean m, |centred x|^2 = sum d^2 - (sum d)^2 / n
// (and sum d^2 alone bounds it from above).  The extended differences,
// squares and additions leave the computed sum of squares within (n + 8)
// roundoffs of its own size, and the computed sum of differences within
// (n + 8) roundoffs of sum |d| <= sqrt(n sum d^2); twice that is allowed.
struct CentredLength {
    ext below, above;
};

CentredLength centred_sample_length(const Stretch& stretch, const Statistics& statistics) {
    ext squares = 0, sum = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext d = wide(stretch.samples[i]) - wide(statistics.mean);
        squares += d * d;
        sum += d;
    }
    const ext n = wide(statistics.validCount), roundoffs = (n + 8) * kSlack.extendedRoundoff;
    const ext above = square_root(squares * (1 + roundoffs)) * (1 + kSlack.rootRounding);
    const ext sumAbove = std::fabs(sum) + 2 * roundoffs * square_root(n * squares) * (1 + kSlack.rootRounding);
    const ext belowSquared = squares * (1 - 2 * roundoffs) - sumAbove * sumAbove / n * (1 + kSlack.ownRounding);
    const ext below = belowSquared > 0 ? square_root(belowSquared) * (1 - kSlack.rootRounding) : 0;
    return {below, above};
}

bool rejected_for_large_amplitudes(const SampleSums& samples, const ModelSines& model, const CentredLength& length,
                                   const GridReach& reach, ext threshold) {
    if (!(reach.leastAmplitude > 0) || samples.count < 3) return false;
    const ext least = least_scatter_eigenvalue(model, samples.count);
    if (!(least > 0)) return false;
    const ext n = wide(samples.count), down = 1 - kSlack.rootRounding, up = 1 + kSlack.rootRounding;
    const ext sineLength = square_root(least) * down - square_root(n) * model.sineError * up;
    const ext root = reach.leastAmplitude * sineLength * down - length.above * up;
    if (!(root > 0)) return false;
    const ext slack = residual_slack(samples, reach.largestOffset, reach.largestAmplitude);
    return lower_bound(root * root, 0, slack, samples.count) > threshold;
}

bool rejected_for_small_amplitudes(const SampleSums& samples, const CentredLength& length, const GridReach& reach,
                                   ext threshold) {
    const ext amplitude = std::fmax(std::fabs(reach.leastAmplitude), std::fabs(reach.largestAmplitude));
    if (std::isnan(reach.leastAmplitude) || !std::isfinite(amplitude)) return false;
    const ext n = wide(samples.count), up = 1 + kSlack.rootRounding;
    const ext root = length.below * (1 - kSlack.rootRounding) - amplitude * square_root(n) * up * up;
    if (!(root > 0)) return false;
    const ext slack = residual_slack(samples, reach.largestOffset, amplitude);
    return lower_bound(root * root, 0, slack, samples.count) > threshold;
}

}  // namespace

bool surely_rejected(const Stretch& stretch, const Statistics& statistics, const GridReach& reach, float fraction,
                     float initialBest) {
    // The product and comparison of the acceptance test; a NaN threshold
    // accepts every fit.
    const ext threshold = wide(statistics.sumSquares) * wide(fraction);
    if (!(wide(initialBest) > threshold)) return false;
    if (!std::isfinite(reach.largestAmplitude) || !std::isfinite(reach.largestOffset)) return false;
    const SampleSums samples = sum_samples(stretch);
    if (samples.count < 1 || !samples.finite) return false;
    const ModelSines model = sum_model_sines(stretch, samples, reach.largestPhase);
    if (!model.usable) return false;
    const CentredLength length = centred_sample_length(stretch, statistics);
    return rejected_for_large_amplitudes(samples, model, length, reach, threshold) ||
           rejected_for_small_amplitudes(samples, length, reach, threshold);
}

}  // namespace tavix::sinefit
