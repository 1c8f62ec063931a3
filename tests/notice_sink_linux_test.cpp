// The Linux notice sink, against the real library: a thread that sets one
// receives its own notices there and nothing reaches standard error; a
// thread without one writes the line as before; several threads with sinks
// of their own at once each see exactly their own notices (under
// ThreadSanitizer in the tsan preset: the setting is the calling thread's).
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Tavix_Lib.h"

namespace {

using Notices = std::vector<std::pair<std::string, std::string>>;  // (caption, text)

void collect(const char* text, const char* caption, void* context) {
    static_cast<Notices*>(context)->emplace_back(caption, text);
}

// "Correlation Error: no sample size": an end index below 2.
float correlation_with_no_sample_size() {
    const float a[3] = {1, 2, 3}, b[3] = {3, 5, 7};
    const std::uint8_t mask[3] = {1, 1, 1};
    return CorrCoefficient_Lib(a, b, mask, 0, 1);
}

// "FitToSineCycle: range is too small": an amplitude estimate of 0.01; one
// pass (time limit 0) and the fit returns.
void fit_with_a_tiny_amplitude() {
    const float samples[5] = {0, 1, 0, -1, 0};
    const std::uint8_t mask[5] = {1, 1, 1, 1, 1};
    float amplitude = 0.01f, phase = 0.0f, offset = -1000.0f, acceptance = 0.5f;
    const float timeLimit = 0.0f;
    FitToSineCycle(samples, 0, 4, &amplitude, &phase, &offset, mask, &acceptance, &timeLimit);
}

TEST(Threads, NoticeSinkTakesTheCallingThreadsNoticesInsteadOfStandardError) {
    Notices notices;
    testing::internal::CaptureStderr();
    tavix_set_notice_sink(collect, &notices);
    EXPECT_EQ(correlation_with_no_sample_size(), 0.0f);
    fit_with_a_tiny_amplitude();
    tavix_set_notice_sink(nullptr, nullptr);
    const std::string whileSet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(whileSet, "");
    EXPECT_EQ(notices, (Notices{{"Error", "Correlation Error: no sample size"},
                                {"Notice", "FitToSineCycle: range is too small"}}));

    // A null sink gives standard error back.
    testing::internal::CaptureStderr();
    correlation_with_no_sample_size();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Correlation Error: no sample size\n");
    EXPECT_EQ(notices.size(), 2u);
}

TEST(Threads, NoticeSinksBelongToTheirThreads) {
    constexpr int kThreads = 8, kCalls = 20;
    std::vector<Notices> notices(kThreads);
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Half the threads set their sink before the others start
            // calling, half after: no setting reaches another thread.
            if (t % 2 == 0) tavix_set_notice_sink(collect, &notices[t]);
            start.arrive_and_wait();
            if (t % 2 == 1) tavix_set_notice_sink(collect, &notices[t]);
            for (int call = 0; call < kCalls; ++call) {
                correlation_with_no_sample_size();
                if (call % 5 == 0) fit_with_a_tiny_amplitude();
            }
        });
    }
    // This thread sets no sink: its notice still goes to standard error.
    testing::internal::CaptureStderr();
    start.arrive_and_wait();
    correlation_with_no_sample_size();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Correlation Error: no sample size\n");

    Notices expected;
    for (int call = 0; call < kCalls; ++call) {
        expected.emplace_back("Error", "Correlation Error: no sample size");
        if (call % 5 == 0) expected.emplace_back("Notice", "FitToSineCycle: range is too small");
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(notices[t], expected) << "thread " << t;
}

}  // namespace
