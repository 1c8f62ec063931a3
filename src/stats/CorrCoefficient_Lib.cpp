#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(float) CorrCoefficient_Lib(const float* seriesA, const float* seriesB, const uint8_t* mask, int32_t startIndex, int32_t endIndex) {
    ModelFpScope fp;
    (void)seriesA; (void)seriesB; (void)mask; (void)startIndex; (void)endIndex; return 0.0f;
}
