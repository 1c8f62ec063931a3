/*
 * Adapts the host library's fit to this tool: its settings become option lists, a single fit runs
 * under the time limit its request carries, and a finished fit is turned into findings. Cycle
 * studies are handed run_fit_or_give_up as their fitting function and pass each result to
 * note_findings afterwards.
 */
#include "commands/shared/fit_job.h"

#include <cstdio>

#include "exit_status.h"
#include "platform/give_up.h"

namespace tavix::tool {

// The host's fit settings, with what --give-up-after does on this platform.
const OptionList kFitOptions = [] {
    OptionList list = setting_options(host::SettingGroup::Fit);
    for (OptionDefinition& d : list)
        if (d.name == "give-up-after") d.help = give_up_help() + " (default: 60 x the time limit, at least 60)";
    return list;
}();

const OptionList kStudyOptions = setting_options(host::SettingGroup::Study);
const OptionList kDesaccadeOptions =
    join({setting_options(host::SettingGroup::Desaccade), setting_options(host::SettingGroup::Saccades)});

void note_findings(const FitResult& f, bool fullSweep, const std::string& place, JobResult& result, bool leftOut) {
    const host::FitFindings found = host::findings_of(f, fullSweep);
    if (found.far) {
        char share[32];
        std::snprintf(share, sizeof share, "%.2g%%", 100.0 * f.farShare);
        // The share goes into the place, not into the sentence, because findings are grouped by
        // identical sentences: 0.031 becomes "(3.1%)" after the place.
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
        // The request is const and shared with the caller, so the cancel flag supplied by
        // run_within is set on a copy.
        q.cancel = cancel;
        result = host::run_fit(q);
    });
    return result;
}

}  // namespace tavix::tool
