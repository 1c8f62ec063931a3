// What a study page shows of one recording beside its rows: a thumbnail
// of each trial (its position against seconds from the recording's first
// stamp, each cycle's fitted sine over it) and the settings that shaped
// its numbers, as `tavix report` and `tavix study` draw them.
#pragma once

#include "commands/job_result.h"
#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/settings/recording_settings.h"
#include "options/options.h"

namespace tavix::tool {

// Into result.page, from the rows result.table holds (kept cells) of
// `column` over `range`.
void draw_for_page(const host::RecordingSettings& s, const host::Recording& r, host::Range range,
                   const std::string& column, const std::string& target, JobResult& result);

// The options every page command takes: a study's recording, range, fit and
// desaccading options, --output naming the page; each cycle's estimates come
// from its data, so no --amplitude or --phase.
OptionList page_options();

}  // namespace tavix::tool
