/*
 * Runs the chosen fit with the caller's cancel flag and notice counter installed in the library
 * for that one call, then judges from the outputs whether the flat line was written.
 */
#include "Tavix_Lib.h"
#include "host/study/fit_call.h"

namespace tavix::host {

namespace {

void count_notice(const char*, const char*, void* context) { ++*static_cast<std::int32_t*>(context); }

}  // namespace

void call_fit(const FitCall& c) {
    const auto fit = c.fullSweep ? FitToSine2CosCycle : FitToSineCycle;
    if (c.notices) {
        *c.notices = 0;
        // The counter starts from 0 above because count_notice just adds to it.
        tavix_set_notice_sink(count_notice, c.notices);
    }
    if (c.cancel) tavix_set_cancel(c.cancel);
    fit(c.samples, c.first, c.last, c.amplitude, c.phase, c.offset, c.mask, c.acceptance, c.timeLimit);
    // Both pointers belong to the caller, so they are withdrawn as soon as the fit returns.
    if (c.cancel) tavix_set_cancel(nullptr);
    if (c.notices) tavix_set_notice_sink(nullptr, nullptr);
}

bool is_flat_line(const FitCall& c, float) {
    // The flat line has amplitude and phase 0; the library judges its offset.
    return *c.amplitude == 0.0f && *c.phase == 0.0f &&
           tavix_fit_is_flat(c.samples, c.first, c.last, c.mask, *c.amplitude, *c.phase, *c.offset) != 0;
}

}  // namespace tavix::host
