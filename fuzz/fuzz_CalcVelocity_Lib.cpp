// CalcVelocity_Lib: any count up to 2048 (or negative) and any window.  With
// two or more samples every array holds exactly count entries; with fewer
// there is nothing to differentiate or average and no element exists.
// velocity[0] keeps the caller's value; so does every entry that receives no
// difference quotient when nothing is averaged.
#include <algorithm>
#include <cstdlib>

#include "Tavix_Lib.h"
#include "support/harness.h"

using namespace tavix::fuzz;

namespace {

struct Case {
    std::int32_t count, window;
    std::int64_t last;
    std::vector<float> velocity, position, timeStamps;
    std::vector<std::uint8_t> mask;
};

Case decode(FuzzInput& in) {
    Case c;
    c.count = in.length(2048);
    c.window = in.any_i32();
    c.last = c.count >= 2 ? c.count - 1 : -1;
    c.velocity = in.floats(c.last + 1);
    c.position = in.floats(c.last + 1);
    c.timeStamps = in.floats(c.last + 1);
    c.mask = in.bytes(c.last + 1);
    return c;
}

bool averages(const Case& c) {
    const std::int64_t w = c.window == INT32_MIN ? 0 : std::llabs(std::int64_t{c.window});
    return w >= 2 && std::int64_t{c.count} - 1 - w >= w;
}

Outcome run(const Case& c, const FpState& fp) {
    Guarded<float> velocity(0, c.last, c.velocity), position(0, c.last, c.position),
        timeStamps(0, c.last, c.timeStamps);
    Guarded<std::uint8_t> mask(0, c.last, c.mask);
    call_with_fp_state(fp, [&] {
        CalcVelocity_Lib(velocity.base(), position.base(), timeStamps.base(), c.count, mask.base(), c.window);
    });
    velocity.check("velocity");
    position.check("position");
    timeStamps.check("timeStamps");
    mask.check("mask");
    require(
        same(position.values(), c.position) && same(timeStamps.values(), c.timeStamps) && same(mask.values(), c.mask),
        "an input array was written");
    if (c.last >= 0) require(bits(velocity[0]) == bits(c.velocity[0]), "velocity[0] written");
    if (!averages(c)) {
        for (std::int64_t i = 1; i <= c.last; ++i) {
            const bool quotient =
                static_cast<std::int8_t>(c.mask[i]) >= 1 && static_cast<std::int8_t>(c.mask[i - 1]) >= 1;
            if (!quotient) require(bits(velocity[i]) == bits(c.velocity[i]), "velocity written without a quotient");
        }
    }
    Outcome outcome;
    outcome.add(velocity.values());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_case<Case>(data, size, decode, run);
}
