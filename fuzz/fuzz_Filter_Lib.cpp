// Filter_Lib: any count up to 4096 and any kernel length up to 1024, either
// of them negative.  With h = kernelLength / 2 and u = kernelLength - h the
// routine copies the first min(count, h) samples and filters positions h ..
// count - u - 1, whose windows end at source[count - 2].  So the arrays exist
// exactly as far as that: source up to the last sample copied or windowed,
// destination up to the last position copied or filtered (its last u entries
// do not exist), the mask only at the filtered positions, the kernel over
// its length.  A negative kernel length names no weights: nothing exists.
#include <algorithm>

#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count, kernelLength;
    std::int64_t sourceLast, destinationLast, maskFirst, maskLast, kernelLast;
    std::vector<float> source, kernel, destination;
    std::vector<std::uint8_t> mask;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(4096);
    c.kernelLength = in.length(1024);
    c.sourceLast = c.destinationLast = c.kernelLast = -1;
    c.maskFirst = 0;
    c.maskLast = -1;
    if (c.kernelLength >= 0) {
        const std::int64_t h = c.kernelLength / 2, u = c.kernelLength - h;
        const std::int64_t copied = std::clamp<std::int64_t>(c.count, 0, h);
        const std::int64_t lastFiltered = std::int64_t{c.count} - u - 1;
        const bool filters = lastFiltered >= h;
        c.kernelLast = c.kernelLength - 1;
        c.sourceLast = std::max(copied - 1, filters && c.kernelLength > 0 ? lastFiltered + u - 1 : -1);
        c.destinationLast = filters ? lastFiltered : copied - 1;
        if (filters) {
            c.maskFirst = h;
            c.maskLast = lastFiltered;
        }
    }
    c.source = in.floats(c.sourceLast + 1);
    c.kernel = in.floats(c.kernelLast + 1);
    c.mask = in.bytes(c.maskLast - c.maskFirst + 1);
    c.destination = in.floats(c.destinationLast + 1);
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> source(0, c.sourceLast, c.source), kernel(0, c.kernelLast, c.kernel);
    Guarded<float> destination(0, c.destinationLast, c.destination);
    Guarded<std::uint8_t> mask(c.maskFirst, c.maskLast, c.mask);
    std::int32_t result = 0;
    call_with_fp_state(fp, [&] {
        result = Filter_Lib(source.base(), c.count, kernel.base(), c.kernelLength, destination.base(), mask.base());
    });
    source.check("source");
    kernel.check("kernel");
    destination.check("destination");
    mask.check("mask");
    require(same(source.values(), c.source) && same(kernel.values(), c.kernel) && same(mask.values(), c.mask),
            "an input array was written");
    require(result == c.count, "result is not the count passed");
    Outcome outcome;
    outcome.add(destination.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
