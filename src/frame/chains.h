// Independent chains of float-rounded steps, run side by side.
//
// A running sum rounded to a float after every step is a chain: each step
// waits for the one before (a store, a load and the arithmetic), so one
// chain runs at the latency of a step.  Several chains that share nothing
// can overlap, and run at the throughput of the unit instead.  Interleaving
// them changes no bit: every chain still takes its own steps in their order,
// with the same operands and the same roundings; only steps of different
// chains are issued between each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tavix {

// How many x87 chains run side by side: eight cover a step's latency (a
// store, a load and the arithmetic, about eight times the interval at which
// the unit takes such steps); twelve or sixteen ran no faster.
inline constexpr int kX87ChainsAtOnce = 8;

// One step of chains C .. K - 1, in that order.
template <int C, int K, class State, class Step>
[[gnu::always_inline]] inline void step_each(State (&state)[K], std::int64_t t, Step& step) {
    state[C] = step(std::integral_constant<int, C>{}, t, state[C]);
    if constexpr (C + 1 < K) step_each<C + 1>(state, t, step);
}

// Runs K chains for `steps` steps each: for t = 0, 1, ..., steps - 1, and for
// each t for c = 0 .. K - 1, state[c] = step(c, t, state[c]), where c comes
// as std::integral_constant<int, c> so that the step sees a constant.  It is
// always inlined: the chains' states must stay where the routine's loop can
// keep them, in registers or in its own frame, never behind a call.
template <int K, class State, class Step>
[[gnu::always_inline]] inline void run_chains(State (&state)[K], std::int64_t steps, Step&& step) {
    static_assert(K >= 1);
    // The states live here, where nothing else can reach them (a store to
    // the caller's array could alias a mask byte and force reloads).
    State local[K];
    for (int c = 0; c < K; ++c) local[c] = state[c];
    for (std::int64_t t = 0; t < steps; ++t) {
        // The step number is hidden from the optimiser, so that it cannot
        // carry values loaded at one step into the next (chain c + 1 reads
        // at step t what chain c reads at step t + 1): with K chains the
        // registers have no room for them, and it would shuttle them
        // through memory at a cost above the loads themselves.
        std::int64_t opaqueStep = t;
        __asm__("" : "+r"(opaqueStep));
        step_each<0>(local, opaqueStep, step);
    }
    for (int c = 0; c < K; ++c) state[c] = local[c];
}

// Runs n chains, numbered 0 .. n - 1, in ascending groups of K side by
// side: group(first, repeated) runs chains first .. first + K - 1, one(c)
// runs chain c alone.  When n is not a multiple of K, the last group ends at
// chain n - 1 and so runs again its first `repeated` chains, which the group
// before it ran (they give the same results again); fewer than K chains run
// one at a time.
template <int K, class Group, class One>
[[gnu::always_inline]] inline void run_in_groups(std::int64_t n, Group&& group, One&& one) {
    if (n < K) {
        for (std::int64_t c = 0; c < n; ++c) one(c);
        return;
    }
    for (std::int64_t next = 0; next < n;) {
        const std::int64_t first = next + K <= n ? next : n - K;
        group(first, next - first);
        next = first + K;
    }
}

// Whether the byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte.
// Interleaving computes several outputs before it stores the first, so a
// routine whose output overlaps its input keeps the one-chain order, in
// which every output is stored before the next one reads the input.
inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
    const auto first = reinterpret_cast<std::uintptr_t>(a), second = reinterpret_cast<std::uintptr_t>(b);
    return aBytes > 0 && bBytes > 0 && first < second + bBytes && second < first + aBytes;
}

}  // namespace tavix
