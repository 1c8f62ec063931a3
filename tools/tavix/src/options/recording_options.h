// What the options of a command ask the host library to read and which
// samples they choose: the column options every recording command shares,
// the tracker's and the degrees' options, and the range.
#pragma once

#include <string>

#include "exit_status.h"
#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/text/format.h"
#include "host/text/shown.h"
#include "options/options.h"

namespace tavix::tool {

// The host library's names the commands use for what they read.
using host::Direction;
using host::format_double;
using host::lines_of;
using host::load;
using host::LoadRequest;
using host::median_interval;
using host::open_table;
using host::open_text;
using host::Range;
using host::ReadOptions;
using host::Recording;
using host::shown;
using host::Table;
using host::TimeNeed;

// The request of the options every recording command shares (--time-column,
// --valid-column, --valid-value, --time-unit, --delimiter, --decimal-comma,
// --eye, --trial and those of degrees).  Every file it opens is registered
// as an input of the run, and a cell below the float range is said once per
// run on standard error.
LoadRequest load_request(const Options& o);

// The unit of positions for labels: --unit when given, else the recording's.
std::string unit_label(const Options& o, const Recording& r);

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
