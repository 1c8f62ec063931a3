// The two sine-cycle fits: any startIndex, a stretch of 0 to 32 samples (or
// an endIndex anywhere below startIndex), any estimates and acceptance
// fraction, and a time limit that cannot let a call run long: any float up
// to 0.05 s, -inf and negative values included, never NaN or +inf.  The
// samples and the mask exist exactly over startIndex .. endIndex; every
// scalar is a float of its own.
//
// The time limit is tested only between passes, and a pass can cost many
// times the one before it (each zoom divides the steps by the shrink while
// the spans follow the best values), so a call may overrun its limit by one
// long pass.  With at most 32 samples such a pass stays within the fuzzers'
// timeout.
#pragma once

#include <cmath>
#include <limits>

#include "harness.h"

namespace tavix::fuzz {

using FitRoutine = void (*)(const float*, std::int32_t, std::int32_t, float*, float*, float*, const std::uint8_t*,
                            float*, const float*);

struct FitCase {
    std::int32_t startIndex, endIndex;
    std::int64_t count;
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    float amplitude, phase, offset, acceptance, timeLimit;
};

inline constexpr std::int64_t kLongestStretch = 32;
inline constexpr float kLongestTimeLimit = 0.05f;

inline FitCase decode_fit(FuzzInput& in) {
    FitCase c;
    c.startIndex = in.any_i32();
    const std::int64_t wanted = in.byte() % (kLongestStretch + 1);
    const std::int32_t below = in.any_i32();
    if (wanted == 0 && c.startIndex > std::numeric_limits<std::int32_t>::min()) {
        c.endIndex = below < c.startIndex ? below : c.startIndex - 1;
        c.count = 0;
    } else {
        c.count = wanted == 0 ? 1 : wanted;
        const std::int64_t latestStart = std::int64_t{std::numeric_limits<std::int32_t>::max()} - c.count + 1;
        if (c.startIndex > latestStart) c.startIndex = static_cast<std::int32_t>(latestStart);
        c.endIndex = static_cast<std::int32_t>(c.startIndex + c.count - 1);
    }
    c.amplitude = in.any_float();
    c.phase = in.any_float();
    c.offset = in.any_float();
    c.acceptance = in.any_float();
    c.timeLimit = in.any_float();
    if (!(c.timeLimit <= kLongestTimeLimit)) c.timeLimit = kLongestTimeLimit * static_cast<float>(in.byte()) / 255.0f;
    c.samples = in.floats(c.count);
    c.mask = in.bytes(c.count);
    return c;
}

struct FitResult {
    float amplitude, phase, offset, acceptance;
};

inline Outcome run_fit(FitRoutine fit, const FitCase& c, const FpState& fp, FitResult& result) {
    const std::int64_t lo = c.count > 0 ? c.startIndex : 0, hi = lo + c.count - 1;
    Guarded<float> samples(lo, hi, c.samples);
    Guarded<std::uint8_t> mask(lo, hi, c.mask);
    Guarded<float> amplitude(c.amplitude), phase(c.phase), offset(c.offset), acceptance(c.acceptance),
        timeLimit(c.timeLimit);
    call_with_fp_state(fp, [&] {
        fit(samples.base(), c.startIndex, c.endIndex, amplitude.first(), phase.first(), offset.first(), mask.base(),
            acceptance.first(), timeLimit.first());
    });
    samples.check("samples");
    mask.check("mask");
    amplitude.check("amplitude");
    phase.check("phase");
    offset.check("offset");
    acceptance.check("acceptanceFraction");
    timeLimit.check("timeLimit");
    require(same(samples.values(), c.samples) && same(mask.values(), c.mask), "an input array was written");
    require(bits(timeLimit[0]) == bits(c.timeLimit), "timeLimit written");
    result = {amplitude[0], phase[0], offset[0], acceptance[0]};
    Outcome outcome;
    outcome.add(bits(result.amplitude));
    outcome.add(bits(result.phase));
    outcome.add(bits(result.offset));
    outcome.add(bits(result.acceptance));
    return outcome;
}

inline bool has_valid_sample(const FitCase& c) {
    for (const std::uint8_t b : c.mask)
        if (static_cast<std::int8_t>(b) >= 1) return true;
    return false;
}

}  // namespace tavix::fuzz
