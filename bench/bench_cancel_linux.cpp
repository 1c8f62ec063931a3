// How soon a fit returns once its thread's cancel flag is set (Linux): the
// manual time of an iteration is from the store of the flag to the return,
// on a long stretch of one noisy sine cycle whose fit would run for a second
// or more.  The
// target is well below 100 ms; a poll every few thousand samples or scan
// steps gives a fraction of a millisecond.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "Tavix_Lib.h"

namespace {

using Fit = void (*)(const float*, int32_t, int32_t, float*, float*, float*, const uint8_t*, float*, const float*);

void cancel_latency(benchmark::State& state, Fit fit) {
    std::vector<float> samples(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> mask(samples.size(), 1);
    std::mt19937 random(29);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const double n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(5.0 * std::sin(6.283185307179586 * static_cast<double>(i) / n + 0.3)) + noise(random);
    double worst = 0.0;
    for (auto _ : state) {
        float amplitude = 1.5f, phase = 0.25f, offset = 0.0f, acceptance = 0.5f;
        const float timeLimit = 1e30f;
        int flag = 0;
        std::atomic<std::chrono::steady_clock::time_point> setAt{};
        tavix_set_cancel(&flag);
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            setAt = std::chrono::steady_clock::now();
            std::atomic_ref<int>(flag).store(1, std::memory_order_relaxed);
        });
        fit(samples.data(), 0, static_cast<int32_t>(samples.size() - 1), &amplitude, &phase, &offset, mask.data(),
            &acceptance, &timeLimit);
        const auto returned = std::chrono::steady_clock::now();
        setter.join();
        tavix_set_cancel(nullptr);
        const double seconds = std::chrono::duration<double>(returned - setAt.load()).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
}

}  // namespace

BENCHMARK_CAPTURE(cancel_latency, FitToSineCycle, FitToSineCycle)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(cancel_latency, FitToSine2CosCycle, FitToSine2CosCycle)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK_MAIN();
