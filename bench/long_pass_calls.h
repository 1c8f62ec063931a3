// The fit calls of the long-pass search as it describes them, one line
// each, and the recordings they run on: shared by long_pass_search, which
// finds them, and bench_sinefit, which times the worst ones as named cases.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tavix::bench {

// One fit call, described by the parameters the search mutates.
struct Candidate {
    bool twoCos = true;
    bool fitOffset = true;
    std::int32_t samples = 500;  // the stretch is 0..samples-1
    int shape = 0;               // 0 sine and noise, 1 noise, 2 sine with one outlier, 3 equal samples
    int validEvery = 1;          // every k-th sample valid
    double outlier = 100.0;
    float amplitude = 1.0f, phase = 0.0f, acceptance = 0.5f;
    unsigned dataSeed = 1;

    std::string describe() const {
        static const char* shapes[] = {"sine+noise", "noise", "sine+outlier", "equal"};
        char text[320];
        std::snprintf(text, sizeof text,
                      "%s %s samples=%d shape=%s valid_every=%d outlier=%.3g amplitude=%.9g phase=%.9g "
                      "acceptance=%.8g data_seed=%u",
                      twoCos ? "FitToSine2CosCycle" : "FitToSineCycle", fitOffset ? "offset" : "no-offset", samples,
                      shapes[shape], validEvery, outlier, amplitude, phase, acceptance, dataSeed);
        return text;
    }
};

// The call a line of describe() names, or none when the text is not one.
inline bool parse(const std::string& text, Candidate& c) {
    char routine[32], offset[16], shape[16];
    const int read = std::sscanf(text.c_str(),
                                 "%31s %15s samples=%d shape=%15s valid_every=%d outlier=%lf amplitude=%f phase=%f "
                                 "acceptance=%f data_seed=%u",
                                 routine, offset, &c.samples, shape, &c.validEvery, &c.outlier, &c.amplitude, &c.phase,
                                 &c.acceptance, &c.dataSeed);
    if (read != 10) return false;
    static const char* shapes[] = {"sine+noise", "noise", "sine+outlier", "equal"};
    c.shape = -1;
    for (int k = 0; k < 4; ++k)
        if (!std::strcmp(shape, shapes[k])) c.shape = k;
    c.twoCos = !std::strcmp(routine, "FitToSine2CosCycle");
    c.fitOffset = !std::strcmp(offset, "offset");
    return c.shape >= 0 && c.samples >= 1 && c.validEvery >= 1 && (c.twoCos || !std::strcmp(routine, "FitToSineCycle"));
}

struct Recording {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
};

inline Recording make_recording(const Candidate& c) {
    Recording r;
    std::mt19937 random(c.dataSeed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::int32_t last = c.samples - 1;
    for (std::int32_t i = 0; i <= last; ++i) {
        const double sine = 5.0 * std::sin(0.7 + 2 * M_PI * i / std::max(last, 1));
        double x = 0;
        switch (c.shape) {
            case 0: x = sine + 0.5 * gauss(random); break;
            case 1: x = gauss(random); break;
            case 2: x = sine + (i == last / 3 ? c.outlier : 0.0); break;
            default: x = 1.5; break;
        }
        r.samples.push_back(static_cast<float>(x));
        r.mask.push_back(i % c.validEvery == 0 ? 1 : 0);
    }
    return r;
}

}  // namespace tavix::bench
