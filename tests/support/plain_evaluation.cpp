#include "support/plain_evaluation.h"

#include "frame/float_scan.h"

namespace tavix::testing {

using namespace sinefit;

float squared_error(const Stretch& stretch, float amplitude, float phase, float offset) {
    float error = 0.0f;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        error = add_squared_residual(error, stretch.samples[i], amplitude, sine(sample_angle(stretch, i, phase)), offset);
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
