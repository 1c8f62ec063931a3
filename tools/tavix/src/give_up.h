// A library call that is given up after a while: on Linux through the
// library's cancel flag for the calling thread, which a watchdog thread sets
// once the call has run longer than allowed (the call then returns at once,
// its outputs as on entry); on Windows the DLL has no such flag and every
// call runs to its end (give_up_linux.cpp, give_up_windows.cpp).
#pragma once

#include <functional>

namespace tavix::tool {

// Runs `call` (one library call on this thread); false when it was given up
// after `seconds`.
bool run_within(double seconds, const std::function<void()>& call);

}  // namespace tavix::tool
