// SumByteArry: count bytes, exactly as many as it may read (none for a count
// of 0 or less); the result is the wrapping sum of the bytes read as signed.
#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count;
    std::vector<std::uint8_t> bytes;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(8192);
    c.bytes = in.bytes(c.count);
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<std::uint8_t> bytes(0, std::int64_t{c.count} - 1, c.bytes);
    std::int32_t total = 0;
    call_with_fp_state(fp, [&] { total = SumByteArry(bytes.base(), c.count); });
    bytes.check("bytes");
    require(same(bytes.values(), c.bytes), "bytes written");

    std::uint32_t expected = 0;
    for (const std::uint8_t b : c.bytes)
        expected += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(b)));
    require(total == static_cast<std::int32_t>(expected), "sum differs from the signed byte sum");
    Outcome outcome;
    outcome.add(total);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
