#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tavix_Lib.h"
#include "frame/float_sum.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) TranslateEye_Lib(float* samples, int32_t count, const float* offset) {
    ModelFpScope fp;
    // Read once, before any sample changes: the offset may be one of them.
    // Each new sample is one float sum (frame/float_sum.h), the sample the
    // first operand, four at a time.
    const float shift = *offset;
    std::int32_t i = 0;
#if defined(__SSE2__)
    const __m128 shifts = _mm_set1_ps(shift);
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(samples + i, float_sums(_mm_loadu_ps(samples + i), shifts));
#endif
    for (; i < count; ++i) samples[i] = float_sum(samples[i], shift);
    return 1;
}
