// One sine-cycle fit as the tool runs it, shared by `fit`, `fit2`, `demo`
// and the studies: the fit options, and the host library's fit given up
// when its call runs longer than --give-up-after.
#pragma once

#include <string>

#include "commands/job_result.h"
#include "host/study/fit.h"
#include "options/recording_options.h"

namespace tavix::tool {

using host::fit_request;
using host::FitRequest;
using host::FitResult;
using host::FitSettings;

// --amplitude, --phase, --fit-offset, --no-fit-offset, --accept,
// --time-limit, --give-up-after, --decimate (RecordingSettings::fit).
extern const OptionList kFitOptions;
// --column, --period, --frequency, --target: a study of cycles.
extern const OptionList kStudyOptions;
// --desaccade [MARGIN] and the detector's options (RecordingSettings::
// desaccadeMs and saccades).
extern const OptionList kDesaccadeOptions;

// What a fit tells beyond its row, for `place` ("rec.tsv cycle 3"): that it
// lies far from the least-squares sine (`leftOut`: its gain is left out
// for it), or that fit2 rejected a stretch whose least-squares sine passes
// the acceptance test.
void note_findings(const FitResult& f, bool fullSweep, const std::string& place, JobResult& result,
                   bool leftOut = false);

// The fit, given up after request.giveUpAfter seconds (give_up.h).
FitResult run_fit_or_give_up(const FitRequest& request);

}  // namespace tavix::tool
