#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

namespace {

// offset + sample: the extended sum of two floats rounded to a float is the
// float sum rounded once (a 64-bit significand holds the exact sum of two
// floats to 2 x 24 + 2 bits and more, so the double rounding is innocuous),
// which is one SSE float addition, four lanes at a time, with the same
// infinities, zeros and subnormals.  Where both operands are NaN the SSE unit
// returns the first one, quieted: the sample, as the compiled float sum
// always has; the additions are written out so that the compiler cannot swap
// them.
#if defined(__SSE2__)
inline float shifted(float sample, float shift) {
    __asm__("addss %1, %0" : "+x"(sample) : "x"(shift));
    return sample;
}
inline __m128 shifted(__m128 samples, __m128 shifts) {
    __asm__("addps %1, %0" : "+x"(samples) : "x"(shifts));
    return samples;
}
#else
inline float shifted(float sample, float shift) { return to_float(wide(shift) + wide(sample)); }
#endif

}  // namespace

TAVIX_API(int32_t) TranslateEye_Lib(float* samples, int32_t count, const float* offset) {
    ModelFpScope fp;
    // Read once, before any sample changes: the offset may be one of them.
    const float shift = *offset;
    std::int32_t i = 0;
#if defined(__SSE2__)
    const __m128 shifts = _mm_set1_ps(shift);
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(samples + i, shifted(_mm_loadu_ps(samples + i), shifts));
#endif
    for (; i < count; ++i) samples[i] = shifted(samples[i], shift);
    return 1;
}
