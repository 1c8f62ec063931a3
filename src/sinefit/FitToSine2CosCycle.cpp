#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(void) FitToSine2CosCycle(const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude, float* phase, float* offset, const uint8_t* mask, float* acceptanceFraction, const float* timeLimit) {
    ModelFpScope fp;
    (void)samples; (void)startIndex; (void)endIndex; (void)amplitude; (void)phase; (void)offset; (void)mask; (void)acceptanceFraction; (void)timeLimit;
}
