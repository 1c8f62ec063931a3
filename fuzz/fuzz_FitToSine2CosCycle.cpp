// FitToSine2CosCycle (see support/fit_case.h for the arguments).
// acceptanceFraction comes back as the caller passed it, or -1.0 after a
// time-out.  Runs that did not time out are compared bit for bit.
//
// Every phase estimate is kept.  The phase zoom of this fit is neither
// clamped nor widened, so the second pass scans best phase x (1 -+ 0.5) in
// half-degree steps, about 115 x |best phase| phases (some twelve million
// near 1.3e5, the most a pass can scan before the step is lost in the
// rounding); the largest the target reaches are passes on samples all equal
// on a whole cycle, whose phases tie but for the float rounding.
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
