/*
 * Runs one library call under a deadline; the watch and the library share a flag on this stack
 * frame, so both must let go of it before returning.
 */
#include "Tavix_Lib.h"
#include "give_up.h"
#include "watchdog.h"

namespace tavix::tool {

const char* const kGiveUpHelp = "abandon a fit still running after S seconds";

bool run_within(double seconds, const std::function<void()>& call) {
    int flag = 0;
    Watch w{deadline_after(seconds), [&flag] { __atomic_store_n(&flag, 1, __ATOMIC_RELAXED); }};
    watch(w);
    tavix_set_cancel(&flag);
    call();
    tavix_set_cancel(nullptr);
    forget(w);
    return __atomic_load_n(&flag, __ATOMIC_RELAXED) == 0;
}

}  // namespace tavix::tool
