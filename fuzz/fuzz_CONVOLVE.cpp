// CONVOLVE: any block and kernel lengths up to 1024, either negative.  With
// q = min(blockLength, kernelLength) the accumulator exists exactly over the
// entries the convolution adds into (0 .. blockLength + kernelLength - 2)
// and the q it carries from (blockLength .. blockLength + q - 1), the tail
// over q entries; with either length 0 or less no accumulator or tail entry
// exists and no buffer changes.  Block entries from q on never change.
#include <algorithm>

#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t blockLength, kernelLength;
    std::int64_t carried, accumulatorLast;
    std::vector<float> block, kernel, accumulator, tail;
};

Case decode(FuzzInput& in) {
    Case c;
    c.blockLength = in.length(1024);
    c.kernelLength = in.length(1024);
    const std::int64_t b = c.blockLength, k = c.kernelLength;
    const bool works = b > 0 && k > 0;
    c.carried = works ? std::min(b, k) : 0;
    c.accumulatorLast = works ? std::max(b + k - 2, b + c.carried - 1) : -1;
    c.block = in.floats(b);
    c.kernel = in.floats(k);
    c.accumulator = in.floats(c.accumulatorLast + 1);
    c.tail = in.floats(c.carried);
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> block(0, std::int64_t(c.block.size()) - 1, c.block),
        kernel(0, std::int64_t(c.kernel.size()) - 1, c.kernel);
    Guarded<float> accumulator(0, c.accumulatorLast, c.accumulator), tail(0, c.carried - 1, c.tail);
    std::int32_t result = 0;
    call_with_fp_state(fp, [&] {
        result = CONVOLVE(block.base(), c.blockLength, kernel.base(), c.kernelLength, accumulator.base(), tail.base());
    });
    block.check("block");
    kernel.check("kernel");
    accumulator.check("accumulator");
    tail.check("tail");
    require(same(kernel.values(), c.kernel), "kernel written");
    require(result == c.blockLength, "result is not the block length passed");
    for (std::int64_t i = c.carried; i < std::int64_t(c.block.size()); ++i)
        require(bits(block[i]) == bits(c.block[i]), "block entry beyond the carried ones written");
    Outcome outcome;
    outcome.add(block.values());
    outcome.add(accumulator.values());
    outcome.add(tail.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
