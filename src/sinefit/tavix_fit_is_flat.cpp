// Linux only: whether a fit's outputs are the flat line at the stretch's
// mean that a rejected fit writes, judged by the fit's own arithmetic under
// the model's floating-point state (a host's own mean, under its rounding
// mode, can miss the fit's by a few units in the last place).
#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "sine_fit.h"

using namespace tavix;

TAVIX_API(int32_t) tavix_fit_is_flat(const float* samples, int32_t startIndex, int32_t endIndex, const uint8_t* mask,
                                     float amplitude, float phase, float offset) {
    ModelFpScope fp;
    const sinefit::Statistics statistics = sinefit::measure({samples, startIndex, endIndex, mask, 0.0f});
    return statistics.validCount > 0 && amplitude == 0.0f && phase == 0.0f && offset == statistics.mean ? 1 : 0;
}
