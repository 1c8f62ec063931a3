/*
 * Hands the call a local flag that the watchdog sets at the deadline; a flag set by the end counts
 * as given up, even if the call finished.
 */
#include "platform/give_up.h"
#include "platform/watchdog.h"

namespace tavix::tool {

std::string give_up_help() { return "abandon a fit still running after S seconds"; }

bool run_within(double seconds, const std::function<void(const volatile int* cancel)>& call) {
    int flag = 0;
    Watch w{deadline_after(seconds), [&flag] { __atomic_store_n(&flag, 1, __ATOMIC_RELAXED); }};
    watch(w);
    call(&flag);
    forget(w);
    return __atomic_load_n(&flag, __ATOMIC_RELAXED) == 0;
}

}  // namespace tavix::tool
