#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) TranslateRotateEye_Lib(float* positions, int32_t count, const float* horizontalOffset, const float* verticalOffset, const float* angleDegrees) {
    ModelFpScope fp;
    (void)positions; (void)count; (void)horizontalOffset; (void)verticalOffset; (void)angleDegrees; return 1;
}
