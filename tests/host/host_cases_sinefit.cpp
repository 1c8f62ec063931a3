#include "host_check.h"

namespace {

// One cycle of 0.5 + 2 sin(0.7 + 2 pi i / 16) with a little ripple, as exact
// float literals, so that no host's sine enters the input.
const float kCycle[17] = {
    0x1.d6a3b4p+0f,  0x1.1cf592p+1f,  0x1.45365p+1f,   0x1.2e2d12p+1f,  0x1.093344p+1f,  0x1.61d7a6p+0f,
    0x1.683edep-1f,  -0x1.0f131cp-3f, -0x1.88d1e6p-1f, -0x1.4a547p+0f,  -0x1.7c28e6p+0f, -0x1.682f3cp+0f,
    -0x1.093cb4p+0f, -0x1.a09d0ap-2f, 0x1.3cd67cp-2f,  0x1.2198f6p+0f,  0x1.c1a546p+0f,
};
// Samples 5 and 6 invalid; 9 valid by a byte of 127.
const std::uint8_t kMask[17] = {1, 1, 1, 1, 1, 0, 0x80, 1, 1, 127, 1, 1, 1, 1, 1, 1, 1};

struct FitCase {
    const char* name;
    bool twoCos;
    float offsetIn;
    std::uint32_t amplitude, phase, offset;
    float acceptanceOut;
};

// A limit no host reaches: these cases run their full schedule of passes.
const float kGenerousLimit = 1000.0f;

void check_fit(const Exports& lib, Checker& checker, const FitCase& c) {
    float amplitude = 1.8f, phase = 0.5f, offset = c.offsetIn, acceptance = 0.5f;
    const auto fit = c.twoCos ? lib.fitToSine2CosCycle : lib.fitToSineCycle;
    fit(kCycle, 0, 16, &amplitude, &phase, &offset, kMask, &acceptance, &kGenerousLimit);
    char what[128];
    std::snprintf(what, sizeof what, "%s amplitude", c.name);
    checker.check_bits(c.amplitude, amplitude, what);
    std::snprintf(what, sizeof what, "%s phase", c.name);
    checker.check_bits(c.phase, phase, what);
    std::snprintf(what, sizeof what, "%s offset", c.name);
    checker.check_bits(c.offset, offset, what);
    std::snprintf(what, sizeof what, "%s acceptanceFraction", c.name);
    checker.check(acceptance == c.acceptanceOut, what);
}

}  // namespace

void check_sinefit(const Exports& lib, Checker& checker) {
    const FitCase cases[] = {
        {"FitToSineCycle three parameters", false, 0.0f, 0x3FFFDC2Cu, 0x3F33CB31u, 0x3EFFE148u, 0.0f},
        {"FitToSineCycle two parameters", false, -1000.0f, 0x3FFF44CFu, 0x3F4CABFFu, 0x00000000u, 0.0f},
        {"FitToSine2CosCycle three parameters", true, 0.0f, 0x3FFFDC2Cu, 0x3F33ABF4u, 0x3EFF8F53u, 0.5f},
        {"FitToSine2CosCycle two parameters", true, -1000.0f, 0x3FFFD710u, 0x3F4CF0ACu, 0x00000000u, 0.5f},
    };
    for (const FitCase& c : cases) check_fit(lib, checker, c);
}
