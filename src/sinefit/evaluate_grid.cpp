// The evaluation of one pass that both fits use.  It visits the grid points
// in scan order and applies the improvement rule to exactly the sums a
// direct evaluation forms, but skips most of the work:
//
//  - the sines of a phase depend only on the phase and the sample, so each
//    phase's sines are computed once per pass, not once per amplitude and
//    offset, and kept in a scratch table while it fits a budget;
//  - for one amplitude and phase the exact sum of squared residuals is a
//    quadratic in the offset whose coefficients the phase's sines give; a
//    proven lower bound on the float-rounded sum then rules out, without
//    touching the samples, every grid point that cannot beat the best sum
//    (a whole row of offsets at once when even its minimum cannot);
//  - a sum that has reached the best sum is abandoned: its terms are not
//    negative and rounding is monotone, so it can only end at or above it.
//
// Skipping is sound only while no sum can be NaN (a NaN sum always becomes
// the best) and the best sum is not NaN: a grid point with a non-finite
// sample, sine, amplitude or offset, or any point while the best sum is NaN,
// is summed in full.  Without the scratch table the sines are computed
// where they are needed; the results are the same.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include "frame/float_scan.h"
#include "sine_fit.h"

namespace tavix::sinefit {
namespace {

// The unit roundoff of the extended type.
constexpr ext kExtendedRoundoff = 0x1p-64L;

// Sums over the valid samples, the same for every grid point of a pass.
struct SampleSums {
    std::int32_t count = 0;
    ext squares = 0, sum = 0, magnitudes = 0;  // sum of x^2, of x, of |x|
    bool finite = true;
};

SampleSums sum_samples(const Stretch& stretch) {
    SampleSums sums;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext x = wide(stretch.samples[i]);
        ++sums.count;
        sums.squares += x * x;
        sums.sum += x;
        sums.magnitudes += std::fabs(x);
        sums.finite = sums.finite && std::isfinite(stretch.samples[i]);
    }
    return sums;
}

// The offsets a pass scans for every amplitude and phase: the offset scan,
// or the single 0.0 of the two-parameter search.
struct OffsetSurvey {
    std::int64_t count = 0;
    ext largestMagnitude = 0;
    bool finite = true;
};

template <class Visit>
void scan_offsets(const Grid& grid, Visit&& visit) {
    if (!grid.fitOffset) {
        visit(0.0f);
        return;
    }
    float_stepped_scan(grid.offset.low, grid.offset.high, grid.offset.step, visit);
}

OffsetSurvey survey_offsets(const Grid& grid) {
    OffsetSurvey survey;
    scan_offsets(grid, [&](float offset) {
        ++survey.count;
        survey.finite = survey.finite && std::isfinite(offset);
        if (wide(std::fabs(offset)) > survey.largestMagnitude) survey.largestMagnitude = wide(std::fabs(offset));
    });
    return survey;
}

std::int64_t scan_length(const Range& range) {
    std::int64_t n = 0;
    float_stepped_scan(range.low, range.high, range.step, [&](float) { ++n; });
    return n;
}

// Sums over the valid samples that depend on one phase p, with s the sine
// of sample i at p: sum of x s, of s, of s^2.
struct PhaseTerms {
    std::int64_t phaseNumber = -1;  // position in the phase scan; -1: empty
    ext sampleSines = 0, sines = 0, sineSquares = 0;
    bool finite = true;
};

// The phases of one pass, numbered in scan order, with their sums and, in
// the scratch table, their sines.  A table too small for every phase of the
// pass holds phase j in slot j mod its capacity, recomputing on a miss.  The
// table is one block from the C allocator, released with the pass.
class PhaseTable {
public:
    PhaseTable(std::int64_t phaseCount, std::int32_t sampleCount, std::size_t budget) : sampleCount_(sampleCount) {
        const std::size_t perPhase = sizeof(PhaseTerms) + sizeof(ext) * static_cast<std::size_t>(sampleCount);
        const std::int64_t affordable = static_cast<std::int64_t>(budget / perPhase);
        const std::int64_t capacity = phaseCount < affordable ? phaseCount : affordable;
        if (capacity < 1) return;
        // PhaseTerms first: its alignment is that of ext.
        block_ = std::malloc(static_cast<std::size_t>(capacity) * perPhase);
        if (!block_) return;
        capacity_ = capacity;
        terms_ = static_cast<PhaseTerms*>(block_);
        for (std::int64_t j = 0; j < capacity_; ++j) new (terms_ + j) PhaseTerms{};
        sines_ = reinterpret_cast<ext*>(terms_ + capacity_);
    }
    ~PhaseTable() { std::free(block_); }
    PhaseTable(const PhaseTable&) = delete;
    PhaseTable& operator=(const PhaseTable&) = delete;

