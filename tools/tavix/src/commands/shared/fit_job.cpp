#include "commands/shared/fit_job.h"

#include <algorithm>
#include <cstdio>

#include "exit_status.h"
#include "platform/give_up.h"

namespace tavix::tool {

const OptionList kFitOptions = {
    {"amplitude", "A", "amplitude estimate (default: from the data)", ""},
    {"phase", "P", "phase estimate in rad (default: from the data)", ""},
    {"fit-offset", "", "fit the offset too (the default)", ""},
    {"no-fit-offset", "", "hold the offset at 0", ""},
    {"accept", "F", "accepted when the squared error is at most F times the spread", "0.5"},
    {"time-limit", "S", "seconds per fit", "1"},
    {"give-up-after", "S", give_up_help() + " (default: 60 x the time limit, at least 60)", ""},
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
    if (!(s.giveUpAfter > 0.0)) throw InputError("--give-up-after must be above 0 seconds");
    return s;
}

void note_findings(const FitResult& f, bool fullSweep, const std::string& place, JobResult& result, bool leftOut) {
    const host::FitFindings found = host::findings_of(f, fullSweep);
    if (found.far) {
        char share[32];
        std::snprintf(share, sizeof share, "%.2g%%", 100.0 * f.farShare);
        result.findings.push_back(
            {"far from the least-squares sine (at its farthest more than 2% of its amplitude from it, beyond "
             "the noise)",
             place + " (" + share + ")",
             leftOut ? "their gains and phase lags are left out; --keep-far keeps them" : ""});
    }
    if (found.rejectedThoughBestPasses)
        result.findings.push_back(
            {"rejected, though the least-squares sine passes the acceptance test", place,
             "fit2's offset search reaches only a quarter of the amplitude range, so a sine whose offset exceeds "
             "about its amplitude lies beyond it: try tavix fit"});
}

FitResult run_fit_or_give_up(const FitRequest& request) {
    FitResult result;
    run_within(request.giveUpAfter, [&](const volatile int* cancel) {
        FitRequest q = request;
        q.cancel = cancel;
        result = host::run_fit(q);
    });
    return result;
}

}  // namespace tavix::tool
