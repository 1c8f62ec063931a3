#include "support/plain_evaluation.h"

#include "frame/float_scan.h"

namespace tavix::testing {

using namespace sinefit;

// The model's sum written out here rather than taken from the library, so
// that the comparison proves the library's arithmetic as well as its
// skipping: for each valid sample (mask byte 1 to 127), its angle (index
// distance times the cycle rate, plus the phase) and its residual against
// offset + amplitude x sine in extended precision, the residual squared as a
// double, added to the float sum, which is rounded after each addition.
float squared_error(const Stretch& stretch, float amplitude, float phase, float offset) {
    const long double rate = stretch.cycleRate;
    float error = 0.0f;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (static_cast<std::int8_t>(stretch.mask[i]) < 1) continue;
        const long double angle = static_cast<long double>(i - stretch.startIndex) * rate + phase;
        const long double residual =
            (static_cast<long double>(stretch.samples[i]) - offset) - static_cast<long double>(amplitude) * sine(angle);
        const double narrow = static_cast<double>(residual);
        error = static_cast<float>(static_cast<long double>(error) + static_cast<long double>(narrow * narrow));
    }
    return error;
}

bool evaluate_grid_plain(const Stretch& stretch, const Grid& grid, Best& best) {
    bool improved = false;
    const auto consider = [&](float amplitude, float phase, float offset) {
        const float error = squared_error(stretch, amplitude, phase, offset);
        if (improves(error, best)) {
            best = {amplitude, phase, offset, error};
            improved = true;
        }
    };
    float_stepped_scan(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step, [&](float amplitude) {
        float_stepped_scan(grid.phase.low, grid.phase.high, grid.phase.step, [&](float phase) {
            if (!grid.fitOffset) {
                consider(amplitude, phase, 0.0f);
                return;
            }
            float_stepped_scan(grid.offset.low, grid.offset.high, grid.offset.step,
                               [&](float offset) { consider(amplitude, phase, offset); });
        });
    });
    return improved;
}

}  // namespace tavix::testing
