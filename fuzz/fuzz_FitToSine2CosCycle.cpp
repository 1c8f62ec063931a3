// FitToSine2CosCycle (see support/fit_case.h for the arguments).
// acceptanceFraction comes back as the caller passed it, or -1.0 after a
// time-out.  Runs that did not time out are compared bit for bit.
//
// The phase zoom of this fit is neither clamped nor widened, so the second
// pass scans best phase x (1 -+ 0.5) in half-degree steps, about
// 115 x |best phase| phases, and the best phase of the first pass lies
// within pi of the caller's estimate.  The bound on whole phases leaves few
// of them to evaluate when the samples tell the phases apart, at any
// estimate; when they cannot (one or two valid samples, or samples that are
// all equal), every phase of the pass is evaluated, one sine per valid
// sample and at least a bound per grid point each.  An estimate of 100
// gives a pass of about 11,500 phases, well within the timeout, while 1000
// (115,000 phases) can still take longer than the timeout under the
// sanitizers.  Phase estimates beyond +-100 are therefore folded into that
// range unless TAVIX_FUZZ_ANY_PHASE=1 is set in the environment.
#include <cstdlib>
#include <cstring>

#include "Tavix_Lib.h"
#include "support/fit_case.h"

using namespace tavix::fuzz;

namespace {

float phase_bound() {
    const char* any = std::getenv("TAVIX_FUZZ_ANY_PHASE");
    return any != nullptr && std::strcmp(any, "1") == 0 ? std::numeric_limits<float>::infinity() : 100.0f;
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
