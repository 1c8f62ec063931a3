#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) CrossCorrelate(const float* seriesA, int32_t count, const float* seriesB, int32_t wrapLength, int32_t maxLag, int32_t circular, float normaliser, float* correlation) {
    ModelFpScope fp;
    (void)seriesA; (void)count; (void)seriesB; (void)wrapLength; (void)maxLag; (void)circular; (void)normaliser; (void)correlation; return 0;
}
