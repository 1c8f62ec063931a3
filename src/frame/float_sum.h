// The sum of two floats rounded to a float, as one SSE addition.
//
// The numeric model forms first + second in extended precision and rounds it
// to a float.  A 64-bit significand holds the exact sum of two floats to
// 2 x 24 + 2 bits and more, so that double rounding is innocuous: the result
// is the float sum rounded once, which is what one SSE float addition gives,
// lane by lane, with the same infinities, zeros and subnormals.  Where both
// operands are NaN the SSE unit returns the first one, quieted (the x87 would
// return the one of larger payload); the optimised builds have always made
// these sums SSE additions, so the first operand's NaN is the library's.  The
// additions are written out so that the compiler cannot swap the operands.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/numeric.h"

namespace tavix {

#if defined(__SSE2__)
inline float float_sum(float first, float second) {
    __asm__("addss %1, %0" : "+x"(first) : "x"(second));
    return first;
}
// Four sums at once.
inline __m128 float_sums(__m128 first, __m128 second) {
    __asm__("addps %1, %0" : "+x"(first) : "x"(second));
    return first;
}
#else
inline float float_sum(float first, float second) { return to_float(wide(second) + wide(first)); }
#endif

}  // namespace tavix
