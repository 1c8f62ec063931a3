// TranslateEye_Lib: any count up to 8192 (or negative), samples of exactly
// count floats, the offset a float of its own or one of the samples.
#include "Tavix_Lib.h"
#include "support/geometry_case.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count;
    std::vector<float> samples;
    Scalar offset;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(8192);
    c.samples = in.floats(c.count);
    c.offset = take_scalar(in, std::int64_t(c.samples.size()));
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> samples(0, std::int64_t(c.samples.size()) - 1, c.samples);
    ScalarArgument offset(c.offset, samples);
    std::int32_t result = 0;
    call_with_fp_state(fp, [&] { result = TranslateEye_Lib(samples.base(), c.count, offset.get()); });
    samples.check("samples");
    offset.check("offset");
    require(result == 1, "result is not 1");
    Outcome outcome;
    outcome.add(samples.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
