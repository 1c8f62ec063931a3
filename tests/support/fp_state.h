// The caller's floating-point state, read and set as a host would.
#pragma once

#include <cstdint>

#include "frame/fp_control.h"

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

// The floating-point state as a call left it.
struct StateAfter {
    X87Environment x87;  // control, status (flags) and tag words
    std::uint32_t mxcsr;
};

// Runs `call` as a caller whose x87 control word and MXCSR are `x87Control`
// and `mxcsrValue` (no flag raised), and returns the state it left; then
// puts the thread's own state back.
template <class Call>
StateAfter run_under_fp_state(std::uint16_t x87Control, std::uint32_t mxcsrValue, Call&& call) {
    const std::uint16_t ownX87 = x87_control();
    const std::uint32_t ownMxcsr = mxcsr();
    set_mxcsr(mxcsrValue);
    set_x87_control(x87Control);
    call();
    StateAfter after;
    __asm__ volatile("fnstenv %0" : "=m"(after.x87) : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(after.mxcsr) : : "memory");
    set_x87_control(ownX87);
    set_mxcsr(ownMxcsr);
    return after;
}

}  // namespace tavix::testing
