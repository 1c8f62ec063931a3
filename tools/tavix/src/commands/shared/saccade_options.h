// The detector's options, each made from the host library's one list of
// saccade parameters (host/saccades/saccade_parameters.h): its name with
// '-' for '_', its unit and default in the help, and its check.
#pragma once

#include "host/saccades/saccade_parameters.h"
#include "options/options.h"

namespace tavix::tool {

// --method, --lambda, --threshold, --min-duration, --min-gap,
// --break-interval (the margin is desaccading's, given with --desaccade).
OptionList saccade_options();

// The settings they give; InputError naming the option for a value refused.
host::SaccadeSettings saccade_settings(const Options& o);

}  // namespace tavix::tool
