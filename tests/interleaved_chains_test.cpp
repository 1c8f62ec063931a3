// The routines that run their chains side by side against their one-chain
// forms, on seeded random calls: odd and even lengths around the group
// sizes, masks with every kind of byte, NaN of several payloads, infinities,
// signed zeros and subnormals sprinkled in, outputs that overlap inputs.
// Every element of every buffer, guards included, and every result must
// agree to the bit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "support/float_bits.h"
#include "support/one_chain_routines.h"
#include "support/random_draws.h"
#include "support/seed.h"

using namespace tavix::testing;

namespace {

using Floats = std::vector<float>;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCalls = 400;
// Floats behind every output a routine may write, which must stay as they are.
constexpr int kGuard = 3;
constexpr float kGuardValue = -555.25f;

class Maker : RandomDraws {
public:
    using RandomDraws::chance;
    using RandomDraws::pick;

    // Lengths around the group sizes (8 and 16) most of the time, now and
    // then a long one.
    int length(int most) { return chance(5) ? pick(most, 12 * most) : pick(0, most); }

    // A signalling NaN only where the arithmetic is SSE's, which treats it
    // alike from a register or from memory.  An x87 operation quiets one
    // that it loads first, but takes one from memory as it is, and so lets a
    // quiet NaN beside it win or lose by which of the two the compiler chose
    // to load: the model leaves that choice open.
    explicit Maker(std::uint64_t seed, bool signalling) : RandomDraws(seed), signalling_(signalling) {}

    float special() {
        static const std::uint32_t kBits[] = {
            0x7FC00000,  // the quiet NaN
            0xFFC00000,  // the default NaN of an invalid operation
            0x7FC12345,  // a NaN with a payload
            0x7F800000, 0xFF800000, 0x00000000, 0x80000000,
            0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0xFF7FFFFF,
            0xFF812345};  // a signalling NaN, last
        const int last = static_cast<int>(std::size(kBits)) - (signalling_ ? 1 : 2);
        return from_bits(kBits[pick(0, last)]);
    }

    // A wandering trace with noise; one call in four has special values
    // sprinkled in.
    Floats series(int n, float scale = 10.0f) {
        Floats x(static_cast<std::size_t>(std::max(n, 0)));
        std::normal_distribution<float> noise(0.0f, scale * 0.05f);
        float level = std::uniform_real_distribution<float>(-scale, scale)(engine());
        for (float& v : x) {
            level += noise(engine());
            v = level;
        }
        if (chance(25))
            for (float& v : x)
                if (chance(6)) v = special();
        return x;
    }

    Bytes mask(int n) {
        Bytes m(static_cast<std::size_t>(std::max(n, 0)), 1);
        const int gaps = chance(20) ? 40 : 6;
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (!chance(gaps)) continue;
            const std::uint8_t byte = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : 0);
            for (std::size_t k = i; k < m.size() && k < i + static_cast<std::size_t>(pick(1, 9)); ++k) m[k] = byte;
        }
        if (chance(5)) std::fill(m.begin(), m.end(), static_cast<std::uint8_t>(pick(0, 255)));
        return m;
    }

private:
    bool signalling_;
};

std::vector<std::uint32_t> bit_patterns(const Floats& x) {
    std::vector<std::uint32_t> b(x.size());
    if (!x.empty()) std::memcpy(b.data(), x.data(), x.size() * sizeof(float));
    return b;
}

Floats guarded(Floats x) {
    x.insert(x.end(), kGuard, kGuardValue);
    return x;
}

std::string describe(const Floats& x) {
    std::string text;
    for (float v : x) {
        text += ' ';
        text += hex(v);
    }
    return text;
}

// --- CrossCorrelate ------------------------------------------------------------

TEST(InterleavedChains, CrossCorrelateMatchesOneLagAtATime) {
    Maker make(test_seed(20261224), false);
    for (int call = 0; call < kCalls; ++call) {
        const int count = make.chance(3) ? make.pick(-3, 1) : make.length(70);
        const std::int32_t maxLag = make.chance(10) ? make.pick(-2, 0) : make.pick(1, count / 2 + 3);
        const std::int32_t circular = make.chance(50) ? make.pick(1, 3) : 0;
        std::int32_t wrapLength = count;
        if (make.chance(30)) wrapLength = make.pick(-(count + 4), count + 4);
        if (circular != 0 && wrapLength == 0 && !make.chance(5)) wrapLength = count;
        const float normalisers[] = {1.0f, 0.0f, -0.0f, from_bits(0x7FC00000), 2.0f, -0.5f, 1e-30f, make.special()};
        const float normaliser = normalisers[make.pick(0, 7)];
        const int lags = std::max(0, std::min(maxLag, count / 2));
        // Series B is long enough for any wrap length; the output may share
        // one buffer with the series.
        const int lengthB = std::max(count, 0) + std::abs(wrapLength) + lags + 1;
        Floats memory = make.series(std::max(count, 0) + lengthB);
        memory = guarded(memory);
        memory.insert(memory.end(), static_cast<std::size_t>(2 * lags), kGuardValue);
        memory = guarded(memory);
        const int partsB = std::max(count, 0);
        std::size_t outputAt = static_cast<std::size_t>(partsB + lengthB + kGuard);
        const bool overlapping = lags > 0 && make.chance(10);
        if (overlapping) outputAt = static_cast<std::size_t>(make.pick(0, partsB + lengthB - 2 * lags));

        Floats oneChain = memory, interleaved = memory;
        const auto run = [&](Floats& m, auto routine) {
            return routine(m.data(), count, m.data() + partsB, wrapLength, maxLag, circular, normaliser,
                           m.data() + outputAt);
        };
        const std::int32_t expected = run(oneChain, cross_correlate_one_chain);
        const std::int32_t actual = run(interleaved, CrossCorrelate);
        ASSERT_EQ(expected, actual) << "call " << call;
        ASSERT_EQ(bit_patterns(oneChain), bit_patterns(interleaved))
            << "call " << call << ": count " << count << " maxLag " << maxLag << " circular " << circular
            << " wrapLength " << wrapLength << " normaliser " << hex(normaliser) << " output at " << outputAt
            << "\n  memory" << describe(memory);
    }
}