    // The sums of phase number j, whose value is `phase`.
    const PhaseTerms& terms(const Stretch& stretch, std::int64_t j, float phase) {
        PhaseTerms& slot = capacity_ > 0 ? terms_[j % capacity_] : uncached_;
        if (slot.phaseNumber == j) return slot;
        ext* sines = this->sines(j);
        slot = PhaseTerms{};
        slot.phaseNumber = j;
        std::int32_t k = 0;
        for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
            if (!is_valid_sample(stretch.mask[i])) continue;
            const ext s = sine(sample_angle(stretch, i, phase));
            if (sines) sines[k] = s;
            ++k;
            slot.sampleSines += wide(stretch.samples[i]) * s;
            slot.sines += s;
            slot.sineSquares += s * s;
            slot.finite = slot.finite && s == s;  // sine() gives NaN for an argument it cannot reduce
        }
        return slot;
    }

    // The stored sines of phase number j, or null without a table.
    ext* sines(std::int64_t j) const { return capacity_ > 0 ? sines_ + (j % capacity_) * sampleCount_ : nullptr; }

private:
    std::int32_t sampleCount_;
    std::int64_t capacity_ = 0;
    void* block_ = nullptr;
    PhaseTerms* terms_ = nullptr;
    ext* sines_ = nullptr;
    PhaseTerms uncached_;
};

// A lower bound on the float-rounded squared-error sum of `count` terms
// whose exact sum E (of the exact residuals against the computed sines)
// lies within `error` of `estimate`, where every computed residual lies
// within eta_i of its exact one and the root of the sum of eta_i^2 is at
// most `residualSlack`.
//
// By Minkowski's inequality the computed residuals have a sum of squares of
// at least (sqrt(E) - residualSlack)^2; rounding each residual and its
// square to double loses at most 3 double roundoffs of it; every addition to
// the float sum loses at most 2^-24 + 2^-64 of the sum, or 2^-150 in the
// subnormal range.  The last factor covers the rounding of this
// computation itself.
ext lower_bound(ext estimate, ext error, ext residualSlack, std::int32_t count) {
    const ext exactLeast = estimate - error;
    if (!(exactLeast > 0)) return 0;
    const ext root = square_root(exactLeast);
    const ext rootLeast = root - residualSlack - 0x1p-60L * root;
    if (!(rootLeast > 0)) return 0;
    const ext squares = rootLeast * rootLeast * (1 - 0x1p-50L);
    const ext n = wide(count);
    const ext floatSum = squares * (1 - n * (0x1p-24L + 0x1p-62L)) - n * 0x1p-149L;
    return floatSum * (1 - 0x1p-40L);
}

// The exact sum for one amplitude a and phase as a quadratic in the offset:
// E(o) = c0 + c1 o + n o^2.
struct Quadratic {
    ext c0, c1;
};

Quadratic offset_quadratic(const SampleSums& samples, const PhaseTerms& terms, float amplitude) {
    const ext a = wide(amplitude);
    return {samples.squares - 2 * a * terms.sampleSines + a * a * terms.sineSquares,
            2 * (a * terms.sines - samples.sum)};
}

// The computed residuals of a grid point differ from the exact ones by at
// most 1.01 extended roundoffs of |x| + |o| + |a| each (|sine| <= 1).
ext residual_slack(const SampleSums& samples, ext offsetMagnitude, ext amplitudeMagnitude) {
    return 0x1p-62L * (square_root(samples.squares) +
                       square_root(wide(samples.count)) * (offsetMagnitude + amplitudeMagnitude));
}

