/*
 * Turns parsed options into one library fit and its verdict. fit_settings reads and range-checks
 * the options, fit_request ties them to a column and range of a recording, and run_fit copies the
 * stretch, makes the starting estimates, calls the library under a time guard and sets the outcome
 * flags. outcome and curve read those flags, so they mean something only on a result run_fit has
 * filled. The request holds bare pointers into the recording, which must stay alive until run_fit
 * has copied the stretch.
 */
#include "fit_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "give_up.h"
#include "host/study/cycle_estimates.h"
#include "host/study/least_squares.h"
#include "host/validity.h"

namespace tavix::tool {

// Fields go by position: name, placeholder, help, default, lowest count. An empty placeholder
// makes a flag. The defaults of accept, time-limit and decimate must stay, because fit_settings
// dereferences those values without a check.
const OptionList kFitOptions = {
    {"amplitude", "A", "amplitude estimate (default: from the data)", ""},
    {"phase", "P", "phase estimate in rad (default: from the data)", ""},
    {"fit-offset", "", "fit the offset too (the default)", ""},
    {"no-fit-offset", "", "hold the offset at 0", ""},
    {"accept", "F", "accepted when the squared error is at most F times the spread", "0.5"},
    {"time-limit", "S", "seconds per fit", "1"},
    {"give-up-after", "S", std::string(kGiveUpHelp) + " (default: 60 x the time limit, at least 60)", ""},
    {"decimate", "N", "fit every N-th sample", "1", 1},
};

FitSettings fit_settings(const Options& o) {
    FitSettings s;
    s.step = *o.count("decimate");
    if (o.has("amplitude")) s.amplitude = *o.single("amplitude");
    if (o.has("phase")) s.phase = *o.single("phase");
    if (o.flag("fit-offset") && o.flag("no-fit-offset"))
        throw InputError("--fit-offset and --no-fit-offset contradict");
    s.fitOffset = !o.flag("no-fit-offset");
    s.acceptance = *o.single("accept");
    if (!(s.acceptance > 0.0f)) throw InputError("--accept must be above 0");
    s.timeLimit = *o.single("time-limit");
    if (!(s.timeLimit >= 0.0f)) throw InputError("--time-limit must be 0 or more seconds");
    // A pass ends only between passes by the time limit; one that runs for
    // ever (or for hours) is abandoned, and the rest of the run goes on.
    s.giveUpAfter = o.has("give-up-after") ? *o.number("give-up-after") : std::max(60.0, 60.0 * s.timeLimit);
    // Only a typed value can fail here: a time limit of 0.2 s gives max(60, 12) = 60, one of 3 s
    // gives 180.
    if (!(s.giveUpAfter > 0.0)) throw InputError("--give-up-after must be above 0 seconds");
    return s;
}

FitRequest fit_request(const FitSettings& settings, const Recording& r, const std::string& column, Range range) {
    FitRequest q;
    q.samples = r[column].data();
    q.mask = r.mask.data();
    q.first = range.first;
    q.last = range.last;
    q.step = settings.step;
    // Counts whole steps, not samples: 0 to 9 at step 10 gives 0 and is refused, 0 to 10 gives 1,
    // which is two samples. curve divides by count - 1 and relies on this.
    if ((range.last - range.first) / q.step < 1)
        throw InputError(r.table.path + ": empty range: samples " + std::to_string(range.first) + " to " +
                         std::to_string(range.last) + " hold no cycle; a fit needs at least two samples");
    q.amplitude = settings.amplitude;
    q.phase = settings.phase;
    q.fitOffset = settings.fitOffset;
    q.acceptance = settings.acceptance;
    q.timeLimit = settings.timeLimit;
    q.giveUpAfter = settings.giveUpAfter;
    return q;
}

std::string FitResult::why_abandoned() const {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", giveUpAfter);
    return std::string("a pass would have run longer than ") + limit + " s";
}

std::string FitResult::outcome() const {
    // These two come first because run_fit returns early for them with rejected and timedOut still
    // false, which would otherwise read as accepted.
    if (noValid) return "no valid samples";
    if (abandoned) return "abandoned (" + why_abandoned() + ")";
    const char* judged = rejected ? (timedOut ? "rejected" : "rejected (flat line at the mean)") : "accepted";
    if (!timedOut) return judged;
    return std::string(repeated ? "search repeats, " : "timed out, ") + judged;
}

double FitResult::curve(double position) const {
    if (noValid || abandoned) return NAN;
    if (rejected) return mean;
    // One full turn spans count - 1 steps: with 101 samples, position 25 is a quarter turn past
    // phase.
    const double rate = 2.0 * 3.14159265358979323846 / (count - 1);
    return offset + amplitude * std::sin(phase + position * rate);
}

FitResult run_fit(const FitRequest& request) {
    FitResult result;
    result.first = request.first;
    result.step = request.step;
    const int cycles = (request.last - request.first) / request.step;
    // Pulls the end back to the last sample a step lands on: 10 to 25 at step 4 gives 3 cycles,
    // last 22 and 4 samples.
    result.last = request.first + cycles * request.step;
    result.count = cycles + 1;
    for (int k = 0; k <= cycles; ++k) {
        const int i = request.first + k * request.step;
        result.samples.push_back(request.samples[i]);
        result.mask.push_back(request.mask[i]);
    }

    const host::CycleEstimates formed = host::estimate_cycle(result.samples, result.mask);
    result.valid = formed.valid;
    if (result.valid == 0) {
        result.noValid = true;
        result.amplitude = result.phase = result.offset = result.acceptance = result.mean = NAN;
        result.amplitudeEstimate = result.phaseEstimate = NAN;
        return result;
    }
    result.mean = formed.mean;
    result.amplitudeEstimate = request.amplitude.value_or(formed.amplitude);
    result.phaseEstimate = request.phase.value_or(formed.phase);

    // Working copies, since the call writes its results over them; the estimates stay in result
    // and the requested acceptance in request.
    float amplitude = result.amplitudeEstimate, phase = result.phaseEstimate;
    float offset = request.fitOffset ? 0.0f : -1000.0f;
    float acceptance = request.acceptance;
    const float timeLimit = request.timeLimit;
    const auto started = std::chrono::steady_clock::now();
    const auto fit = request.fullSweep ? FitToSine2CosCycle : FitToSineCycle;
    const bool finished = run_within(request.giveUpAfter, [&] {
        // The step was applied while copying, so the library sees adjacent samples 0 to cycles,
        // both included.
        fit(result.samples.data(), 0, cycles, &amplitude, &phase, &offset, result.mask.data(), &acceptance, &timeLimit);
    });
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Set before the abandoned return, because why_abandoned prints it.
    result.giveUpAfter = request.giveUpAfter;
    if (!finished) {
        result.abandoned = true;
        result.amplitude = result.phase = result.offset = result.acceptance = NAN;
        return result;
    }
    result.amplitude = amplitude;
    result.phase = phase;
    result.offset = offset;
    result.acceptance = acceptance;
    result.timedOut = acceptance == -1.0f;
    // With a limit of 1 s, a time-out mark after 0.3 s counts as repeated and one after 0.8 s does
    // not.
    result.repeated = result.timedOut && result.seconds < 0.5 * static_cast<double>(timeLimit);
    // The comparison is exact, so the mean from estimate_cycle has to match the offset the library
    // writes to the last bit.
    result.rejected = amplitude == 0.0f && phase == 0.0f && offset == result.mean;
    const host::LeastSquaresComparison lsq =
        host::compare_with_least_squares(result.samples, result.mask, request.fitOffset, amplitude, phase, offset);
    result.lsqRatio = lsq.ratio();
    // Takes the acceptance from the request, as the local one may hold the time-out mark by now.
    result.bestPasses = lsq.best_passes(request.acceptance);
    return result;
}

}  // namespace tavix::tool
