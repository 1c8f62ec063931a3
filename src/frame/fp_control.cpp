#include "fp_control.h"

namespace tavix {
namespace {

// x87: precision control 64-bit (bits 8-9 = 11), rounding to nearest
// (bits 10-11 = 00), all six exceptions masked.
constexpr std::uint16_t kModelX87Control = 0x037F;
// SSE: all exceptions masked, round to nearest, no flush-to-zero, no
// denormals-are-zero, no flags.
constexpr std::uint32_t kModelMxcsr = 0x1F80;
// The x87 status word's top-of-stack field belongs to the current stack.
constexpr std::uint16_t kX87StackTop = 0x3800;

}  // namespace

void set_model_x87_control() {
    const std::uint16_t control = kModelX87Control;
    __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
}

// These two are out of line on purpose: an opaque call keeps the compiler
// from moving the routine's arithmetic across the change of control word.
ModelFpScope::ModelFpScope() {
    __asm__ volatile("fnstcw %0" : "=m"(x87Control_) : : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(x87Status_) : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
    // Clear flags first: loading a control word with flags pending would
    // raise them at the next x87 instruction.
    __asm__ volatile("fnclex" : : : "memory");
    set_model_x87_control();
    const std::uint32_t mxcsr = kModelMxcsr;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

ModelFpScope::~ModelFpScope() {
    // Put back the caller's control and status words but keep the current
    // stack (its tags and top): the flags this call raised are discarded.
    X87Environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment.control = x87Control_;
    environment.status = static_cast<std::uint16_t>((x87Status_ & ~kX87StackTop) |
                                                    (environment.status & kX87StackTop));
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
}

}  // namespace tavix
