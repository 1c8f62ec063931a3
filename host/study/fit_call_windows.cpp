#include "Tavix_Lib.h"
#include "host/study/fit_call.h"

namespace tavix::host {

// The DLL shows its notices in a message box and has no cancel flag.
void call_fit(const FitCall& c) {
    const auto fit = c.fullSweep ? FitToSine2CosCycle : FitToSineCycle;
    if (c.notices) *c.notices = 0;
    fit(c.samples, c.first, c.last, c.amplitude, c.phase, c.offset, c.mask, c.acceptance, c.timeLimit);
}

bool is_flat_line(const FitCall& c, float mean) {
    return *c.amplitude == 0.0f && *c.phase == 0.0f && *c.offset == mean;
}

}  // namespace tavix::host
