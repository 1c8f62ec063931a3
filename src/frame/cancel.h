// A host's request to stop a long call.  On Linux the host names, for its
// own thread, a flag the fits poll (tavix_set_cancel); the DLL has no such
// export, and there nothing is ever cancelled.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavix {

// Thrown by poll_cancel and caught where the export began.
struct Cancelled {};

// The calling thread's flag, or null (cancel_linux.cpp, cancel_windows.cpp).
const volatile int* cancel_flag();

// Throws Cancelled when the host has set the calling thread's flag.  Cheap,
// but not free: loops call it every few thousand samples or scan steps.
// The flag is read as an atomic (relaxed) load, so that a host storing to
// it atomically from another thread races with nothing.
inline void poll_cancel() {
    if (const volatile int* flag = cancel_flag(); flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0)
        throw Cancelled{};
}

// How often the loops poll: every kPollEvery-th step of a float-stepped
// scan, every kPollSamples-th sample of a sum (a power of two each).
constexpr std::int64_t kPollEvery = 64;
constexpr std::int32_t kPollSamples = 4096;

// Runs `call`; when it is cancelled, the floats it may write are put back as
// they were on entry, and the call returns as if it had not been made.
template <class Call>
void run_cancellable(std::initializer_list<float*> outputs, Call&& call) {
    float entry[8];
    int n = 0;
    for (float* out : outputs)
        if (n < 8) entry[n++] = *out;
    try {
        call();
    } catch (const Cancelled&) {
        n = 0;
        for (float* out : outputs)
            if (n < 8) *out = entry[n++];
    }
}

}  // namespace tavix
