#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Tavix_Lib.h"
#include "frame/float_scan.h"
#include "frame/fp_control.h"
#include "sinefit/sine_fit.h"
#include "support/float_bits.h"
#include "support/plain_evaluation.h"
#include "support/platform_double.h"

using namespace tavix;
using namespace tavix::sinefit;
using namespace tavix::testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Routine { SineCycle, Sine2CosCycle };

const char* routine_name(Routine routine) {
    return routine == Routine::SineCycle ? "FitToSineCycle" : "FitToSine2CosCycle";
}

// A stretch of one cycle: samples[0..n], offset + amplitude x sin(phase + 2 pi i / n).
struct Recording {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
};

Recording sinusoid(int n, float amplitude, float phase, float offset) {
    Recording r;
    for (int i = 0; i <= n; ++i) {
        r.samples.push_back(static_cast<float>(offset + amplitude * std::sin(phase + i * 2.0 * M_PI / n)));
        r.mask.push_back(1);
    }
    return r;
}

struct Estimates {
    float amplitude = 1.0f, phase = 0.0f, offset = 0.0f, acceptance = 0.5f, timeLimit = 10.0f;
};

struct FitResult {
    float amplitude, phase, offset, acceptance;
    int clockReadings;
    std::vector<Notice> notices;
    std::vector<Grid> grids;  // the grid of every pass, in order

    int passes() const { return static_cast<int>(grids.size()); }
};

// The plain evaluation, recording each pass's grid.
std::vector<Grid>* recordedGrids = nullptr;
bool recording_evaluator(const Stretch& stretch, const Grid& grid, Best& best) {
    recordedGrids->push_back(grid);
    return evaluate_grid_plain(stretch, grid, best);
}

FitResult fit(Routine routine, const Recording& recording, Estimates e, int start = 0, int end = -1) {
    if (end < 0) end = static_cast<int>(recording.samples.size()) - 1;
    FitResult result{};
    recordedGrids = &result.grids;
    const FitCall call{recording.samples.data(), start, end,    &e.amplitude, &e.phase,
                       &e.offset,                recording.mask.data(), &e.acceptance, &e.timeLimit};
    const int readingsBefore = clock_readings();
    {
        ModelFpScope fp;  // as the exports open it
        if (routine == Routine::SineCycle)
            fit_sine_cycle(call, recording_evaluator);
        else
            fit_sine_2cos_cycle(call, recording_evaluator);
    }
    recordedGrids = nullptr;
    result.amplitude = e.amplitude;
    result.phase = e.phase;
    result.offset = e.offset;
    result.acceptance = e.acceptance;
    result.clockReadings = clock_readings() - readingsBefore;
    result.notices = recorded_notices();
    return result;
}

std::int64_t count_scan(const Range& range) { return scan_length(range.low, range.high, range.step); }

class SineFitTest : public ::testing::Test {
protected:
    // The clock advances 1 ms per reading, so that no search can run for
    // ever; the default limit of 10 s is not reached in under 10,000 passes.
    void SetUp() override {
        reset_platform_double();
        script_clock(1000.0, 0.001);
    }
};

// --- recovering a clean sinusoid ---------------------------------------------------

struct RecoveryCase {
    const char* name;
    Routine routine;
    bool fitOffset;
    friend void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }
};

