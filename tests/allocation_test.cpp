// The library's allocations, watched through the allocator itself: this
// program is linked with the C allocator and operator new wrapped
// (-Wl,--wrap), so every allocation the routines make passes through the
// functions below, which count it and can refuse it.
//
// The library allocates in two places.  The velocity temporary: obtained
// once per averaging call, count + 1 floats, released before the routine
// returns; when it cannot be obtained, velocity keeps exactly the caller's
// values (not even the difference quotients are written) and the call
// returns normally.  The fits' scratch: the table of each phase's sines, one
// block per pass, released with the pass, and the tables of the bounds, the
// followed sums and the start angles' sines, one block each per call,
// released with the call; when they cannot be obtained, the fit gives the
// same results without them.  No other routine, and no call that averages
// nothing, allocates at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Tavix_Lib.h"
#include "support/float_bits.h"
#include "support/platform_double.h"

using namespace tavix::testing;

namespace {

struct Watch {
    bool on = false;
    bool refuse = false;  // allocations fail while set
    int allocations = 0;  // attempts, refused ones included
    int frees = 0;
    std::size_t lastBytes = 0;
    void* lastBlock = nullptr;
    void* lastFreed = nullptr;
};
Watch watch;

void* counted(void* block, std::size_t bytes) {
    ++watch.allocations;
    watch.lastBytes = bytes;
    watch.lastBlock = block;
    return block;
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);

void* __wrap_malloc(std::size_t bytes) {
    if (!watch.on) return __real_malloc(bytes);
    return counted(watch.refuse ? nullptr : __real_malloc(bytes), bytes);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (!watch.on) return __real_calloc(count, size);
    return counted(watch.refuse ? nullptr : __real_calloc(count, size), count * size);
}
void* __wrap_realloc(void* block, std::size_t bytes) {
    if (!watch.on) return __real_realloc(block, bytes);
    return counted(watch.refuse ? nullptr : __real_realloc(block, bytes), bytes);
}
void __wrap_free(void* block) {
    if (watch.on && block != nullptr) {
        ++watch.frees;
        watch.lastFreed = block;
    }
    __real_free(block);
}
// operator new(std::size_t) and operator new[](std::size_t).
void* __real__Znwm(std::size_t);
void* __real__Znam(std::size_t);
void* __wrap__Znwm(std::size_t bytes) {
    if (watch.on) ++watch.allocations;
    return __real__Znwm(bytes);
}
void* __wrap__Znam(std::size_t bytes) {
    if (watch.on) ++watch.allocations;
    return __real__Znam(bytes);
}
}

