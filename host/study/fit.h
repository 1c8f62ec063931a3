// One sine-cycle fit as hosts run it: the stretch (every step-th sample from
// first to last), estimates formed from the data where none are given, the
// library's call (FitToSineCycle, or FitToSine2CosCycle for the full
// sweep), its outcome in words and how far its sine lies from the
// least-squares one.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/recording/range.h"
#include "host/recording/recording.h"

namespace tavix::host {

// How a fit is run.
struct FitSettings {
    int step = 1;                           // every step-th sample
    std::optional<float> amplitude, phase;  // estimates; formed from the data when absent
    bool fitOffset = true;                  // false: the offset held at 0
    float acceptance = 0.5f;
    float timeLimit = 1.0f;     // seconds
    double giveUpAfter = 60.0;  // seconds after which the caller gives a call up (said in the outcome)
};

struct FitRequest {
    bool fullSweep = false;              // FitToSine2CosCycle rather than FitToSineCycle
    const float* samples = nullptr;      // the whole series
    const std::uint8_t* mask = nullptr;  // its validity bytes; null: every byte 1
    int first = 0, last = 0, step = 1;
    std::optional<float> amplitude, phase;  // estimates; formed from the data when absent
    bool fitOffset = true;
    float acceptance = 0.5f;
    float timeLimit = 1.0f;
    double giveUpAfter = 0;  // as FitSettings (0: the fit is not given up by time)
    // Set (to non-zero, by another thread or a signal handler) while the fit
    // runs: the library returns at once and the fit is abandoned.  Linux
    // only: the DLL cannot be stopped.
    const volatile int* cancel = nullptr;
    // Given: the notices of the call are counted here instead of shown, and
    // the calling thread has no notice sink afterwards (Linux; on Windows a
    // notice is the DLL's message box).
    std::int32_t* notices = nullptr;
};

// The request for `column` over `range` of a recording; InputError when the
// range holds fewer than two samples at the step.
FitRequest fit_request(const FitSettings& settings, const Recording& r, const std::string& column, Range range);

// How a fit ended.  "Repeats": the time-out mark came back in under half
// the limit (the search could only repeat itself and ended at once).
enum class Outcome {
    Accepted,
    Rejected,
    TimedOutAccepted,
    TimedOutRejected,
    RepeatsAccepted,
    RepeatsRejected,
    NoValidSamples,
    // The routine's sine explains the valid samples worse than their mean
    // (the flat line a rejected fit writes) does: not accepted, whatever
    // the routine's own test said.
    WorseThanMean,
    // A study's cycle whose time stamps lie off the sampling grid: not
    // fitted, since its samples' places are not known.
    OffGrid,
    Abandoned,  // the call was cancelled
};
// The words of an outcome: "accepted", "rejected (flat line at the mean)",
// "timed out, accepted", ..., "no valid samples", "rejected (worse than the
// mean)", "not fitted (time stamps off the sampling grid)", "abandoned".
const char* outcome_words(Outcome outcome);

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
    bool noValid = false;    // no valid sample: nothing fitted, the values NaN
    bool abandoned = false;  // the call was cancelled: the values NaN
    bool worseThanMean = false;  // not rejected by the routine, but worse than the mean (Outcome::WorseThanMean)
    bool offGrid = false;        // not fitted: stamps off the sampling grid (Outcome::OffGrid), the values NaN
    double giveUpAfter = 0;
    double seconds = 0;
    // Squared error of the written sine (the flat line when rejected) over
    // that of the least-squares sine; NaN without a fit.
    float lsqRatio = NAN;
    // The least-squares sine of the same model, formed in double and rounded
    // to float as every quantity a host writes (the last bits of the C
    // libraries' hypot and atan2 differ between platforms); NaN without a
    // fit, or when the valid samples leave a parameter free.
    float lsqAmplitude = NAN, lsqPhase = NAN, lsqOffset = NAN;
    // An accepted sine far from the least-squares one (LeastSquaresComparison::far),
    // and how far it lies at its farthest, as a share of the least-squares amplitude.
    bool far = false;
    double farShare = NAN;
    bool bestPasses = false;     // the least-squares sine passes the acceptance test
    std::vector<float> samples;  // the stretch as passed to the library
    std::vector<std::uint8_t> mask;

    Outcome kind() const;
    // Its words; an abandoned fit's name the give-up: "abandoned (a pass
    // would have run longer than S s)".
    std::string outcome() const;
    // Rejected (with or without a time-out, or worse than the mean), or
    // nothing fitted: no amplitude, phase or gain in a study's row.
    bool unfitted() const { return noValid || rejected || abandoned || worseThanMean || offGrid; }
    // "a pass would have run longer than S s", for an abandoned fit.
    std::string why_abandoned() const;
    // The fitted curve at a position of the stretch (0 at first, count - 1 at last).
    double curve(double position) const;
};

// What a fit starts from: its stretch's valid samples, their mean as the
// library forms it and the estimates (given, else formed from the data;
// NaN without a valid sample).
struct FitEstimates {
    int valid = 0;
    float mean = NAN, amplitude = NAN, phase = NAN;
};
FitEstimates fit_estimates(const FitRequest& request);

// The stretch must hold at least two samples (the caller checks this).  A
// sample is valid when its mask byte is and it is finite.  With no valid
// sample the library is not called and the outcome says so.
FitResult run_fit(const FitRequest& request);
// The result of a fit not made because the stamps of its stretch lie off
// the sampling grid: its stretch and valid samples, the values NaN.
FitResult off_grid_fit(const FitRequest& request);

// What a fit tells beyond its values.
struct FitFindings {
    bool far = false;  // an accepted sine far from the least-squares one (FitResult::far)
    // A full sweep rejected a stretch whose least-squares sine passes the
    // acceptance test: its offset search reaches only a quarter of the
    // amplitude range, so a sine whose offset exceeds about its amplitude
    // lies beyond it.
    bool rejectedThoughBestPasses = false;
};
FitFindings findings_of(const FitResult& f, bool fullSweep);

}  // namespace tavix::host
