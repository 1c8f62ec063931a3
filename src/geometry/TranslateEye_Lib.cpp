#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) TranslateEye_Lib(float* samples, int32_t count, const float* offset) {
    ModelFpScope fp;
    (void)samples; (void)count; (void)offset; return 1;
}
