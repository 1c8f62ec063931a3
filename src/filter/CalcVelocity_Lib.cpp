#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(void) CalcVelocity_Lib(float* velocity, const float* position, const float* timeStamps, int32_t count, const uint8_t* mask, int32_t window) {
    ModelFpScope fp;
    (void)velocity; (void)position; (void)timeStamps; (void)count; (void)mask; (void)window;
}
