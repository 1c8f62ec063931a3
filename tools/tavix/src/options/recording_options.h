// What the options of a command ask the host library to read and which
// samples they choose: the options every recording command shares (its
// columns, the tracker's and the degrees'), and the range.
#pragma once

#include <string>

#include "exit_status.h"
#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "options/options.h"

namespace tavix::tool {

using host::LoadRequest;
using host::Range;
using host::Recording;
using host::TimeNeed;

// --output, --delimiter, --decimal-comma and the columns' options.
extern const OptionList kRecordingOptions;
// The help of --output and of --delimiter for a command that writes
// `written` ("the table", "the recording"; for --delimiter "": nothing
// written with the recordings' delimiter).
std::string output_help(const std::string& written);
std::string delimiter_help(const std::string& written);

// What the options every recording command shares ask to read
// (--time-column, --valid-column, --valid-value, --time-unit, --delimiter,
// --decimal-comma, --eye, --trial and those of degrees); InputError for a
// value out of its range.  The run's reading adds what it does with every
// file opened (commands/shared/reading.h).
LoadRequest requested_reading(const Options& o);

// The unit of a column's positions for labels: --unit when given, else the
// column's as read (degrees, or pixels).
std::string unit_label(const Options& o, const Recording& r, const std::string& column);

// --eye, --trial.
extern const OptionList kTrackerOptions;
// --screen-px, --screen-cm, --distance-cm, --px-per-deg.
extern const OptionList kDegreeOptions;
// The options that choose a range (--start/--end, --from/--to).
extern const OptionList kRangeOptions;

// The samples --start/--end (indices) or --from/--to (times) select, the
// whole recording by default (host::pick_range).
Range pick_range(const Recording& r, const Options& o, int limit);
// Whether --from/--to ask for a time column.
TimeNeed range_time_need(const Options& o);

}  // namespace tavix::tool
