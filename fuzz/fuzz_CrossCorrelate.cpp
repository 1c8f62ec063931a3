// CrossCorrelate: any count up to 512 (or negative), any wrap length, lag
// limit, mode flag and normaliser.  Series A holds count samples; series B
// the count samples of its mean and linear mode, and in circular mode the
// indices below min(|wrapLength|, count + L - 1); correlation exactly 2 L.
// The peak lag lies in -L .. L - 1, or is 0 without lags.
#include <algorithm>
#include <cstdlib>

#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count, wrapLength, maxLag, circular;
    float normaliser;
    std::int32_t lags;  // L
    std::int64_t lengthB;
    std::vector<float> a, b, correlation;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(512);
    c.wrapLength = in.any_i32();
    c.maxLag = in.any_i32();
    c.circular = in.byte() & 1 ? in.any_i32() : 0;
    c.normaliser = in.any_float();
    c.lags = std::min(c.maxLag, c.count / 2);
    const std::int64_t count = std::max(c.count, 0);
    c.lengthB = count;
    // A zero wrap length in circular mode is the caller's fault; the routine
    // then reads nothing beyond what linear mode would.
    if (c.circular != 0 && c.wrapLength != 0 && c.lags > 0)
        c.lengthB = std::max<std::int64_t>(
            count, std::min<std::int64_t>(std::llabs(std::int64_t{c.wrapLength}), count + c.lags - 1));
    c.a = in.floats(count);
    c.b = in.floats(c.lengthB);
    c.correlation = in.floats(c.lags > 0 ? 2 * std::int64_t{c.lags} : 0);
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> a(0, std::int64_t(c.a.size()) - 1, c.a), b(0, c.lengthB - 1, c.b);
    Guarded<float> correlation(0, std::int64_t(c.correlation.size()) - 1, c.correlation);
    std::int32_t peak = 0;
    call_with_fp_state(fp, [&] {
        peak = CrossCorrelate(a.base(), c.count, b.base(), c.wrapLength, c.maxLag, c.circular, c.normaliser,
                              correlation.base());
    });
    a.check("seriesA");
    b.check("seriesB");
    correlation.check("correlation");
    require(same(a.values(), c.a) && same(b.values(), c.b), "an input series was written");
    if (c.lags > 0)
        require(peak >= -c.lags && peak <= c.lags - 1, "peak lag outside -L .. L - 1");
    else
        require(peak == 0, "peak lag not 0 without lags");
    Outcome outcome;
    outcome.add(peak);
    outcome.add(correlation.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
