// Floating-point control for the duration of one exported call.
#pragma once

#include <cstdint>

namespace tavix {

// The x87 environment as fnstenv stores it in 32-bit protected mode (also the
// layout in 64-bit mode): control, status and tag words in the low halves of
// the first three double words.
struct X87Environment {
    std::uint16_t control, unused0, status, unused1, tags, unused2;
    std::uint32_t pointers[4];
};

// Puts the calling thread's x87 control word at 64-bit precision,
// round-to-nearest, all exceptions masked (what the module sets on load).
void set_model_x87_control();

// Every export opens one of these first.  The model needs the x87 unit at
// 64-bit precision with round-to-nearest, and float/double code (SSE) at
// round-to-nearest without flush-to-zero, all exceptions masked; the module's
// own set-up reaches only the thread that loaded it, and hosts built by other
// compilers run at 53-bit precision, with unmasked exceptions or with
// flush-to-zero.  On leaving, the caller's control words and exception flags
// are restored exactly, so flags the routine raised cannot trap later.
class ModelFpScope {
public:
    ModelFpScope();
    ~ModelFpScope();
    ModelFpScope(const ModelFpScope&) = delete;
    ModelFpScope& operator=(const ModelFpScope&) = delete;

private:
    std::uint16_t x87Control_;
    std::uint16_t x87Status_;
    std::uint32_t mxcsr_;
};

}  // namespace tavix
