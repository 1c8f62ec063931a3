// The caller's floating-point state, read and set as a host would.
#pragma once

#include <cstdint>

namespace tavix::testing {

inline std::uint16_t x87_control() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void set_x87_control(std::uint16_t cw) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw)); }
inline std::uint32_t mxcsr() {
    std::uint32_t m;
    __asm__ volatile("stmxcsr %0" : "=m"(m));
    return m;
}
inline void set_mxcsr(std::uint32_t m) { __asm__ volatile("ldmxcsr %0" : : "m"(m)); }

// 53-bit precision, every exception unmasked: how hosts of other compilers
// may call us.  MXCSR with flush-to-zero and denormals-are-zero.
inline constexpr std::uint16_t kHostileX87 = 0x0240;
inline constexpr std::uint32_t kHostileMxcsr = 0x9FC0;

}  // namespace tavix::testing
