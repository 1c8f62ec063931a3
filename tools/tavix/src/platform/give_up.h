// A library call that is given up after a while: on Linux through the
// library's cancel flag for the calling thread, which a watchdog sets once
// the call has run longer than allowed (the call then returns at once, its
// outputs as on entry, and the run goes on); on Windows the DLL has no such
// flag, so the watchdog ends the whole run instead: the give-up said on
// standard error, every temporary removed, nothing written, ExitStatus::noResult
// (give_up_linux.cpp, give_up_windows.cpp).
#pragma once

#include <functional>
#include <string>

namespace tavix::tool {

// Runs `call` (one library call on this thread, made with the cancel flag
// it is handed; null where the library has none); false when it was given
// up after `seconds`.
bool run_within(double seconds, const std::function<void(const volatile int* cancel)>& call);

// What --give-up-after does here, for the help.
std::string give_up_help();

}  // namespace tavix::tool
