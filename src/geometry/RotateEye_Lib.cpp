#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"
#include "geometry/rotation.h"

using namespace tavix;

TAVIX_API(int32_t) RotateEye_Lib(float* positions, int32_t count, const float* angleDegrees) {
    ModelFpScope fp;
    // The angle is read once, before any sample changes: it may be one of them.
    const Rotation r = rotation_from_degrees(*angleDegrees);
    if (count <= 0) return 1;
    float* horizontal = positions;
    float* vertical = positions + count;
    for (std::int32_t i = 0; i < count; ++i) {
        const float x = horizontal[i];
        const float y = vertical[i];
        horizontal[i] = to_float(wide(r.c) * wide(x) - wide(r.s) * wide(y));
        vertical[i] = to_float(wide(r.s) * wide(x) + wide(r.c) * wide(y));
    }
    return 1;
}
