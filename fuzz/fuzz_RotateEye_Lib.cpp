// RotateEye_Lib: any count up to 4096 (or negative), positions of exactly
// 2 x count floats, the angle a float of its own or one of the positions.
#include "Tavix_Lib.h"
#include "support/geometry_case.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count;
    std::vector<float> positions;
    Scalar angle;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(4096);
    c.positions = in.floats(2 * std::int64_t{c.count});
    c.angle = take_scalar(in, std::int64_t(c.positions.size()));
    return c;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> positions(0, std::int64_t(c.positions.size()) - 1, c.positions);
    ScalarArgument angle(c.angle, positions);
    std::int32_t result = 0;
    call_with_fp_state(fp, [&] { result = RotateEye_Lib(positions.base(), c.count, angle.get()); });
    positions.check("positions");
    angle.check("angleDegrees");
    require(result == 1, "result is not 1");
    Outcome outcome;
    outcome.add(positions.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
