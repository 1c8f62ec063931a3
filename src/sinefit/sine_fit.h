// What the two sine-cycle fits share: the stretch and its statistics, the
// grid of one pass and its evaluation, the first amplitude range, the
// amplitude and offset zooms, the time-out test and the acceptance test.
// Where the fits differ (first phase and offset ranges, the phase zoom, the
// restart, the stop threshold, what acceptanceFraction comes back as), each
// routine's own file says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/numeric.h"
#include "sinefit/speed_ups.h"

namespace tavix::sinefit {

namespace pass {
struct CallMemo;
}

// The routines' constants, each the float nearest to the value shown.
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kEighthPi = 0.39269909f;
inline constexpr float kOneDegree = 0.017453292f;
inline constexpr float kHalfDegree = 0.008726646f;
inline constexpr float kLeastPhaseStep = 0.0087f;

// The nine arguments of a fit call, as the host passed them.
struct FitCall {
    const float* samples;
    std::int32_t startIndex;
    std::int32_t endIndex;
    float* amplitude;
    float* phase;
    float* offset;
    const std::uint8_t* mask;
    float* acceptanceFraction;
    const float* timeLimit;
};

// The samples a fit reads: startIndex..endIndex, the valid ones only.
struct Stretch {
    const float* samples;
    std::int32_t startIndex;
    std::int32_t endIndex;
    const std::uint8_t* mask;
    float cycleRate;  // radians per sample: one cycle spans the stretch
    // What the passes of one call form once and share (pass/core.h); none
    // where a pass is evaluated on its own.
    pass::CallMemo* memo = nullptr;
};

// A sample counts when its mask byte, read as signed, is at least 1.
inline bool is_valid_sample(std::uint8_t maskByte) { return signed_byte(maskByte) >= 1; }

Stretch make_stretch(const FitCall& call, pass::CallMemo* memo = nullptr);

struct Statistics {
    std::int32_t validCount = 0;
    float mean = 0.0f;        // 0.0 without a valid sample
    float sumSquares = 0.0f;  // squared deviations from the mean
};

Statistics measure(const Stretch& stretch);

// One axis of the grid: a float-stepped scan from low to high by step.
struct Range {
    float low, high, step;
};

struct Grid {
    Range amplitude, phase, offset;
    bool fitOffset;  // clear: the two-parameter search, offset held at 0
};

struct Best {
    float amplitude = 0.0f, phase = 0.0f, offset = 0.0f;
    float error = 0.0f;
};

// The evaluation of one pass: scans the grid (amplitude outermost, then
// phase, then offset), forms the squared-error sum of every grid point and
// applies the improvement rule to `best`.  Returns whether the pass improved.
using GridEvaluator = bool (*)(const Stretch& stretch, const Grid& grid, Best& best);

// The evaluation the exports use (evaluate_grid.cpp).
bool evaluate_grid(const Stretch& stretch, const Grid& grid, Best& best);

// The speed-ups of the evaluation of a pass (speed_ups.h), each of which
// can be switched off alone: the results are the same with any set of them.
// The exports use them all.
inline constexpr std::size_t kPhaseTableBudget = std::size_t{32} << 20;
struct PassOptions {
    // The scratch table of the phases' sines (every phase of a pass, or one
    // at a time): with less room, or when the memory cannot be had, the
    // sines are computed where they are needed.
    std::size_t tableBytes = kPhaseTableBudget;
#define TAVIX_PASS_SWITCH(name, file, what) bool name = true;
    TAVIX_SPEED_UPS(TAVIX_PASS_SWITCH)
#undef TAVIX_PASS_SWITCH
};

// The switches of PassOptions by name, in the order of speed_ups.h.
struct SpeedUp {
    const char* name;
    bool PassOptions::*flag;
};
inline constexpr SpeedUp kSpeedUps[] = {
#define TAVIX_PASS_SWITCH(name, file, what) {#name, &PassOptions::name},
    TAVIX_SPEED_UPS(TAVIX_PASS_SWITCH)
#undef TAVIX_PASS_SWITCH
};

bool evaluate_grid_with(const Stretch& stretch, const Grid& grid, Best& best, const PassOptions& options);

// The error model of sine() and cosine() that the bounds of a pass rely on
// where they relate the sines of one phase to those of another: for
// |x| <= kTrigModelReach each lies within kTrigErrorUnits x 2^-64 x (1 + |x|)
// of the true sine or cosine of x.  The worst error measured on this
// library's test machines against a correctly rounded sine and cosine
// (tests/trig_error_test.cpp) is below one such unit; the model allows 2^12
// times more.
inline constexpr long double kTrigErrorUnits = 0x1p12L;
inline constexpr long double kTrigModelReach = 0x1p20L;

// The improvement rule, strict and NaN-sensitive: a NaN sum, or one below
// the best, wins; of equal sums the first one scanned stays.
inline bool improves(float error, const Best& best) { return !(error >= best.error); }

// The phase of sample i: its index distance to startIndex (exact) times the
// cycle rate, plus the grid point's phase, in extended precision.
inline ext sample_angle(const Stretch& stretch, std::int64_t i, float phase) {
    return static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate) + wide(phase);
}