class SineFitRecoveryTest : public SineFitTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(SineFitRecoveryTest, RecoversAmplitudePhaseAndOffsetToTheFinalGrid) {
    const RecoveryCase& c = GetParam();
    const float offset = c.fitOffset ? 0.5f : 0.0f;
    const Recording recording = sinusoid(24, 2.0f, 0.7f, offset);
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = 0.5f;
    e.offset = c.fitOffset ? 0.0f : -1000.0f;
    const FitResult r = fit(c.routine, recording, e);
    EXPECT_NEAR(r.amplitude, 2.0f, 0.01f);
    EXPECT_NEAR(r.phase, 0.7f, 0.0087f);
    EXPECT_NEAR(r.offset, offset, 0.01f);
    EXPECT_TRUE(r.notices.empty());
    // Without a time-out: FitToSineCycle's five passes ending its stage,
    // FitToSine2CosCycle's four; one reading at entry, one per pass, one at
    // the end.
    const int passes = c.routine == Routine::SineCycle ? 5 : 4;
    EXPECT_EQ(r.passes(), passes);
    EXPECT_EQ(r.clockReadings, passes + 2);
    EXPECT_EQ(r.acceptance, c.routine == Routine::SineCycle ? 0.0f : 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    SineFit, SineFitRecoveryTest,
    ::testing::Values(RecoveryCase{"SineCycleThreeParameters", Routine::SineCycle, true},
                      RecoveryCase{"SineCycleTwoParameters", Routine::SineCycle, false},
                      RecoveryCase{"Sine2CosCycleThreeParameters", Routine::Sine2CosCycle, true},
                      RecoveryCase{"Sine2CosCycleTwoParameters", Routine::Sine2CosCycle, false}),
    [](const auto& row) { return std::string(row.param.name); });


// --- the pass schedule -------------------------------------------------------------

TEST_F(SineFitTest, SineCycleRestartsAfterThirdPassWhenFirstTwoDoNotBothImprove) {
    // A phase estimate above pi + pi/8 clamps the first phase range below its
    // low bound: passes 1 to 3 scan no phase, and the restart after the third
    // opens wide ranges around the initial best point (0, 0, 0).  Its first
    // pass improves, its zoomed second does not, so a second restart opens
    // wide ranges around the new best point.  That stage cannot improve, and
    // the third restart comes back to the state of the second: the call ends
    // there, as a run to its limit would, and without waiting for the limit.
    const Recording recording = sinusoid(24, 2.0f, 0.7f, 0.0f);
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = 4.0f;
    e.offset = -1000.0f;
    e.timeLimit = 0.0195f;  // 20 passes at 1 ms a reading
    const FitResult r = fit(Routine::SineCycle, recording, e);
    ASSERT_EQ(r.passes(), 9);
    EXPECT_EQ(r.clockReadings, r.passes() + 1);  // no reading at the end: the outcome is known
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(count_scan(r.grids[pass].phase), 0) << pass;
    const Grid& firstRestart = r.grids[3];
    EXPECT_EQ(firstRestart.amplitude.low, 0.0f);
    EXPECT_FLOAT_BITS(to_float(wide(4.0f) * wide(1.8f)), firstRestart.amplitude.high);  // the caller's estimate
    EXPECT_EQ(firstRestart.phase.low, -kHalfPi);
    EXPECT_EQ(firstRestart.phase.high, kHalfPi);
    const Grid& secondRestart = r.grids[6];
    EXPECT_FLOAT_BITS(to_float(wide(4.0f) * wide(r.amplitude)), secondRestart.amplitude.high);
    EXPECT_FLOAT_BITS(to_float(wide(r.phase) - wide(kHalfPi)), secondRestart.phase.low);
    EXPECT_FLOAT_BITS(to_float(wide(r.phase) + wide(kHalfPi)), secondRestart.phase.high);
    EXPECT_EQ(r.acceptance, -1.0f);

    // The same call stopped by its limit after the eighth pass, before the
    // repeat shows, gives the same outputs.
    e.timeLimit = 0.0075f;
    const FitResult limited = fit(Routine::SineCycle, recording, e);
    ASSERT_EQ(limited.passes(), 8);
    EXPECT_FLOAT_BITS(limited.amplitude, r.amplitude);
    EXPECT_FLOAT_BITS(limited.phase, r.phase);
    EXPECT_FLOAT_BITS(limited.offset, r.offset);
    EXPECT_FLOAT_BITS(limited.acceptance, r.acceptance);
}

struct TimeCase {
    const char* name;
    Routine routine;
    double clockStart, secondsPerReading;
    float timeLimit;
    int passes;
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
};

class SineFitTimeTest : public SineFitTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(SineFitTimeTest, StopsAfterThePassAtWhoseEndTheLimitHasPassed) {
    const TimeCase& c = GetParam();
    script_clock(c.clockStart, c.secondsPerReading);
    Estimates e;
    e.amplitude = 1.8f;
    e.offset = -1000.0f;
    e.timeLimit = c.timeLimit;
    const FitResult r = fit(c.routine, sinusoid(16, 2.0f, 0.7f, 0.0f), e);
    EXPECT_EQ(r.passes(), c.passes);
    EXPECT_EQ(r.clockReadings, c.passes + 2);
    EXPECT_EQ(r.acceptance, -1.0f);  // the reading at the end is past the limit too
    EXPECT_NE(r.amplitude, 1.8f);    // the best grid point so far is written
}

INSTANTIATE_TEST_SUITE_P(
    SineFit, SineFitTimeTest,
    ::testing::Values(
        TimeCase{"SineCycleLimitRunOutAtFirstPass", Routine::SineCycle, 1000.0, 1.0, 0.5f, 1},
        TimeCase{"Sine2CosCycleLimitRunOutAtFirstPass", Routine::Sine2CosCycle, 1000.0, 1.0, 0.5f, 1},
        TimeCase{"SineCycleZeroLimit", Routine::SineCycle, 1000.0, 0.001, 0.0f, 1},
        TimeCase{"EqualityDoesNotStop", Routine::SineCycle, 1000.0, 0.5, 0.5f, 2},
        // 0.4 s per pass against 0.5 s: the second pass ends past the limit ...
        TimeCase{"StartReadingKeptToItsFraction", Routine::SineCycle, 1000.3, 0.4, 0.5f, 2},
        // ... but a start of 10,000,000.3 s is kept to the whole second, so the
        // first pass already seems to take 0.7 s.
        TimeCase{"StartReadingAtTenMillionSecondsLosesItsFraction", Routine::SineCycle, 10000000.3, 0.4, 0.5f, 1},
        // Near 100,000 s the start is kept to 1/128 s: 100000.3 becomes
        // 100000.296875, and a 0.2 s pass seems to take 0.203125 s.
        TimeCase{"StartReadingAtOneHundredThousandSecondsKeeps1Over128", Routine::Sine2CosCycle, 100000.3, 0.2,
                 0.2030f, 1},
        TimeCase{"SameLimitJustAboveTheRoundedElapsedTime", Routine::Sine2CosCycle, 100000.3, 0.2, 0.2032f, 2}),
    [](const auto& row) { return std::string(row.param.name); });

// --- the first amplitude range and its notice ----------------------------------------

class SineFitNoticeTest : public SineFitTest, public ::testing::WithParamInterface<Routine> {};

TEST_P(SineFitNoticeTest, NarrowAmplitudeRangeShowsNoticeOnceAndScansFromFivePercentToSix) {
    const Routine routine = GetParam();
    Estimates e;
    e.amplitude = 0.0f;
    e.offset = -1000.0f;
    const FitResult r = fit(routine, sinusoid(16, 0.055f, 0.7f, 0.0f), e);
    const std::string text = std::string(routine_name(routine)) + ": range is too small";
    ASSERT_EQ(r.notices, (std::vector<Notice>{{text, "Notice"}}));
    ASSERT_FALSE(r.grids.empty());
    const Range& first = r.grids[0].amplitude;
    EXPECT_EQ(first.low, 0.05f);
    EXPECT_FLOAT_BITS(to_float(wide(0.05f) + wide(0.01f)), first.high);
    EXPECT_NEAR(first.step, 0.001f, 1e-7f);
    EXPECT_EQ(count_scan(first), 10);  // the rounded counter passes 0.06 before an eleventh value
}

TEST_F(SineFitTest, Sine2CosCycleOffsetRangeFollowsCorrectedAmplitudeRange) {
    Estimates e;
    e.amplitude = 0.04f;
    const FitResult r = fit(Routine::Sine2CosCycle, sinusoid(8, 0.055f, 0.7f, 0.0f), e);
    ASSERT_EQ(r.notices.size(), 1u);
    const Range& offset = r.grids[0].offset;
    EXPECT_NEAR(offset.low, -0.015f, 1e-7f);
    EXPECT_NEAR(offset.high, 0.015f, 1e-7f);
    EXPECT_NEAR(offset.step, 0.000125f, 1e-9f);
}

INSTANTIATE_TEST_SUITE_P(SineFit, SineFitNoticeTest, ::testing::Values(Routine::SineCycle, Routine::Sine2CosCycle),
                         [](const auto& row) { return std::string(routine_name(row.param)); });

// --- the stretch: validity and phase -------------------------------------------------

TEST_F(SineFitTest, NoValidSampleSineCycleWritesZerosAndReturnsAtOnce) {
    Recording recording = sinusoid(12, 2.0f, 0.7f, 0.5f);
    for (std::size_t i = 0; i < recording.mask.size(); ++i) recording.mask[i] = i % 2 ? 0x80 : (i % 3 ? 0xFF : 0);
    Estimates e;
    e.amplitude = 1.5f;
    e.phase = 0.3f;
    e.offset = 7.0f;
    const FitResult r = fit(Routine::SineCycle, recording, e);
    EXPECT_EQ(r.amplitude, 0.0f);
    EXPECT_EQ(r.phase, 0.0f);
    EXPECT_EQ(r.offset, 0.0f);
    EXPECT_EQ(r.acceptance, 0.5f);
    EXPECT_EQ(r.passes(), 0);
    EXPECT_EQ(r.clockReadings, 1);
    EXPECT_TRUE(r.notices.empty());
}

TEST_F(SineFitTest, NoValidSampleSine2CosCycleRunsAndAcceptsFirstGridPoint) {
    Recording recording = sinusoid(12, 2.0f, 0.7f, 0.5f);
    std::fill(recording.mask.begin(), recording.mask.end(), 0x80);
    for (const bool fitOffset : {true, false}) {
        Estimates e;
        e.amplitude = 1.5f;
        e.phase = 0.3f;
        e.offset = fitOffset ? 7.0f : -1000.0f;
        const FitResult r = fit(Routine::Sine2CosCycle, recording, e);
        EXPECT_EQ(r.passes(), 4);
        EXPECT_EQ(r.amplitude, 0.05f);
        EXPECT_FLOAT_BITS(to_float(wide(-kPi) + wide(0.3f)), r.phase);
        const float amplitudeHigh = to_float(wide(1.25f) * wide(1.5f));
        EXPECT_FLOAT_BITS(fitOffset ? to_float(wide(amplitudeHigh) * wide(-1.0f) / wide(4.0f)) : 0.0f, r.offset);
        EXPECT_EQ(r.acceptance, 0.5f);
    }
}

struct MaskCase {
    const char* name;
    std::uint8_t maskByte;
    float value;
    bool valid;
    friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
};

class SineFitMaskTest : public SineFitTest, public ::testing::WithParamInterface<std::tuple<Routine, MaskCase>> {};

TEST_P(SineFitMaskTest, OnlyBytesOneTo127MarkValidSamples) {
    const auto& [routine, c] = GetParam();
    Recording recording = sinusoid(16, 2.0f, 0.7f, 0.0f);
    Estimates e;
    e.amplitude = 1.8f;
    e.offset = -1000.0f;
    recording.samples[5] = 50.0f;
    recording.mask[5] = 0;
    const FitResult withoutSample = fit(routine, recording, e);
    recording.mask[5] = 1;
    const FitResult withOutlier = fit(routine, recording, e);
    recording.samples[5] = c.value;
    recording.mask[5] = c.maskByte;
    const FitResult r = fit(routine, recording, e);
    const FitResult& expected = c.valid ? withOutlier : withoutSample;
    EXPECT_FLOAT_BITS(expected.amplitude, r.amplitude);
    EXPECT_FLOAT_BITS(expected.phase, r.phase);
    EXPECT_FLOAT_BITS(expected.offset, r.offset);
    EXPECT_NE(bits(withOutlier.amplitude), bits(withoutSample.amplitude));
}

INSTANTIATE_TEST_SUITE_P(
    SineFit, SineFitMaskTest,
    ::testing::Combine(::testing::Values(Routine::SineCycle, Routine::Sine2CosCycle),
                       ::testing::Values(MaskCase{"Byte1", 0x01, 50.0f, true}, MaskCase{"Byte127", 0x7F, 50.0f, true},
                                         MaskCase{"Byte0", 0x00, 50.0f, false},
                                         MaskCase{"Byte128", 0x80, 50.0f, false},
                                         MaskCase{"Byte255", 0xFF, 50.0f, false},
                                         MaskCase{"InvalidNaN", 0x00, kNaN, false},
                                         MaskCase{"InvalidInfinity", 0xC0, kInf, false})),
    [](const auto& row) {
        return std::string(routine_name(std::get<0>(row.param))) + std::get<1>(row.param).name;
    });

class SineFitRoutineTest : public SineFitTest, public ::testing::WithParamInterface<Routine> {};

TEST_P(SineFitRoutineTest, InvalidSamplesDoNotShiftThePhaseOfLaterSamples) {
    Recording recording = sinusoid(24, 2.0f, 0.7f, 0.0f);
    for (int i = 3; i <= 8; ++i) {
        recording.samples[i] = kNaN;
        recording.mask[i] = 0;
    }
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = 0.5f;
    e.offset = -1000.0f;
    const FitResult r = fit(GetParam(), recording, e);
    EXPECT_NEAR(r.amplitude, 2.0f, 0.01f);
    EXPECT_NEAR(r.phase, 0.7f, 0.0087f);
}

TEST_P(SineFitRoutineTest, SingleSampleStretchMakesEverySumNaNAndReturnsLastGridPoint) {
    // startIndex = endIndex: the cycle rate is +inf, every sum NaN, and every
    // grid point in turn becomes the best.
    const Recording recording{{0.0f, 1.0f, 0.0f}, {1, 1, 1}};
    Estimates e;
    e.amplitude = 1.0f;
    e.phase = 0.2f;
    const FitResult r = fit(GetParam(), recording, e, 1, 1);
    ASSERT_FALSE(r.grids.empty());
    const Grid& last = r.grids.back();
    float amplitude = 0, phase = 0, offset = 0;
    float_stepped_scan(last.amplitude.low, last.amplitude.high, last.amplitude.step, [&](float v) { amplitude = v; });
    float_stepped_scan(last.phase.low, last.phase.high, last.phase.step, [&](float v) { phase = v; });
    float_stepped_scan(last.offset.low, last.offset.high, last.offset.step, [&](float v) { offset = v; });
    EXPECT_FLOAT_BITS(amplitude, r.amplitude);
    EXPECT_FLOAT_BITS(phase, r.phase);
    EXPECT_FLOAT_BITS(offset, r.offset);
}

TEST_P(SineFitRoutineTest, NegativeBestPhaseLeavesLaterPhaseScansEmpty) {
    script_clock(1000.0, 0.01);  // FitToSineCycle then repeats its restart stage until the limit
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = GetParam() == Routine::SineCycle ? -1.0f : 0.0f;
    e.offset = -1000.0f;
    e.timeLimit = 0.5f;
    const FitResult r = fit(GetParam(), sinusoid(16, 2.0f, -1.0f, 0.0f), e);
    ASSERT_GE(r.passes(), 3);
    EXPECT_GT(count_scan(r.grids[0].phase), 0);
    EXPECT_EQ(count_scan(r.grids[1].phase), 0);
    EXPECT_EQ(count_scan(r.grids[2].phase), 0);
    EXPECT_NEAR(r.phase, -1.0f, GetParam() == Routine::SineCycle ? 0.05f : 0.07f);  // first-pass resolution
    if (GetParam() == Routine::Sine2CosCycle) {
        EXPECT_EQ(r.passes(), 4);
        EXPECT_EQ(count_scan(r.grids[3].phase), 0);
    } else {
        EXPECT_EQ(r.acceptance, -1.0f);  // only the limit ends the repeated stage
    }
}

INSTANTIATE_TEST_SUITE_P(SineFit, SineFitRoutineTest, ::testing::Values(Routine::SineCycle, Routine::Sine2CosCycle),
                         [](const auto& row) { return std::string(routine_name(row.param)); });

TEST_F(SineFitTest, Sine2CosCycleZeroBestPhaseLeavesSinglePhaseZero) {
    // A phase estimate of pi puts the first phase value at exactly 0.
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = kPi;
    e.offset = -1000.0f;
    const FitResult r = fit(Routine::Sine2CosCycle, sinusoid(16, 2.0f, 0.0f, 0.0f), e);
    ASSERT_EQ(r.grids[0].phase.low, 0.0f);
    EXPECT_EQ(r.phase, 0.0f);
    for (int pass = 1; pass < r.passes(); ++pass) {
        EXPECT_EQ(r.grids[pass].phase.low, 0.0f);
        EXPECT_EQ(count_scan(r.grids[pass].phase), 1);
    }
}

// --- the finish ---------------------------------------------------------------------

struct AcceptanceCase {
    const char* name;
    Routine routine;
    bool fitOffset;
    float acceptance;
    enum { Accepted, Rejected, NotWritten } outcome;
    float acceptanceAfter;
    friend void PrintTo(const AcceptanceCase& c, std::ostream* os) { *os << c.name; }
};

class SineFitAcceptanceTest : public SineFitTest, public ::testing::WithParamInterface<AcceptanceCase> {};

TEST_P(SineFitAcceptanceTest, WritesFitFlatLineOrNothing) {
    const AcceptanceCase& c = GetParam();
    // A sine with a bump: the best fit leaves about 6 % of the spread.
    Recording recording = sinusoid(16, 2.0f, 0.7f, 0.5f);
    recording.samples[4] += 1.0f;
    Estimates e;
    e.amplitude = 1.8f;
    e.phase = 0.5f;
    e.offset = c.fitOffset ? 0.0f : -1000.0f;
    e.acceptance = c.acceptance;
    const FitResult r = fit(c.routine, recording, e);
    float mean = 0;
    for (float x : recording.samples) mean += x;
    mean /= recording.samples.size();
    switch (c.outcome) {
        case AcceptanceCase::Accepted:
            EXPECT_NEAR(r.amplitude, 2.0f, 0.2f);
            EXPECT_EQ(r.offset == 0.0f, !c.fitOffset);
            break;
        case AcceptanceCase::Rejected:
            EXPECT_EQ(r.amplitude, 0.0f);
            EXPECT_EQ(r.phase, 0.0f);
            EXPECT_NEAR(r.offset, mean, 1e-5f);  // the flat line, also in the two-parameter search
            break;
        case AcceptanceCase::NotWritten:
            EXPECT_EQ(r.amplitude, 1.8f);
            EXPECT_EQ(r.phase, 0.5f);
            EXPECT_EQ(r.offset, 0.0f);
            break;
    }
    EXPECT_FLOAT_BITS(c.acceptanceAfter, r.acceptance);
}

INSTANTIATE_TEST_SUITE_P(
    SineFit, SineFitAcceptanceTest,
    ::testing::Values(
        AcceptanceCase{"SineCycleAccepted", Routine::SineCycle, true, 0.5f, AcceptanceCase::Accepted, 0.0f},
        AcceptanceCase{"SineCycleTwoAlwaysAccepts", Routine::SineCycle, false, 2.0f, AcceptanceCase::Accepted, 0.0f},
        AcceptanceCase{"SineCycleRejectedTwoParameters", Routine::SineCycle, false, 0.001f,
                       AcceptanceCase::Rejected, 0.0f},
        AcceptanceCase{"SineCycleZeroWritesNothing", Routine::SineCycle, true, 0.0f, AcceptanceCase::NotWritten,
                       0.0f},
        AcceptanceCase{"SineCycleNegativeWritesNothing", Routine::SineCycle, true, -0.5f,
                       AcceptanceCase::NotWritten, 0.0f},
        AcceptanceCase{"Sine2CosCycleAcceptedKeepsFraction", Routine::Sine2CosCycle, false, 0.5f,
                       AcceptanceCase::Accepted, 0.5f},
        AcceptanceCase{"Sine2CosCycleRejectedThreeParameters", Routine::Sine2CosCycle, true, 0.001f,
                       AcceptanceCase::Rejected, 0.001f},
        AcceptanceCase{"Sine2CosCycleNegativeWritesNothing", Routine::Sine2CosCycle, true, -0.5f,
                       AcceptanceCase::NotWritten, -0.5f}),
    [](const auto& row) { return std::string(row.param.name); });

// --- inputs that must not hang --------------------------------------------------------

TEST_F(SineFitTest, SineCycleEndsWhenItsStageCanOnlyRepeat) {
    // Every valid sample 1.0: the spread is 0, no grid point beats it, and a
    // restart follows every third pass; the second restart repeats the first.
    // The call ends there: a finite limit is marked as passed, as it would
    // be at the end of some later pass, a NaN or infinite one is not.
    const Recording flat{std::vector<float>(13, 1.0f), std::vector<std::uint8_t>(13, 1)};
    script_clock(1000.0, 0.1);
    for (const float limit : {1.0f, 1e30f, kInf, kNaN}) {
        Estimates e;
        e.amplitude = 1.0f;
        e.timeLimit = limit;
        const FitResult r = fit(Routine::SineCycle, flat, e);
        EXPECT_EQ(r.passes(), 6) << limit;  // two stages of three; 0.6 s, short of the 1 s limit
        EXPECT_EQ(r.amplitude, 0.0f) << limit;
        EXPECT_EQ(r.phase, 0.0f) << limit;
        EXPECT_EQ(r.offset, 0.0f) << limit;
        EXPECT_EQ(r.acceptance, std::isfinite(limit) ? -1.0f : 0.0f) << limit;
    }
}

struct HostileCase {
    const char* name;
    Estimates estimates;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class SineFitHostileEstimateTest : public SineFitTest,
                                   public ::testing::WithParamInterface<std::tuple<Routine, HostileCase>> {};

TEST_P(SineFitHostileEstimateTest, ReturnsForEveryEstimate) {
    const auto& [routine, c] = GetParam();
    script_clock(1000.0, 0.05);
    Recording recording = sinusoid(8, 2.0f, 0.7f, 0.5f);
    const FitResult r = fit(routine, recording, c.estimates);
    EXPECT_LE(r.passes(), 25);
    if (routine == Routine::SineCycle) {
        EXPECT_TRUE(r.acceptance == 0.0f || r.acceptance == -1.0f);
    }
}

Estimates with(float amplitude, float phase, float offset, float timeLimit = 1.0f) {
    Estimates e;
    e.amplitude = amplitude;
    e.phase = phase;
    e.offset = offset;
    e.timeLimit = timeLimit;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    SineFit, SineFitHostileEstimateTest,
    ::testing::Combine(::testing::Values(Routine::SineCycle, Routine::Sine2CosCycle),
                       ::testing::Values(HostileCase{"AmplitudeNaN", with(kNaN, 0.5f, 0.0f)},
                                         HostileCase{"AmplitudeInfinite", with(kInf, 0.5f, 0.0f)},
                                         HostileCase{"AmplitudeMinusInfinite", with(-kInf, 0.5f, 0.0f)},
                                         HostileCase{"AmplitudeHuge", with(3e38f, 0.5f, 0.0f)},
                                         HostileCase{"PhaseNaN", with(1.0f, kNaN, 0.0f)},
                                         HostileCase{"PhaseInfinite", with(1.0f, kInf, 0.0f)},
                                         HostileCase{"PhaseHuge", with(1.0f, 1e30f, 0.0f)},
                                         HostileCase{"PhaseMinusHuge", with(1.0f, -1e30f, -1000.0f)},
                                         HostileCase{"OffsetNaN", with(1.0f, 0.5f, kNaN)},
                                         HostileCase{"LimitMinusInfinite", with(1.0f, 0.5f, 0.0f, -kInf)},
                                         HostileCase{"LimitNaN", with(0.0f, 0.5f, 0.0f, kNaN)})),
    [](const auto& row) {
        return std::string(routine_name(std::get<0>(row.param))) + std::get<1>(row.param).name;
    });

TEST_F(SineFitTest, ZeroStepsFromZeroSpreadAndZeroAmplitudeEnd) {
    // Every valid sample 0.0: the first offset range of FitToSineCycle has
    // zero width and step, and the restart's amplitude and offset steps are 0
    // with a caller's amplitude of 0.
    script_clock(1000.0, 0.05);
    const Recording zeros{std::vector<float>(9, 0.0f), std::vector<std::uint8_t>(9, 1)};
    Estimates e;
    e.amplitude = 0.0f;
    e.timeLimit = 1.0f;
    const FitResult r = fit(Routine::SineCycle, zeros, e);
    EXPECT_EQ(r.grids[0].offset.step, 0.0f);
    EXPECT_EQ(r.acceptance, -1.0f);
}

}  // namespace