// --- Filter_Lib -----------------------------------------------------------------

TEST(InterleavedChains, FilterMatchesOnePositionAtATime) {
    Maker make(test_seed(20261225), false);
    for (int call = 0; call < kCalls; ++call) {
        const int count = make.chance(3) ? make.pick(-2, 0) : make.length(90);
        const int kernelLength = make.chance(3) ? 0 : make.pick(1, 31);
        Floats source = make.series(count);
        Floats kernel = make.series(kernelLength, 1.0f);
        if (make.chance(30)) std::fill(kernel.begin(), kernel.end(), 1.0f);
        Bytes mask = make.mask(count);
        Floats destination = guarded(make.series(count));
        // One call in ten smooths in place.
        const bool inPlace = count > 0 && make.chance(10);

        Floats sourceA = source, sourceB = source, destinationA = destination, destinationB = destination;
        const auto run = [&](Floats& s, Floats& d, auto routine) {
            return routine(s.data(), count, kernel.data(), kernelLength, inPlace ? s.data() : d.data(), mask.data());
        };
        ASSERT_EQ(run(sourceA, destinationA, filter_one_chain), run(sourceB, destinationB, Filter_Lib));
        ASSERT_EQ(bit_patterns(sourceA), bit_patterns(sourceB)) << "call " << call;
        ASSERT_EQ(bit_patterns(destinationA), bit_patterns(destinationB))
            << "call " << call << ": count " << count << " in place " << inPlace << "\n  source" << describe(source)
            << "\n  kernel" << describe(kernel);
    }
}

// --- CalcVelocity_Lib -------------------------------------------------------------

TEST(InterleavedChains, VelocityMatchesOneWindowAtATime) {
    Maker make(test_seed(20261226), true);
    for (int call = 0; call < kCalls; ++call) {
        const int count = make.chance(3) ? make.pick(-2, 1) : make.length(120);
        std::int32_t window = make.pick(-25, 25);
        if (make.chance(3)) window = make.chance(50) ? INT32_MIN : INT32_MAX;
        if (make.chance(10)) window = std::max(1, count / 2 - make.pick(0, 2));
        const Floats position = make.series(count);
        Floats timeStamps(position.size());
        for (std::size_t i = 0; i < timeStamps.size(); ++i)
            timeStamps[i] = make.chance(3) ? (i > 0 ? timeStamps[i - 1] : 0.0f) : 0.002f * static_cast<float>(i);
        const Bytes mask = make.mask(count);
        const Floats velocity = guarded(make.series(count, 100.0f));

        Floats oneChain = velocity, interleaved = velocity;
        ASSERT_TRUE(calc_velocity_one_chain(oneChain.data(), position.data(), timeStamps.data(), count, mask.data(),
                                            window));
        CalcVelocity_Lib(interleaved.data(), position.data(), timeStamps.data(), count, mask.data(), window);
        ASSERT_EQ(bit_patterns(oneChain), bit_patterns(interleaved))
            << "call " << call << ": count " << count << " window " << window << "\n  velocity"
            << describe(velocity);
    }
}

// --- TranslateEye_Lib -------------------------------------------------------------

TEST(InterleavedChains, TranslateMatchesOneSampleAtATime) {
    Maker make(test_seed(20261227), true);
    for (int call = 0; call < kCalls; ++call) {
        const int count = make.chance(5) ? make.pick(-2, 0) : make.length(40);
        // The offset: its own float behind the samples, or one of them.
        std::size_t offsetAt = static_cast<std::size_t>(std::max(count, 0));
        Floats memory = guarded(make.series(count + 1));
        memory.resize(offsetAt + 1 + kGuard, kGuardValue);
        memory[offsetAt] = make.chance(20) ? make.special() : 0.75f;
        if (count > 0 && make.chance(15)) offsetAt = static_cast<std::size_t>(make.pick(0, count - 1));

        Floats oneChain = memory, interleaved = memory;
        ASSERT_EQ(translate_eye_one_chain(oneChain.data(), count, oneChain.data() + offsetAt),
                  TranslateEye_Lib(interleaved.data(), count, interleaved.data() + offsetAt));
        ASSERT_EQ(bit_patterns(oneChain), bit_patterns(interleaved))
            << "call " << call << ": count " << count << " offset at " << offsetAt << "\n  memory"
            << describe(memory);
    }
}

}  // namespace