// The bound of the grid point (a, o).  The computed quadratic is within
// (2n + 10) extended roundoffs of M of the exact one, M being the sum of
// the magnitudes of its terms; four times that is allowed.
ext point_lower_bound(const SampleSums& samples, const Quadratic& q, float amplitude, float offset) {
    const ext a = std::fabs(wide(amplitude)), o = wide(offset), n = wide(samples.count);
    const ext estimate = q.c0 + o * (q.c1 + n * o);
    const ext magnitudes = samples.squares + 2 * (std::fabs(o) + a) * samples.magnitudes +
                           n * (std::fabs(o) + a) * (std::fabs(o) + a);
    const ext error = 4 * (2 * n + 16) * kExtendedRoundoff * magnitudes;
    return lower_bound(estimate, error, residual_slack(samples, std::fabs(o), a), samples.count);
}

// The bound of every offset of a row: the least value of the quadratic over
// all offsets, c0 - c1^2 / 4n.
ext row_lower_bound(const SampleSums& samples, const Quadratic& q, float amplitude, const OffsetSurvey& offsets) {
    if (samples.count < 1) return 0;
    const ext a = std::fabs(wide(amplitude)), n = wide(samples.count);
    const ext estimate = q.c0 - q.c1 * q.c1 / (4 * n);
    const ext cross = samples.magnitudes + a * n;
    const ext magnitudes = samples.squares + 2 * a * samples.magnitudes + a * a * n + cross * cross / n;
    const ext error = 4 * (2 * n + 16) * kExtendedRoundoff * magnitudes;
    return lower_bound(estimate, error, residual_slack(samples, offsets.largestMagnitude, a), samples.count);
}

// The squared-error sum of one grid point, as the direct evaluation forms it,
// left as soon as it is at least `abandonAt` (never when that is NaN).
template <class SineOf>
float squared_error_until(const Stretch& stretch, float amplitude, float offset, float abandonAt, SineOf&& sineOf) {
    float error = 0.0f;
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        error = add_squared_residual(error, stretch.samples[i], amplitude, sineOf(i, k++), offset);
        if (error >= abandonAt) break;
    }
    return error;
}

}  // namespace

bool evaluate_grid(const Stretch& stretch, const Grid& grid, Best& best) {
    return evaluate_grid_within(stretch, grid, best, kPhaseTableBudget);
}

bool evaluate_grid_within(const Stretch& stretch, const Grid& grid, Best& best, std::size_t tableBytes) {
    const SampleSums samples = sum_samples(stretch);
    const OffsetSurvey offsets = survey_offsets(grid);
    PhaseTable table(scan_length(grid.phase), samples.count, tableBytes);
    bool improved = false;

    float_stepped_scan(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step, [&](float amplitude) {
        std::int64_t phaseNumber = 0;
        float_stepped_scan(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
            const std::int64_t j = phaseNumber++;
            const PhaseTerms& terms = table.terms(stretch, j, phase);
            const ext* storedSines = table.sines(j);
            const auto sineOf = [&](std::int64_t i, std::int32_t k) {
                return storedSines ? storedSines[k] : sine(sample_angle(stretch, i, phase));
            };
            const bool bounded = samples.finite && terms.finite && offsets.finite && std::isfinite(amplitude) &&
                                 !std::isnan(best.error);
            const Quadratic q = offset_quadratic(samples, terms, amplitude);
            if (bounded && offsets.count > 1 &&
                row_lower_bound(samples, q, amplitude, offsets) >= wide(best.error))
                return;
            scan_offsets(grid, [&](float offset) {
                if (bounded && point_lower_bound(samples, q, amplitude, offset) >= wide(best.error)) return;
                const float abandonAt = bounded ? best.error : std::numeric_limits<float>::quiet_NaN();
                const float error = squared_error_until(stretch, amplitude, offset, abandonAt, sineOf);
                if (improves(error, best)) {
                    best = {amplitude, phase, offset, error};
                    improved = true;
                }
            });
        });
    });
    return improved;
}

}  // namespace tavix::sinefit
