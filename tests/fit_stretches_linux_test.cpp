// The Linux extension that makes many fits in one call, against the real
// library: each stretch comes back as its own call of the routine leaves it,
// bit for bit, with its notices counted instead of shown and its time
// measured, and the calling thread's notice sink is the host's again
// afterwards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavix_Lib.h"

namespace {

struct Stretch {
    const char* name;
    std::int32_t start, end;
    float amplitude, phase;
    std::int32_t notices;  // what FitToSineCycle raises; the full sweep raises the same here
};

// Three cycles of 16 samples, the second without a valid sample.
const Stretch kStretches[] = {
    {"a good estimate", 0, 16, 2.0f, 0.6f, 0},
    {"no valid sample", 16, 32, 2.0f, 0.6f, 0},
    {"a tiny amplitude estimate", 32, 48, 0.01f, 0.6f, 1},
};

struct Outputs {
    std::vector<std::uint32_t> bits;
    void add(float x) { bits.push_back(std::bit_cast<std::uint32_t>(x)); }
};

void count_notice(const char*, const char*, void* context) { ++*static_cast<int*>(context); }

TEST(Threads, FitStretchesGivesEachStretchAsItsOwnCallWould) {
    std::vector<float> samples(49);
    std::vector<std::uint8_t> mask(49, 1);
    for (int i = 0; i <= 48; ++i) samples[i] = static_cast<float>(0.5 + 2.0 * std::sin(0.7 + 2 * M_PI * i / 16));
    for (int i = 17; i < 32; ++i) mask[i] = 0;
    const float timeLimit = 1.0f;
    for (const int fullSweep : {0, 1}) {
        SCOPED_TRACE(fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle");
        const auto fit = fullSweep ? FitToSine2CosCycle : FitToSineCycle;
        Outputs alone, together;
        std::vector<std::int32_t> starts, ends, counts(std::size(kStretches), -1);
        std::vector<float> seconds(std::size(kStretches), -1.0f);
        std::vector<float> amplitudes, phases, offsets, fractions;
        int hostNotices = 0;
        tavix_set_notice_sink(count_notice, &hostNotices);
        for (const Stretch& s : kStretches) {
            float amplitude = s.amplitude, phase = s.phase, offset = 0.0f, fraction = 0.5f;
            fit(samples.data(), s.start, s.end, &amplitude, &phase, &offset, mask.data(), &fraction, &timeLimit);
            for (const float x : {amplitude, phase, offset, fraction}) alone.add(x);
            starts.push_back(s.start), ends.push_back(s.end);
            amplitudes.push_back(s.amplitude), phases.push_back(s.phase), offsets.push_back(0.0f);
            fractions.push_back(0.5f);
        }
        const int noticesAlone = hostNotices;
        tavix_fit_stretches(fullSweep, samples.data(), mask.data(), static_cast<std::int32_t>(starts.size()),
                            starts.data(), ends.data(), amplitudes.data(), phases.data(), offsets.data(),
                            fractions.data(), &timeLimit, counts.data(), seconds.data());
        for (std::size_t k = 0; k < starts.size(); ++k)
            for (const float x : {amplitudes[k], phases[k], offsets[k], fractions[k]}) together.add(x);
        EXPECT_EQ(alone.bits, together.bits);
        for (std::size_t k = 0; k < std::size(kStretches); ++k) {
            EXPECT_EQ(counts[k], kStretches[k].notices) << kStretches[k].name;
            EXPECT_TRUE(seconds[k] >= 0.0f && seconds[k] < timeLimit) << kStretches[k].name;
        }
        EXPECT_EQ(noticesAlone, 1);
        EXPECT_EQ(hostNotices, noticesAlone) << "the batch's notices reached the host's sink";
        // The host's sink is the thread's again.
        float amplitude = 0.01f, phase = 0.0f, offset = 0.0f, fraction = 0.5f, none = 0.0f;
        fit(samples.data(), 0, 16, &amplitude, &phase, &offset, mask.data(), &fraction, &none);
        EXPECT_EQ(hostNotices, noticesAlone + 1);
        tavix_set_notice_sink(nullptr, nullptr);
    }
}

}  // namespace
