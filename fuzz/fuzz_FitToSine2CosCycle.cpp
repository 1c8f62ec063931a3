// FitToSine2CosCycle (see support/fit_case.h for the arguments).
// acceptanceFraction comes back as the caller passed it, or -1.0 after a
// time-out.  Runs that did not time out are compared bit for bit.
//
// The phase zoom of this fit is neither clamped nor widened, so the second
// pass scans best phase x (1 -+ 0.5) in half-degree steps, about
// 115 x |best phase| phases (some twelve million near 1.3e5, the most a pass
// can scan before the step is lost in the rounding), and the best phase of
// the first pass lies within pi of the caller's estimate.  Every phase
// estimate is kept as decoded: such a pass must stay within the timeout
// whatever the samples, also when they say little about the phase.
#include "Tavix_Lib.h"
#include "support/fit_case.h"

using namespace tavix::fuzz;

namespace {

FitCase decode(FuzzInput& in) { return decode_fit(in); }

Outcome run(const FitCase& c, const FpState& fp) {
    FitResult r;
    Outcome outcome = run_fit(FitToSine2CosCycle, c, fp, r);
    require(bits(r.acceptance) == bits(c.acceptance) || bits(r.acceptance) == bits(-1.0f),
            "acceptanceFraction neither the caller's value nor -1.0");
    // A caller's -1.0 cannot tell a time-out apart: such runs are not compared.
    outcome.timed = bits(r.acceptance) == bits(-1.0f);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<FitCase>(data, size, decode, run);
}
