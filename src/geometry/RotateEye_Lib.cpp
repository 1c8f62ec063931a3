#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) RotateEye_Lib(float* positions, int32_t count, const float* angleDegrees) {
    ModelFpScope fp;
    (void)positions; (void)count; (void)angleDegrees; return 1;
}