// One step of a squared-error sum: the residual of a sample against
// offset + amplitude x sine, squared in double precision, added to the float
// running sum, which is rounded after the addition.  The two-parameter search
// passes an offset of 0, which leaves the sample as it is.
inline float add_squared_residual(float error, float sample, float amplitude, ext sine, float offset) {
    const ext residual = (wide(sample) - wide(offset)) - wide(amplitude) * sine;
    return to_float(wide(error) + square_in_double(residual));
}

// Whether the caller's offset estimate asks for the three-parameter search:
// unless it is at least -999 (so NaN asks for the two-parameter search too).
bool searches_offset(float offsetEstimate);

// The two-parameter search writes 0.0 to the caller's offset at once.
void hold_offset_at_zero(float* offset);

// The zoom factor after a pass: half of what it was.
inline float halved(float shrink) { return to_float(wide(0.5f) * wide(shrink)); }

// The first amplitude range, 0.05 to 1.25 x the estimate; a span below 0.01
// becomes 0.05 to 0.06 after the notice `noticeText`.
Range first_amplitude_range(float estimate, const char* noticeText);

// A phase step below 0.0087 becomes half a degree.
float floored_phase_step(float step);

// The zoom around a best value, shared by both fits: the new bounds are the
// best value times (1 - s) and (1 + s).
void zoom_amplitude(Range& amplitude, float bestAmplitude, float shrink);
void zoom_offset(Range& offset, float bestOffset, float shrink, float amplitudeHigh);

// Where the grid points of a search may lie, over all its passes: every
// amplitude scanned is at least `leastAmplitude`, and the amplitudes,
// offsets and phases are at most the largest magnitudes shown.  A NaN or
// infinite bound says nothing.
struct GridReach {
    ext leastAmplitude, largestAmplitude, largestOffset, largestPhase;
};

// The reach of a search's first grid: amplitudes scanned upward from the
// low bound, offsets and phases between their bounds (0 alone for the offset
// of the two-parameter search).
GridReach reach_of(const Grid& grid);

// `reach` widened to cover also the amplitudes and offsets of a pass after a
// zoom by `shrink` around any best point within it: the bounds are the best
// value times (1 - s) and (1 + s), floored, widened or reset as the zooms do.
// The phase is left to the fit's own zoom.
void widen_by_zooms(GridReach& reach, bool fitOffset, float shrink);

// Whether every grid point within `reach` surely has a squared-error sum
// above sumSquares x fraction, and so does `initialBest`: then the fit is
// rejected whatever its passes find (surely_rejected.cpp).
bool surely_rejected(const Stretch& stretch, const Statistics& statistics, const GridReach& reach, float fraction,
                     float initialBest);

// Whether every grid point within `reach` surely has a squared-error sum
// above sumSquares x fraction, and so does `initialBest`, by the least
// squares residual of the samples over the model's span
// (least_squares_rejected.cpp).
bool least_squares_rejected(const Stretch& stretch, const Statistics& statistics, const GridReach& reach,
                            bool fitOffset, float fraction, float initialBest);

// Whether the elapsed time since `startTime` exceeds the limit, read now.
// Reads the clock once.
bool time_limit_passed(float startTime, const float* timeLimit);

// Writes the fitted values, or the flat line at the mean when the fit is
// rejected; writes nothing when acceptanceFraction is not above 0.
void write_fit(const FitCall& call, const Best& best, const Statistics& statistics);

// Whether a fit may leave its passes unevaluated where they cannot change
// what the call writes.  The exports do; the tests that compare evaluations
// pass by pass do not.
enum class SettledPasses { Evaluate, Skip };

// The two fits, with the evaluation of a pass passed in (the exports use the
// library's own; the tests compare evaluations).
void fit_sine_cycle(const FitCall& call, GridEvaluator evaluate);
void fit_sine_2cos_cycle(const FitCall& call, GridEvaluator evaluate,
                         SettledPasses settled = SettledPasses::Evaluate);

}  // namespace tavix::sinefit
