#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"
#include "geometry/rotation.h"

using namespace tavix;

TAVIX_API(int32_t) TranslateRotateEye_Lib(float* positions, int32_t count, const float* horizontalOffset,
                                          const float* verticalOffset, const float* angleDegrees) {
    ModelFpScope fp;
    // Angle and offsets are read once, before any sample changes: they may
    // point into the positions.
    const Rotation r = rotation_from_degrees(*angleDegrees);
    const float dx = *horizontalOffset;
    const float dy = *verticalOffset;
    if (count <= 0) return 1;
    float* horizontal = positions;
    float* vertical = positions + count;
    for (std::int32_t i = 0; i < count; ++i) {
        // Three stages, each rounded to floats: shift, rotate about the
        // origin, shift back.  The net effect is a rotation about (-dx, -dy).
        const float shiftedX = to_float(wide(dx) + wide(horizontal[i]));
        const float shiftedY = to_float(wide(dy) + wide(vertical[i]));
        const float rotatedX = to_float(wide(r.c) * wide(shiftedX) - wide(r.s) * wide(shiftedY));
        const float rotatedY = to_float(wide(r.s) * wide(shiftedX) + wide(r.c) * wide(shiftedY));
        horizontal[i] = to_float(wide(rotatedX) - wide(dx));
        vertical[i] = to_float(wide(rotatedY) - wide(dy));
    }
    return 1;
}
