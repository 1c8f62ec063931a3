#include "frame/cpu_features.h"

#include <cpuid.h>

#include <cstdint>

namespace tavix {
namespace {

// XCR0, the state the system saves: x87, SSE, AVX, the opmask registers,
// ZMM0-15's upper halves and ZMM16-31 (bits 0-2 and 5-7).
constexpr std::uint32_t kZmmState = 0xE7;

std::uint32_t enabled_state() {
    std::uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

}  // namespace

bool processor_offers_avx512() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    if ((enabled_state() & kZmmState) != kZmmState) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return (b & wanted) == wanted;
}

}  // namespace tavix
