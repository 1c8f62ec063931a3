// How the commands read recordings: the request their options make, with
// every file it opens registered as an input of the run (so that no output
// replaces it) and what the reading says once per run on standard error.
#pragma once

#include "host/recording/recording.h"
#include "host/text/format.h"
#include "host/text/shown.h"
#include "options/recording_options.h"

namespace tavix::tool {

// The host library's names the commands use for what they read.
using host::Direction;
using host::format_double;
using host::lines_of;
using host::load;
using host::median_interval;
using host::open_table;
using host::open_text;
using host::ReadOptions;
using host::shown;
using host::Table;

// What the settings ask to read (their columns aside).  Every file it opens
// is registered as an input of the run, and a cell below the float range is
// said once per run on standard error.
LoadRequest load_request(const RecordingSettings& s);
inline LoadRequest load_request(const Options& o) { return load_request(settings_of(o)); }

// How long a FIFO named as an input may go without a writer: --give-up-after
// where the command takes it, else host::kWriterWaitSeconds.
double writer_wait(const Options& o);

}  // namespace tavix::tool
