/*
 * Totals count bytes, each passed through signed_byte first.
 */
#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

TAVIX_API(int32_t) SumByteArry(const uint8_t* bytes, int32_t count) {
    ModelFpScope fp;
    std::int32_t total = 0;
    // A zero or negative count reads nothing and gives 0.
    for (std::int32_t i = 0; i < count; ++i) total = wrapping_add(total, signed_byte(bytes[i]));
    return total;
}
