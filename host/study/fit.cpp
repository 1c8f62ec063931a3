/*
 * Carries one sine fit from a request to a result that describes itself. Both run_fit and
 * off_grid_fit begin by copying the stretch and forming its estimates; off_grid_fit stops there,
 * while run_fit passes the copy to the library, times the call and compares the sine written with
 * the least-squares one. The flags set on the way are the shared state from which the outcome, its
 * words and the curve are later derived, so their order of assignment matters.
 */
#include "host/study/fit.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/study/cycle_estimates.h"
#include "host/study/fit_call.h"
#include "host/study/least_squares.h"

namespace tavix::host {

FitRequest fit_request(const FitSettings& settings, const Recording& r, const std::string& column, Range range) {
    FitRequest q;
    // The request borrows the recording's arrays, so the recording must outlive it. The full
    // sweep, cancel and notices fields keep their defaults for the caller to set.
    q.samples = r[column].data();
    q.mask = r.mask.empty() ? nullptr : r.mask.data();
    q.first = range.first;
    q.last = range.last;
    q.step = settings.step;
    // Integer division counts the steps that fit: samples 0 to 3 at a step of 4 give 0 and are
    // refused, 0 to 4 give 1 and hold two samples.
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

const char* outcome_words(Outcome outcome) {
    switch (outcome) {
        case Outcome::Accepted: return "accepted";
        case Outcome::Rejected: return "rejected (flat line at the mean)";
        case Outcome::TimedOutAccepted: return "timed out, accepted";
        case Outcome::TimedOutRejected: return "timed out, rejected";
        case Outcome::RepeatsAccepted: return "search repeats, accepted";
        case Outcome::RepeatsRejected: return "search repeats, rejected";
        case Outcome::NoValidSamples: return "no valid samples";
        case Outcome::WorseThanMean: return "rejected (worse than the mean)";
        case Outcome::OffGrid: return "not fitted (time stamps off the sampling grid)";
        case Outcome::Abandoned: return "abandoned";
    }
    // Reached only for a value without a case above. FitResult::outcome() builds a std::string
    // from this pointer, which must not be null, so a new Outcome needs its words here.
    return nullptr;
}

Outcome FitResult::kind() const {
    // The order decides when several flags are set: a timed-out sine that is also worse than the
    // mean is reported as worse than the mean. The repeated flag counts only together with
    // timedOut.
    if (offGrid) return Outcome::OffGrid;
    if (noValid) return Outcome::NoValidSamples;
    if (abandoned) return Outcome::Abandoned;
    if (worseThanMean) return Outcome::WorseThanMean;
    if (!timedOut) return rejected ? Outcome::Rejected : Outcome::Accepted;
    if (repeated) return rejected ? Outcome::RepeatsRejected : Outcome::RepeatsAccepted;
    return rejected ? Outcome::TimedOutRejected : Outcome::TimedOutAccepted;
}

std::string FitResult::outcome() const {
    const std::string words = outcome_words(kind());
    return abandoned ? words + " (" + why_abandoned() + ")" : words;
}

double FitResult::curve(double position) const {
    // A sine worse than the mean is still drawn as the sine; only a rejected fit gives the flat
    // line.
    if (noValid || abandoned || offGrid) return NAN;
    if (rejected) return mean;
    // The first and last samples are one full period apart, hence count - 1: with 5 samples each
    // position adds a quarter turn.
    const double rate = 2.0 * 3.14159265358979323846 / (count - 1);
    return offset + amplitude * std::sin(phase + position * rate);
}

namespace {

// The stretch as the library takes it, from index 0: a sample that is not
// finite is invalid, whatever its byte.
void take_stretch(const FitRequest& request, std::vector<float>& samples, std::vector<std::uint8_t>& mask) {
    // Samples are appended, so both vectors must arrive empty. First 10, last 20 and step 4 take
    // samples 10, 14 and 18, stored at 0, 1 and 2.
    const int cycles = (request.last - request.first) / request.step;
    for (int k = 0; k <= cycles; ++k) {
        const int i = request.first + k * request.step;
        const float sample = request.samples[i];
        samples.push_back(sample);
        mask.push_back(!std::isfinite(sample) ? 0 : request.mask ? request.mask[i] : 1);
    }
}

FitEstimates estimates_of(const FitRequest& request, std::span<const float> samples,
                          std::span<const std::uint8_t> mask) {
    const CycleEstimates formed = estimate_cycle(samples, mask);
    FitEstimates e;
    e.valid = formed.valid;
    // Without a valid sample even estimates given by the caller are dropped and all stay NaN.
    if (e.valid == 0) return e;
    e.mean = formed.mean;
    // Each estimate is replaced on its own, so a given amplitude can go with a phase formed from
    // the data.
    e.amplitude = request.amplitude.value_or(formed.amplitude);
    e.phase = request.phase.value_or(formed.phase);
    return e;
}

// Leaves the mean alone; off_grid_fit clears that itself.
void set_unfitted(FitResult& result) { result.amplitude = result.phase = result.offset = result.acceptance = NAN; }

// The stretch of a result and its estimates, before any call.
FitResult taken(const FitRequest& request) {
    FitResult result;
    result.first = request.first;
    result.step = request.step;
    const int cycles = (request.last - request.first) / request.step;
    // The last sample really taken, which can fall before the one requested: 18 rather than 20 for
    // 10 to 20 at a step of 4.
    result.last = request.first + cycles * request.step;
    result.count = cycles + 1;
    result.giveUpAfter = request.giveUpAfter;
    take_stretch(request, result.samples, result.mask);
    const FitEstimates e = estimates_of(request, result.samples, result.mask);
    result.valid = e.valid;
    result.mean = e.mean;
    result.amplitudeEstimate = e.amplitude;
    result.phaseEstimate = e.phase;
    return result;
}

}  // namespace

FitResult off_grid_fit(const FitRequest& request) {
    FitResult result = taken(request);
    result.offGrid = true;
    set_unfitted(result);
    result.mean = NAN;
    return result;
}

FitResult run_fit(const FitRequest& request) {
    FitResult result = taken(request);
    const int cycles = result.count - 1;
    if (result.valid == 0) {
        result.noValid = true;
        set_unfitted(result);
        // The library is not called on this path, so the caller's counter would otherwise keep an
        // old value.
        if (request.notices) *request.notices = 0;
        return result;
    }

    // These locals are both input and output of the call, which overwrites them; the starting
    // estimates survive in the result.
    float amplitude = result.amplitudeEstimate, phase = result.phaseEstimate;
    float offset = request.fitOffset ? 0.0f : -1000.0f;  // below -999: the two-parameter search
    float acceptance = request.acceptance;
    const float timeLimit = request.timeLimit;
    // The indexes run from 0 to cycles because the call sees the copied stretch, not the whole
    // series. It holds pointers to the locals above and is used again by is_flat_line, so they
    // must stay unchanged after the call.
    const FitCall call{request.fullSweep,
                       result.samples.data(),
                       result.mask.data(),
                       0,
                       cycles,
                       &amplitude,
                       &phase,
                       &offset,
                       &acceptance,
                       &timeLimit,
                       request.cancel,
                       request.notices};
    const auto started = std::chrono::steady_clock::now();
    call_fit(call);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Another thread or a signal handler may write the flag, hence the atomic load. A cancel that
    // arrives just after the search has finished also discards its values.
    if (request.cancel && __atomic_load_n(request.cancel, __ATOMIC_RELAXED) != 0) {
        result.abandoned = true;
        set_unfitted(result);
        return result;
    }
    result.amplitude = amplitude;
    result.phase = phase;
    result.offset = offset;
    result.acceptance = acceptance;
    // The call writes -1 over the acceptance as its time-out mark. With a limit of 1 s, a mark
    // after 0.3 s counts as a repeating search and one after 0.7 s as a plain time-out.
    result.timedOut = acceptance == -1.0f;
    result.repeated = result.timedOut && result.seconds < 0.5 * static_cast<double>(timeLimit);
    result.rejected = is_flat_line(call, result.mean);
    const LeastSquaresComparison lsq =
        compare_with_least_squares(result.samples, result.mask, request.fitOffset, amplitude, phase, offset);
    result.lsqRatio = lsq.ratio();
    // The test needs the acceptance asked for; the local one now holds what the call wrote.
    result.bestPasses = lsq.best_passes(request.acceptance);
    result.worseThanMean = !result.rejected && lsq.worse_than_mean();
    result.lsqAmplitude = static_cast<float>(lsq.amplitude);
    result.lsqPhase = static_cast<float>(lsq.phase);
    result.lsqOffset = static_cast<float>(lsq.offset);
    // unfitted() reads rejected and worseThanMean, so both must be set before this line.
    result.far = !result.unfitted() && lsq.far();
    result.farShare = lsq.farthest / lsq.amplitude;
    return result;
}

FitEstimates fit_estimates(const FitRequest& request) {
    std::vector<float> samples;
    std::vector<std::uint8_t> mask;
    take_stretch(request, samples, mask);
    // The same two steps that taken() uses, so these are the estimates run_fit would start from,
    // without a library call.
    return estimates_of(request, samples, mask);
}

FitFindings findings_of(const FitResult& f, bool fullSweep) {
    FitFindings found;
    // Abandoned and off-grid fits need no test of their own: their far and rejected flags are
    // still false, so they yield no finding.
    if (f.noValid) return found;
    found.far = f.far;
    found.rejectedThoughBestPasses = fullSweep && f.rejected && f.bestPasses;
    return found;
}

}  // namespace tavix::host
