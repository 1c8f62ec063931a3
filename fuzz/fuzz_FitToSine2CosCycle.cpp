// FitToSine2CosCycle (see support/fit_case.h for the arguments).
// acceptanceFraction comes back as the caller passed it, or -1.0 after a
// time-out.  Runs that did not time out are compared bit for bit.
//
// The phase zoom of this fit is neither clamped nor widened, so the second
// pass scans best phase x (1 -+ 0.5) in half-degree steps, about
// 115 x |best phase| phases (some twelve million near 1.3e5, the most a pass
// can scan before the step is lost in the rounding), and the best phase of
// the first pass lies within pi of the caller's estimate.  The bounds on
// whole phases keep such passes near a second whatever the samples, except
// where every phase truly ties: valid samples all equal on a whole cycle
// (16 of 17, say) make every phase's sums equal but for the rounding, so
// every phase is summed, 16 sines each, 7 s at 1.3e5 in a plain build.  An
// estimate of 3000 keeps that pass near 0.4 s (some 345,000 phases).  Phase
// estimates beyond +-3000 are therefore folded into that range unless
// TAVIX_FUZZ_ANY_PHASE=1 is set in the environment.
#include <cstdlib>
#include <cstring>

#include "Tavix_Lib.h"
#include "support/fit_case.h"

using namespace tavix::fuzz;

namespace {

float phase_bound() {
    const char* any = std::getenv("TAVIX_FUZZ_ANY_PHASE");
    return any != nullptr && std::strcmp(any, "1") == 0 ? std::numeric_limits<float>::infinity() : 3000.0f;
}
const float kPhaseBound = phase_bound();

FitCase decode(FuzzInput& in) { return decode_fit(in, kPhaseBound); }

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
