#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) TranslateEye_Lib(float* samples, int32_t count, const float* offset) {
    ModelFpScope fp;
    // Read once, before any sample changes: the offset may be one of them.
    const float shift = *offset;
    for (std::int32_t i = 0; i < count; ++i) samples[i] = to_float(wide(shift) + wide(samples[i]));
    return 1;
}
