// The eleven routines from several threads at once, each thread on arrays
// of its own, against the real library and its real clock.  Every thread
// begins with a fit, so the elapsed-time clock is first used by all of them
// at the same moment.  Built with ThreadSanitizer by the `tsan` preset, this
// shows that no call races with another; in every build it shows that each
// thread's results equal those of the same inputs run on one thread.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "Tavix_Lib.h"
#include "support/seed.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2;
constexpr int kLength = 64;   // samples per series
constexpr int kStretch = 12;  // one fitted cycle: samples 0 .. 12

// One thread's arguments: series with random values and mask bytes, and a
// clean sinusoid for the fits (two-parameter searches, which end by their
// pass schedule long before their time limit, so that their results do not
// depend on the clock).
struct Work {
    std::vector<float> a, b, position, timeStamps, kernel, samples;
    std::vector<std::uint8_t> mask, bytes;

    explicit Work(std::uint64_t seed) {
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<float> value(-10.0f, 10.0f);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < kLength; ++i) {
            a.push_back(value(random));
            b.push_back(value(random));
            position.push_back(value(random));
            timeStamps.push_back(static_cast<float>(i) + 0.5f * value(random) / 10.0f);
            mask.push_back(static_cast<std::uint8_t>(byte(random)));
            bytes.push_back(static_cast<std::uint8_t>(byte(random)));
        }
        for (int j = 0; j < 5; ++j) kernel.push_back(1.0f + value(random) / 20.0f);
        for (int i = 0; i <= kStretch; ++i)
            samples.push_back(static_cast<float>(2.0 * std::sin(0.7 + i * 2.0 * M_PI / kStretch)));
    }
};

// Runs every routine once (the fits first) and returns every result and
// every written array, bit for bit.
std::vector<std::uint32_t> run_all(const Work& w) {
    std::vector<std::uint32_t> out;
    const auto add = [&](const std::vector<float>& v) {
        for (const float x : v) out.push_back(std::bit_cast<std::uint32_t>(x));
    };
    const auto add_float = [&](float x) { out.push_back(std::bit_cast<std::uint32_t>(x)); };
    const auto add_int = [&](std::int32_t x) { out.push_back(static_cast<std::uint32_t>(x)); };

    const std::vector<std::uint8_t> valid(kStretch + 1, 1);
    const float timeLimit = 20.0f;
    for (auto fit : {FitToSineCycle, FitToSine2CosCycle}) {
        float amplitude = 1.8f, phase = 0.5f, offset = -1000.0f, acceptance = 0.5f;
        fit(w.samples.data(), 0, kStretch, &amplitude, &phase, &offset, valid.data(), &acceptance, &timeLimit);
        for (const float x : {amplitude, phase, offset, acceptance}) add_float(x);
    }
    add_float(CorrCoefficient_Lib(w.a.data(), w.b.data(), w.mask.data(), 0, kLength - 1));
    for (const std::int32_t circular : {0, 1}) {
        std::vector<float> correlation(2 * 8);
        add_int(CrossCorrelate(w.a.data(), kLength, w.b.data(), kLength, 8, circular, 1.0f, correlation.data()));
        add(correlation);
    }
    add_int(SumByteArry(w.bytes.data(), kLength));

    std::vector<float> filtered(kLength, 0.0f);
    add_int(Filter_Lib(w.a.data(), kLength, w.kernel.data(), 5, filtered.data(), w.mask.data()));
    add(filtered);
    std::vector<float> velocity(w.b);
    CalcVelocity_Lib(velocity.data(), w.position.data(), w.timeStamps.data(), kLength, w.mask.data(), 3);
    add(velocity);
    std::vector<float> block(w.a), accumulator(kLength + 5, 0.0f), tail(5, 0.0f);
    add_int(CONVOLVE(block.data(), kLength, w.kernel.data(), 5, accumulator.data(), tail.data()));
    for (const auto* v : {&block, &accumulator, &tail}) add(*v);

    std::vector<float> samples(w.a), positions(w.b);
    add_int(TranslateEye_Lib(samples.data(), kLength, &w.kernel[0]));
    add_int(RotateEye_Lib(positions.data(), kLength / 2, &w.kernel[1]));
    add_int(TranslateRotateEye_Lib(positions.data(), kLength / 2, &w.kernel[2], &w.kernel[3], &w.kernel[4]));
    add(samples);
    add(positions);
    return out;
}

TEST(Threads, ElevenRoutinesAtOnceMatchOneThread) {
    const std::uint64_t seed = tavix::testing::test_seed(20240611);
    std::vector<Work> work;
    for (int t = 0; t < kThreads; ++t) work.emplace_back(seed + static_cast<std::uint64_t>(t));

    std::vector<std::vector<std::vector<std::uint32_t>>> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();  // all threads make their first call together
            for (int round = 0; round < kRounds; ++round) results[t].push_back(run_all(work[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const std::vector<std::uint32_t> alone = run_all(work[t]);
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(results[t][round], alone) << "thread " << t << ", round " << round;
    }
    // The fits ended by their pass schedule, not by the clock.
    const std::vector<std::uint32_t>& any = results[0][0];
    EXPECT_EQ(any[3], std::bit_cast<std::uint32_t>(0.0f));  // FitToSineCycle: 0.0, not -1.0
    EXPECT_EQ(any[7], std::bit_cast<std::uint32_t>(0.5f));  // FitToSine2CosCycle: the caller's value
}

}  // namespace
