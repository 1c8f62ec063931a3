// The host library's fits of a series (tavix_host_fit_series, what the
// Python binding calls) against the real library: every stretch of a series
// comes back as the routine's own call on it leaves it (a non-finite sample
// made invalid), on several threads at once, with its notices counted and
// the library's own outcome test; estimates that come out non-finite refuse
// the series before any fit, and a set cancel flag fits nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Tavix_Lib.h"
#include "tavix_host.h"

namespace {

struct Stretch {
    const char* name;
    std::int32_t start, end;
    float amplitude, phase;
    std::int32_t valid;
};

// Three cycles of 16 samples: one with a NaN sample, one without a valid
// sample, one with a tiny amplitude estimate (a notice); neighbours share
// their boundary sample, and both of the second's are invalid.
const Stretch kStretches[] = {
    {"a NaN sample", 0, 16, 2.0f, 0.6f, 15},
    {"no valid sample", 16, 32, 2.0f, 0.6f, 0},
    {"a tiny amplitude estimate", 32, 48, 0.01f, 0.6f, 16},
};

struct Series {
    std::vector<float> samples = std::vector<float>(49);
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(49, 1);
    std::vector<std::int32_t> starts, ends;
    std::vector<float> amplitudes, phases;

    Series() {
        for (int i = 0; i <= 48; ++i) samples[i] = static_cast<float>(0.5 + 2.0 * std::sin(0.7 + 2 * M_PI * i / 16));
        samples[5] = NAN;
        for (int i = 16; i <= 32; ++i) mask[i] = 0;
        for (const Stretch& s : kStretches) {
            starts.push_back(s.start), ends.push_back(s.end);
            amplitudes.push_back(s.amplitude), phases.push_back(s.phase);
        }
    }

    std::int32_t fit(std::int32_t fullSweep, std::vector<tavix_host_fit>& fits, const volatile int* cancel = nullptr,
                     bool given = true, std::int32_t* at = nullptr) const {
        fits.assign(starts.size(), tavix_host_fit{});
        std::int32_t stopped = 0;
        return tavix_host_fit_series(samples.data(), mask.data(), static_cast<std::int32_t>(starts.size()),
                                     starts.data(), ends.data(), given ? amplitudes.data() : nullptr,
                                     given ? phases.data() : nullptr, fullSweep, 1, 0.5f, 1.0f, cancel, fits.data(),
                                     at ? at : &stopped);
    }
};

void count_notice(const char*, const char*, void* context) { ++*static_cast<int*>(context); }

std::vector<std::uint32_t> bits(std::initializer_list<float> values) {
    std::vector<std::uint32_t> b;
    for (const float x : values) b.push_back(std::bit_cast<std::uint32_t>(x));
    return b;
}

TEST(Threads, FitSeriesGivesEachStretchAsItsOwnCallWould) {
    const Series series;
    std::vector<std::uint8_t> finiteMask = series.mask;
    finiteMask[5] = 0;
    for (const std::int32_t fullSweep : {0, 1}) {
        SCOPED_TRACE(fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle");
        const auto routine = fullSweep ? FitToSine2CosCycle : FitToSineCycle;
        std::vector<std::vector<std::uint32_t>> alone;
        std::vector<int> notices;
        for (const Stretch& s : kStretches) {
            float amplitude = s.amplitude, phase = s.phase, offset = 0.0f, fraction = 0.5f;
            const float limit = 1.0f;
            int count = 0;
            tavix_set_notice_sink(count_notice, &count);
            routine(series.samples.data(), s.start, s.end, &amplitude, &phase, &offset, finiteMask.data(), &fraction,
                    &limit);
            tavix_set_notice_sink(nullptr, nullptr);
            alone.push_back(bits({amplitude, phase, offset, fraction}));
            notices.push_back(count);
        }
        std::vector<std::vector<tavix_host_fit>> together(4);
        std::vector<std::thread> threads;
        for (auto& fits : together)
            threads.emplace_back([&] { EXPECT_EQ(series.fit(fullSweep, fits), TAVIX_HOST_OK); });
        for (std::thread& t : threads) t.join();
        for (const auto& fits : together)
            for (std::size_t k = 0; k < std::size(kStretches); ++k) {
                SCOPED_TRACE(kStretches[k].name);
                const tavix_host_fit& f = fits[k];
                EXPECT_EQ(f.valid, kStretches[k].valid);
                if (f.valid == 0) {
                    EXPECT_EQ(f.outcome, TAVIX_HOST_NO_VALID_SAMPLES);
                    continue;
                }
                EXPECT_EQ(bits({f.amplitude, f.phase, f.offset, f.acceptance_fraction}), alone[k]);
                EXPECT_EQ(f.notices, notices[k]);
                const bool rejected = f.outcome == TAVIX_HOST_REJECTED || f.outcome == TAVIX_HOST_TIMED_OUT_REJECTED ||
                                      f.outcome == TAVIX_HOST_REPEATS_REJECTED;
                EXPECT_EQ(rejected, tavix_fit_is_flat(series.samples.data(), kStretches[k].start, kStretches[k].end,
                                                      finiteMask.data(), f.amplitude, f.phase, f.offset) != 0);
            }
        EXPECT_EQ(notices[2], 1);  // the tiny estimate's notice, counted by the host library too
    }
}

TEST(Threads, FitSeriesRefusesNonFiniteEstimatesAndStopsWhenCancelled) {
    Series series;
    std::vector<tavix_host_fit> fits;
    // A fitted stretch's acceptance fraction is the one asked for (0.5) or -1.
    const auto fitted = [&] {
        for (const tavix_host_fit& f : fits)
            if (f.acceptance_fraction != 0.0f) return true;
        return false;
    };
    const volatile int cancelled = 1;
    std::int32_t at = -1;
    EXPECT_EQ(series.fit(1, fits, &cancelled, true, &at), TAVIX_HOST_CANCELLED);
    EXPECT_EQ(at, 0);
    EXPECT_FALSE(fitted()) << "a set cancel flag fits nothing";
    // The float sum of the last stretch overflows: its mean and the
    // estimates formed from it are not finite.
    for (int i = 33; i <= 48; ++i) series.samples[i] = 3.4e38f;
    EXPECT_EQ(series.fit(1, fits, nullptr, false, &at), TAVIX_HOST_NOT_FINITE);
    EXPECT_EQ(at, 2);
    EXPECT_FALSE(fitted()) << "a refused series fits nothing";
    EXPECT_FALSE(std::isfinite(fits[2].amplitude_estimate) && std::isfinite(fits[2].phase_estimate));
}

}  // namespace
