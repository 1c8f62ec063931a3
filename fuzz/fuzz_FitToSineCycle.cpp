// FitToSineCycle (see support/fit_case.h for the arguments).  Without a
// valid sample the estimates become 0.0 and acceptanceFraction keeps its
// value; otherwise acceptanceFraction comes back 0.0, or -1.0 after a
// time-out.  Runs that did not time out are compared bit for bit.
#include "Tavix_Lib.h"
#include "support/fit_case.h"

using namespace tavix::fuzz;

namespace {

Outcome run(const FitCase& c, const FpState& fp) {
    FitResult r;
    Outcome outcome = run_fit(FitToSineCycle, c, fp, r);
    if (!has_valid_sample(c)) {
        require(bits(r.amplitude) == 0 && bits(r.phase) == 0 && bits(r.offset) == 0,
                "no valid sample, but the estimates are not 0.0");
        require(bits(r.acceptance) == bits(c.acceptance), "no valid sample, but acceptanceFraction written");
    } else {
        require(bits(r.acceptance) == bits(0.0f) || bits(r.acceptance) == bits(-1.0f),
                "acceptanceFraction neither 0.0 nor -1.0");
        outcome.timed = bits(r.acceptance) == bits(-1.0f);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<FitCase>(data, size, [](FuzzInput& in) { return decode_fit(in); }, run);
}
