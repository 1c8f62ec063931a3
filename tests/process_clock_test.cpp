// The library's own clock, made on its first use in the process: a program
// of its own, so that this test makes that first use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Tavix_Lib.h"
#include "support/platform_double.h"

using namespace tavix::testing;

namespace {

TEST(ProcessClock, HalfSecondLimitLastsHalfASecondOnAMachineUpForTwoHundredDays) {
    constexpr double kUptime = 1.7e7;  // seconds since boot when the process first reads the clock
    constexpr double kSecondsPerReading = 0.2;
    reset_platform_double();
    script_clock_origin(kUptime);
    script_clock(kUptime + 12.3, kSecondsPerReading);

    // A stretch on which FitToSineCycle keeps restarting its search; at a
    // fifth of a second per pass the limit passes before the search comes
    // back to an earlier restart's state (which would end it at once).
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    for (int i = 0; i <= 16; ++i) {
        samples.push_back(static_cast<float>(2.0 * std::sin(-1.0 + i * 2.0 * M_PI / 16)));
        mask.push_back(1);
    }
    float amplitude = 1.8f, phase = -1.0f, offset = -1000.0f, acceptance = 0.5f;
    const float timeLimit = 0.5f;
    FitToSineCycle(samples.data(), 0, 16, &amplitude, &phase, &offset, mask.data(), &acceptance, &timeLimit);

    EXPECT_EQ(acceptance, -1.0f);  // timed out
    // From the start reading to the last one: the pass at whose end the
    // limit had passed, so a little over 0.5 s of scripted time, not one
    // pass, nor twice the limit.
    const double scripted = (clock_readings() - 1) * kSecondsPerReading;
    EXPECT_GT(scripted, 0.5);
    EXPECT_LE(scripted, 0.5 + 3 * kSecondsPerReading);
}

}  // namespace
