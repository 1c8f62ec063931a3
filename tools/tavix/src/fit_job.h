// One sine-cycle fit as the tool runs it, shared by `fit`, `fit2` and
// `demo`: the stretch (every step-th sample from first to last), estimates
// made from the data where the user gives none, the library call, and the
// outcome in words.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "load_options.h"
#include "options.h"

namespace tavix::tool {

// How a fit is run, as the fit options give it.
struct FitSettings {
    int step = 1;                           // every step-th sample
    std::optional<float> amplitude, phase;  // estimates; made from the data when absent
    bool fitOffset = true;
    float acceptance = 0.5f;
    float timeLimit = 1.0f;  // seconds
    double giveUpAfter = 60.0;  // seconds of one library call
};

// --amplitude, --phase, --fit-offset, --no-fit-offset, --accept,
// --time-limit, --give-up-after, --decimate.
extern const OptionList kFitOptions;
// InputError for a setting out of its range.
FitSettings fit_settings(const Options& o);

struct FitRequest {
    bool fullSweep = false;          // FitToSine2CosCycle rather than FitToSineCycle
    const float* samples = nullptr;  // the whole recording
    const std::uint8_t* mask = nullptr;
    int first = 0, last = 0, step = 1;
    std::optional<float> amplitude, phase;  // estimates; made from the data when absent
    bool fitOffset = true;
    float acceptance = 0.5f;
    float timeLimit = 1.0f;
    double giveUpAfter = 60.0;
};

// The request for `column` over `range` of a recording; InputError when the
// range holds fewer than two samples at the step.
FitRequest fit_request(const FitSettings& settings, const Recording& r, const std::string& column, Range range);

struct FitResult {
    int first = 0, last = 0, step = 1;  // the stretch fitted: last = first + k * step
    int count = 0, valid = 0;           // samples of the stretch, valid ones among them
    float amplitudeEstimate = 0, phaseEstimate = 0;
    float amplitude = 0, phase = 0, offset = 0, acceptance = 0;
    float mean = 0;  // the mean a rejected fit falls back to
    bool rejected = false, timedOut = false;
    // The time-out mark came back well before the limit (under half of it):
    // the search could only repeat itself and ended at once.
    bool repeated = false;
    bool noValid = false;  // no valid sample: nothing fitted, the values NaN
    bool abandoned = false;  // the call ran longer than giveUpAfter: the values NaN
    double giveUpAfter = 0;
    double seconds = 0;
    // Squared error of the written sine (the flat line when rejected) over
    // that of the least-squares sine; NaN without a valid sample.
    float lsqRatio = NAN;
    bool bestPasses = false;     // the least-squares sine passes the acceptance test
    std::vector<float> samples;  // the stretch as passed to the library
    std::vector<std::uint8_t> mask;

    // "accepted", "rejected (flat line at the mean)", "timed out, accepted",
    // "search repeats, rejected", ...
    std::string outcome() const;
    // Rejected (with or without a time-out), or nothing fitted: no amplitude,
    // phase or gain in a study's row.
    bool unfitted() const { return noValid || rejected || abandoned; }
    // "a pass would have run longer than S s", for an abandoned fit.
    std::string why_abandoned() const;
    // The fitted curve at a position of the stretch (0 at first, count - 1 at last).
    double curve(double position) const;
};

// The stretch must hold at least two samples (the caller checks this).  With
// no valid one the library is not called and the outcome says so.
FitResult run_fit(const FitRequest& request);

}  // namespace tavix::tool
