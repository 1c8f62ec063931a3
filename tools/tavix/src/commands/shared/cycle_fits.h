// The study of one recording at a known period, as `tavix fit --period`,
// `tavix report` and `tavix study` run it.
#pragma once

#include <string>
#include <vector>

#include "commands/job_result.h"
#include "commands/shared/reading.h"
#include "options/options.h"

namespace tavix::tool {

// Reads the recording as the fits take it: the settings' fitted column,
// and their target unless the recording lacks it among several (then
// `target` is empty and a no-result sentence says so).  `plot`: the time
// column is read when there is one.
Recording load_for_fits(const RecordingSettings& s, const std::vector<std::string>& files, bool plot,
                        std::string& target, JobResult& result);

// Fits every whole cycle of `range` (of each trial, for a tracker's export;
// the period from the settings' --period or --frequency) of the settings'
// fitted column, and of `target` when it is not empty, into one row each of
// result.table, under the columns of host::CycleStudy::header.  `command` ("tavix report") names the run in the library's notices and the
// progress line.
void run_cycles(const std::string& command, const RecordingSettings& s, const Recording& r, const std::string& target,
                Range range, bool fullSweep, JobResult& result);

}  // namespace tavix::tool
