// The study of one recording at a known period, as `tavix fit --period` and
// `tavix report` run it.
#pragma once

#include <string>
#include <vector>

#include "commands/job_result.h"
#include "commands/shared/reading.h"
#include "options/options.h"

namespace tavix::tool {

// --keep-far: far cycles keep their gain and phase lag.
extern const OptionDefinition kKeepFarOption;
// --target-axis x|y: the axis on which the target's positions become degrees.
extern const OptionDefinition kTargetAxisOption;

// Reads the recording as the fits take it: `column`, and --target unless
// the recording lacks it among several (then `target` is empty and a
// no-result sentence says so).
Recording load_for_fits(const Options& o, const std::vector<std::string>& files, const std::string& column,
                        std::string& target, JobResult& result);

// Fits every whole cycle of `range` (of each trial, for a tracker's export;
// the period from --period or --frequency) of `column`, and of `target`
// when it is not empty, into one row each of result.table, under the
// columns of host::CycleStudy::header.  `command` ("tavix report") names the run in
// the library's notices and the progress line.
void run_cycles(const std::string& command, const Options& o, const Recording& r, const std::string& column,
                const std::string& target, Range range, bool fullSweep, JobResult& result);

}  // namespace tavix::tool
