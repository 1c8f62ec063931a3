#include "frame/cpu_features.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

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

bool forbidden_by_environment() {
    const char* value = std::getenv(kScalarOnlyVariable);
    return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
}

bool offered() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    if ((enabled_state() & kZmmState) != kZmmState) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return (b & wanted) == wanted;
}

}  // namespace

bool avx512_usable() {
    // -1 until first asked; threads that ask at once find the same answer.
    static std::atomic<int> known{-1};
    int answer = known.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = offered() ? 1 : 0;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1 && !forbidden_by_environment();
}

}  // namespace tavix
