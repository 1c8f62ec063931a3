// One sine-cycle fit as the tool runs it, shared by `fit`, `fit2`, `demo`
// and the studies: the fit options, and the host library's fit given up
// when its call runs longer than --give-up-after.
#pragma once

#include "host/study/fit.h"
#include "options/options.h"

namespace tavix::tool {

using host::fit_request;
using host::FitRequest;
using host::FitResult;
using host::FitSettings;

// --amplitude, --phase, --fit-offset, --no-fit-offset, --accept,
// --time-limit, --give-up-after, --decimate.
extern const OptionList kFitOptions;
// InputError for a setting out of its range.
FitSettings fit_settings(const Options& o);

// The fit, given up after request.giveUpAfter seconds (give_up.h).
FitResult run_fit_or_give_up(FitRequest request);

}  // namespace tavix::tool
