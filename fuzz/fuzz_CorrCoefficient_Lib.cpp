// CorrCoefficient_Lib: startIndex >= 0 and any endIndex.  When the two range
// tests pass, the series and the mask exist exactly over startIndex ..
// endIndex (the routine reads the mask there and the series at valid
// indices); otherwise no element exists at all.  Nothing is written.
#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t startIndex, endIndex;
    bool reads;
    std::int64_t count;
    std::vector<float> a, b;
    std::vector<std::uint8_t> mask;
};

Case decode(FuzzInput& in) {
    Case c;
    c.startIndex = in.any_i32() & 0x7FFFFFFF;
    // The end from a bounded distance to the start, wrapping as a 32-bit value.
    const std::int32_t distance = in.length(4095);
    c.endIndex =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(c.startIndex) + static_cast<std::uint32_t>(distance));
    c.reads = c.endIndex >= 2 && std::int64_t{c.endIndex} - c.startIndex >= 2;
    c.count = c.reads ? std::int64_t{c.endIndex} - c.startIndex + 1 : 0;
    c.a = in.floats(c.count);
    c.b = in.floats(c.count);
    c.mask = in.bytes(c.count);
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    const std::int64_t lo = c.reads ? c.startIndex : 0, hi = lo + c.count - 1;
    Guarded<float> a(lo, hi, c.a), b(lo, hi, c.b);
    Guarded<std::uint8_t> mask(lo, hi, c.mask);
    float r = 0.0f;
    call_with_fp_state(fp, [&] { r = CorrCoefficient_Lib(a.base(), b.base(), mask.base(), c.startIndex, c.endIndex); });
    a.check("seriesA");
    b.check("seriesB");
    mask.check("mask");
    require(same(a.values(), c.a) && same(b.values(), c.b) && same(mask.values(), c.mask),
            "an input array was written");
    if (!c.reads) require(bits(r) == 0, "a refused range did not return 0.0");
    Outcome outcome;
    outcome.add(bits(r));
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
