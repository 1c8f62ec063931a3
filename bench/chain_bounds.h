// What this machine can do with float-rounded chains, measured here, in the
// benchmark program itself, so that a routine's time per step can be set
// beside it on any machine: the latency of one chain of steps (each waits for
// the one before) and the time per step of K chains side by side, which is
// the bound for a routine that interleaves K chains.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/chains.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

namespace tavix::bench {

struct ChainBounds {
    double latencyNs;     // one chain alone, per step
    double throughputNs;  // K chains side by side, per step of one chain
};

// The best of several timings of `work` (which takes `steps` steps), in ns per step.
template <class Work>
double ns_per_step(std::int64_t steps, Work&& work) {
    double best = 1e300;
    for (int round = 0; round < 31; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / static_cast<double>(steps));
    }
    return best;
}

// One chain and K chains of the same step, as the routines' chains run:
// every chain reads the shared operand x[t] and one of its own, y_c[t], the
// chains' own data lying apart.  `step(state, x + t, y_c + t)` is one step
// of a chain and returns the new state.  The results are ns per step of one
// chain: alone (its latency) and with K side by side (the K-chain
// throughput, the bound of a routine that runs K chains).
template <int K, class State, class Step>
ChainBounds measure_chains(Step step) {
    ModelFpScope fp;
    constexpr std::int64_t kSteps = 1 << 12;
    // Each chain's data starts 100 floats after the last one's ends, so
    // that the chains' loads fall in different cache sets.
    constexpr std::int64_t kStride = kSteps + 100;
    std::vector<float> data(static_cast<std::size_t>(kStride) * (K + 1) + 8);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = 1.0f + static_cast<float>(i % 13) * 0x1p-20f;
    const float* x = data.data();
    const float* y = data.data() + kStride;
    ChainBounds bounds{};
    bounds.latencyNs = ns_per_step(kSteps * 8, [&] {
        State one[1] = {};
        for (int pass = 0; pass < 8; ++pass)
            run_chains<1>(one, kSteps, [&](auto, std::int64_t t, State s) { return step(s, x + t, y + t); });
        benchmark::DoNotOptimize(one);
    });
    bounds.throughputNs = ns_per_step(kSteps * K * 8, [&] {
        State many[K] = {};
        for (int pass = 0; pass < 8; ++pass)
            run_chains<K>(many, kSteps, [&](auto c, std::int64_t t, State s) {
                return step(s, x + t, y + c * kStride + t);
            });
        benchmark::DoNotOptimize(many);
    });
    return bounds;
}

// Sets the counters of a routine's case from the time of its benchmark loop:
// ns per step (`steps` steps a call) beside the one-chain latency and the
// bound for such a step, and the ratio to the bound.
inline void report(benchmark::State& state, double elapsedNs, double steps, double oneChainNs, double boundNs) {
    const double perStep = elapsedNs / (static_cast<double>(state.iterations()) * steps);
    state.counters["ns_per_step"] = perStep;
    state.counters["one_chain_ns"] = oneChainNs;
    state.counters["bound_ns"] = boundNs;
    state.counters["x_bound"] = perStep / boundNs;
}

// Runs the benchmark loop of `call` and times it for report().
template <class Call>
double timed_loop(benchmark::State& state, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        call();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

}  // namespace tavix::bench
