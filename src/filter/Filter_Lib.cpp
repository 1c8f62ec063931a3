#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) Filter_Lib(const float* source, int32_t count, const float* kernel, int32_t kernelLength, float* destination, const uint8_t* mask) {
    ModelFpScope fp;
    (void)source; (void)kernel; (void)kernelLength; (void)destination; (void)mask; return count;
}
