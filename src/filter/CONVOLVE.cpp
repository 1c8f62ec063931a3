#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) CONVOLVE(float* block, int32_t blockLength, const float* kernel, int32_t kernelLength, float* accumulator, float* tail) {
    ModelFpScope fp;
    (void)block; (void)kernel; (void)kernelLength; (void)accumulator; (void)tail; return blockLength;
}
