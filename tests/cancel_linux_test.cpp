// The Linux cancel flag, against the real library: a fit whose passes would
// run for seconds stops once its thread's flag is set, from another thread,
// and leaves every output as it was on entry; a flag set before the call
// stops it at once; the flag belongs to the thread that set it.  (How soon a
// set flag is seen is measured by bench_cancel.)
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "Tavix_Lib.h"

namespace {

using Fit = void (*)(const float*, int32_t, int32_t, float*, float*, float*, const uint8_t*, float*, const float*);

// A fit that runs for a second or more: a long stretch of one noisy sine
// cycle (accepted, so every pass is evaluated), no time limit to speak of.
struct LongFit {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    float amplitude = 1.5f, phase = 0.25f, offset = 0.0f, acceptance = 0.5f;
    float timeLimit = 1e30f;

    LongFit() : samples(200000), mask(samples.size(), 1) {
        std::mt19937 random(29);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const double n = static_cast<double>(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(5.0 * std::sin(6.283185307179586 * static_cast<double>(i) / n + 0.3)) +
                         noise(random);
    }
    void call(Fit fit) {
        fit(samples.data(), 0, static_cast<int32_t>(samples.size() - 1), &amplitude, &phase, &offset, mask.data(),
            &acceptance, &timeLimit);
    }
    std::vector<std::uint32_t> outputs() const {
        return {std::bit_cast<std::uint32_t>(amplitude), std::bit_cast<std::uint32_t>(phase),
                std::bit_cast<std::uint32_t>(offset), std::bit_cast<std::uint32_t>(acceptance)};
    }
};

struct Routine {
    const char* name;
    Fit fit;
};
const Routine kFits[] = {{"FitToSineCycle", FitToSineCycle}, {"FitToSine2CosCycle", FitToSine2CosCycle}};

TEST(Threads, CancelFlagStopsALongFitAndLeavesEveryOutputAsOnEntry) {
    for (const Routine& r : kFits) {
        SCOPED_TRACE(r.name);
        LongFit fit;
        const auto entry = fit.outputs();
        int flag = 0;
        tavix_set_cancel(&flag);
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::atomic_ref<int>(flag).store(1, std::memory_order_relaxed);
        });
        fit.call(r.fit);  // without the flag: a second or more
        setter.join();
        tavix_set_cancel(nullptr);
        EXPECT_EQ(fit.outputs(), entry);
    }
}

TEST(Threads, CancelFlagSetBeforeTheCallStopsItAtOnce) {
    for (const Routine& r : kFits) {
        SCOPED_TRACE(r.name);
        LongFit fit;
        fit.offset = -1000.0f;  // the two-parameter search, whose offset is written first
        const auto entry = fit.outputs();
        const volatile int flag = 1;
        tavix_set_cancel(&flag);
        fit.call(r.fit);
        tavix_set_cancel(nullptr);
        EXPECT_EQ(fit.outputs(), entry);
    }
}

TEST(Threads, CancelFlagsBelongToTheirThreads) {
    const volatile int set = 1;
    tavix_set_cancel(&set);  // this thread's only
    float samples[17], amplitude = 1.0f, phase = 0.0f, offset = 0.0f, acceptance = 0.5f;
    const float timeLimit = 10.0f;
    std::uint8_t mask[17];
    for (int i = 0; i < 17; ++i) samples[i] = std::sin(0.39269908f * static_cast<float>(i)), mask[i] = 1;
    std::thread other(
        [&] { FitToSineCycle(samples, 0, 16, &amplitude, &phase, &offset, mask, &acceptance, &timeLimit); });
    other.join();
    tavix_set_cancel(nullptr);
    EXPECT_GT(amplitude, 0.9f);  // fitted, not left as it was
    EXPECT_NE(acceptance, 0.5f);
}

}  // namespace