namespace {

using Floats = std::vector<float>;
using Bytes = std::vector<std::uint8_t>;

// Watches the allocator for the duration of one scope.
class Watching {
public:
    explicit Watching(bool refuse) {
        watch = Watch{};
        watch.refuse = refuse;
        watch.on = true;
    }
    ~Watching() { watch.on = false; }
};

bool same_bits(const Floats& a, const Floats& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct AveragingCase {
    const char* name;
    friend void PrintTo(const AveragingCase& c, std::ostream* os) { *os << c.name; }
    std::int32_t count;
    std::int32_t window;
    std::uint8_t maskByte;
};

class VelocityTemporaryTest : public ::testing::TestWithParam<AveragingCase> {
protected:
    // Positions i^2 at steps of 1 (quotients 2i - 1) and caller's velocity
    // entries -555.25 - i: every quotient and every average differs from
    // what the caller had.
    void SetUp() override {
        const AveragingCase& c = GetParam();
        position.resize(c.count);
        timeStamps.resize(c.count);
        for (std::int32_t i = 0; i < c.count; ++i) {
            position[i] = static_cast<float>(static_cast<double>(i) * i);
            timeStamps[i] = static_cast<float>(i);
        }
        mask.assign(c.count, c.maskByte);
        passed.resize(c.count);
        for (std::int32_t i = 0; i < c.count; ++i) passed[i] = -555.25f - static_cast<float>(i);
    }
    void call(Floats& velocity) {
        const AveragingCase& c = GetParam();
        CalcVelocity_Lib(velocity.data(), position.data(), timeStamps.data(), c.count, mask.data(), c.window);
    }
    Floats position, timeStamps, passed;
    Bytes mask;
};

TEST_P(VelocityTemporaryTest, RefusedTemporaryLeavesVelocityAsPassed) {
    Floats velocity(passed);
    {
        Watching refused(true);
        call(velocity);
        EXPECT_EQ(watch.allocations, 1);
        EXPECT_EQ(watch.lastBytes, (static_cast<std::size_t>(GetParam().count) + 1) * sizeof(float));
        EXPECT_EQ(watch.frees, 0);
    }
    EXPECT_TRUE(same_bits(velocity, passed)) << "velocity[1] = " << hex(velocity[1]);
}

TEST_P(VelocityTemporaryTest, GrantedTemporaryIsReleasedBeforeReturn) {
    Floats velocity(passed);
    {
        Watching granted(false);
        call(velocity);
        EXPECT_EQ(watch.allocations, 1);
        EXPECT_EQ(watch.lastBytes, (static_cast<std::size_t>(GetParam().count) + 1) * sizeof(float));
        EXPECT_EQ(watch.frees, 1);
        EXPECT_EQ(watch.lastFreed, watch.lastBlock);
    }
    EXPECT_FALSE(same_bits(velocity, passed));  // the granted call did its work
}

INSTANTIATE_TEST_SUITE_P(
    Velocity, VelocityTemporaryTest,
    ::testing::Values(AveragingCase{"SmallestAveragingWidth2", 5, 2, 1},
                      AveragingCase{"NegativeWindow", 9, -3, 1},
                      // Mask bytes 200 are invalid for the quotients, valid for the averages.
                      AveragingCase{"NoQuotientButAverages", 9, 2, 200},
                      AveragingCase{"LongSeries", 100000, 7, 1}),
    [](const auto& row) { return std::string(row.param.name); });

struct FitOutputs {
    float amplitude, phase, offset, acceptance;
};

// One cycle of 0.5 + 2 sin(0.7 + 2 pi i / 32), built before any watching.
struct Cycle {
    Floats samples = Floats(33);
    Bytes mask = Bytes(33, 1);
    Cycle() {
        for (int i = 0; i <= 32; ++i)
            samples[i] = static_cast<float>(0.5 + 2 * std::sin(0.7 + i * 2 * 3.141592653589793 / 32));
    }
};

FitOutputs fit_cycle(decltype(&FitToSineCycle) fit, const Cycle& cycle) {
    reset_platform_double();
    script_clock(1000.0, 0.001);
    const Floats& samples = cycle.samples;
    const Bytes& mask = cycle.mask;
    FitOutputs out{1.8f, 0.5f, 0.0f, 0.5f};
    const float limit = 10.0f;
    fit(samples.data(), 0, 32, &out.amplitude, &out.phase, &out.offset, mask.data(), &out.acceptance, &limit);
    return out;
}

class FitTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(FitTableTest, RefusedTableGivesTheSameFit) {
    const auto fit = GetParam() ? FitToSine2CosCycle : FitToSineCycle;
    const Cycle cycle;
    FitOutputs granted{}, refused{};
    {
        Watching watching(false);
        granted = fit_cycle(fit, cycle);
        EXPECT_GT(watch.allocations, 0);  // one table per pass
        EXPECT_EQ(watch.frees, watch.allocations);
    }
    {
        Watching watching(true);
        refused = fit_cycle(fit, cycle);
        EXPECT_GT(watch.allocations, 0);
        EXPECT_EQ(watch.frees, 0);
    }
    EXPECT_FLOAT_BITS(granted.amplitude, refused.amplitude);
    EXPECT_FLOAT_BITS(granted.phase, refused.phase);
    EXPECT_FLOAT_BITS(granted.offset, refused.offset);
    EXPECT_FLOAT_BITS(granted.acceptance, refused.acceptance);
    EXPECT_NEAR(granted.amplitude, 2.0f, 0.01f);  // the fit did its work
}

INSTANTIATE_TEST_SUITE_P(Allocation, FitTableTest, ::testing::Bool(), [](const auto& row) {
    return std::string(row.param ? "FitToSine2CosCycle" : "FitToSineCycle");
});

// Every other call, and a velocity call that averages nothing, allocates
// nothing: run each routine once on small arguments that raise no notice.
TEST(Allocation, NoOtherRoutineAllocates) {
    reset_platform_double();
    Floats a{1, 2, 3, 4, 5, 6, 7, 8}, b{3, 5, 7, 1, 2, 2, 9, 4};
    const Bytes valid(8, 1);
    Floats out(16, 0.0f), accumulator(16, 0.0f), tail(8, 0.0f), velocity(8, 0.0f), kernel{1, 2, 1};
    const float offsetIn = 0.5f, angle = 30.0f;

    Watching watching(false);
    EXPECT_EQ(SumByteArry(valid.data(), 8), 8);
    CorrCoefficient_Lib(a.data(), b.data(), valid.data(), 0, 7);
    CrossCorrelate(a.data(), 8, b.data(), 8, 3, 1, 1.0f, out.data());
    Filter_Lib(a.data(), 8, kernel.data(), 3, out.data(), valid.data());
    CalcVelocity_Lib(velocity.data(), a.data(), b.data(), 8, valid.data(), 4);  // 2w + 1 > 8: no averaging
    CONVOLVE(a.data(), 8, kernel.data(), 3, accumulator.data(), tail.data());
    TranslateEye_Lib(a.data(), 8, &offsetIn);
    RotateEye_Lib(a.data(), 4, &angle);
    TranslateRotateEye_Lib(a.data(), 4, &offsetIn, &offsetIn, &angle);
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_EQ(watch.frees, 0);
    EXPECT_TRUE(recorded_notices().empty());
}

}  // namespace
