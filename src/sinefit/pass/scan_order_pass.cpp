// The passes that need no bound on whole phases: without a valid sample,
// with a NaN sum at every grid point, and in scan order where a sum can be
// NaN (a NaN sum always becomes the best, whatever came before it, and a NaN
// best sum is beaten by every sum).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/float_scan.h"
#include "sinefit/pass/exact_sums.h"
#include "sinefit/pass/offset_quadratic.h"
#include "sinefit/pass/passes.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

// Without a valid sample every squared-error sum is exactly 0.0: the first
// grid point wins if 0.0 beats the best sum, and no later one can.
bool evaluate_without_samples(const Grid& grid, Best& best, const ScanSurvey& phases, const ScanSurvey& offsets) {
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0) return false;
    if (!improves(0.0f, best)) return false;
    best = {amplitudes.first, phases.first, offsets.first, 0.0f};
    return true;
}

// A NaN sum always becomes the best, whatever came before it, so a pass
// whose last grid point has a NaN sum ends at that point, with its own sum.
// Whether it does (false also for a pass without grid points).
bool last_point_wins(const Stretch& stretch, const Grid& grid, Best& best, const ScanSurvey& phases,
                     const ScanSurvey& offsets) {
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0) return false;
    const float amplitude = amplitudes.last, phase = phases.last, offset = offsets.last;
    const float error = squared_error_until(stretch, amplitude, offset, std::numeric_limits<float>::quiet_NaN(),
                                            TieRule{}, sine_source(stretch, nullptr, phase));
    if (!std::isnan(error)) return false;
    best = {amplitude, phase, offset, error};
    return true;
}

namespace {

// Since a NaN sum becomes the best whatever came before it, a pass that has
// one ends as the points after its last NaN sum, taken in order from it,
// leave it.  The last points of the pass (the last amplitude's last phases,
// whose values the phase scan gives cheaply) are searched for it from the
// end, kTailPoints at the most; whether one was found and the pass so
// taken.
bool tail_after_last_nan(const Stretch& stretch, const Grid& grid, Best& best, const ScanSurvey& phases,
                         const ScanSurvey& offsets) {
    constexpr std::int64_t kTailPoints = 256;  // two tables of 1 KiB on the stack
    const ScanSurvey amplitudes = survey_range(grid.amplitude);
    if (amplitudes.count == 0 || phases.count == 0 || offsets.count == 0 || offsets.count > kTailPoints) return false;
    const float amplitude = amplitudes.last;
    float offsetValues[kTailPoints], tail[kTailPoints];
    std::int64_t offsetCount = 0;
    scan_offsets(grid, [&](float offset) { offsetValues[offsetCount++] = offset; });
    // The last phases, in a ring.
    const std::int64_t tailPhases = std::min<std::int64_t>(phases.count, kTailPoints / offsetCount);
    std::int64_t seen = 0;
    float_stepped_scan(grid.phase.low, grid.phase.high, grid.phase.step,
                       [&](float phase) { tail[seen++ % tailPhases] = phase; });
    const auto phase_at = [&](std::int64_t t) { return tail[(seen - tailPhases + t) % tailPhases]; };
    const auto sum_at = [&](std::int64_t t, std::int64_t k) {
        return squared_error_until(stretch, amplitude, offsetValues[k], std::numeric_limits<float>::quiet_NaN(),
                                   TieRule{}, sine_source(stretch, nullptr, phase_at(t)));
    };
    // The last NaN sum, from the end.
    for (std::int64_t t = tailPhases - 1; t >= 0; --t) {
        for (std::int64_t k = offsetCount - 1; k >= 0; --k) {
            const float error = sum_at(t, k);
            if (!std::isnan(error)) continue;
            best = {amplitude, phase_at(t), offsetValues[k], error};
            // The points after it, in scan order.
            for (std::int64_t u = t; u < tailPhases; ++u)
                for (std::int64_t q = u == t ? k + 1 : 0; q < offsetCount; ++q) {
                    const float later = sum_at(u, q);
                    if (improves(later, best)) best = {amplitude, phase_at(u), offsetValues[q], later};
                }
            return true;
        }
    }
    return false;
}

}  // namespace

// The pass in scan order: amplitude, then phase, then offset.  It applies
// the improvement rule to every sum as it comes, so it holds also where a
// sum can be NaN (a NaN sum always becomes the best, and a NaN best sum is
// beaten by every sum); bounds are used only while no sum can be NaN.  Its
// last points are summed first: where one has a NaN sum (an infinite
// amplitude against an infinite offset, say), nothing before it matters.
bool evaluate_in_scan_order(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                            const ScanSurvey& phases, const ScanSurvey& offsets, const PassOptions& options) {
    if (tail_after_last_nan(stretch, grid, best, phases, offsets)) return true;
    PhaseTable table(stretch, phases.count, samples.count, options.tableBytes);
    bool improved = false;
    float_stepped_scan(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step, [&](float amplitude) {
        std::int64_t phaseNumber = 0;
        float_stepped_scan(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
            const std::int64_t j = phaseNumber++;
            const PhaseTerms& terms = table.terms(stretch, j, phase);
            const auto sineOf = sine_source(stretch, table.sines(j), phase);
            // Abandoning needs sums that cannot be NaN; the bounds also finite samples.
            const bool noNaN = terms.finite && offsets.finite && std::isfinite(amplitude) && !std::isnan(best.error);
            const bool bounded = noNaN && samples.finite;
            const Quadratic q = offset_quadratic(samples, terms, amplitude);
            if (options.rowBound && bounded && offsets.count > 1 &&
                ruled_out(row_lower_bound(samples, q, amplitude, offsets.largestMagnitude), best.error, TieRule{}))
                return;
            scan_offsets(grid, [&](float offset) {
                if (options.pointBound && bounded &&
                    ruled_out(point_lower_bound(samples, q, amplitude, offset), best.error, TieRule{}))
                    return;
                const float abandonAt =
                    noNaN && options.abandonSums ? best.error : std::numeric_limits<float>::quiet_NaN();
                const float error = squared_error_until(stretch, amplitude, offset, abandonAt, TieRule{}, sineOf);
                if (improves(error, best)) {
                    best = {amplitude, phase, offset, error};
                    improved = true;
                }
            });
        });
    });
    return improved;
}

}  // namespace tavix::sinefit::pass
