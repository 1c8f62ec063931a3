// The options every recording command shares, made from the host library's
// settings (host/settings/recording_settings.h: one definition of each, for
// the command line, a study's manifest and the Python binding), the typed
// settings a command line gives, and what they ask the host library to read
// and which samples they choose.
#pragma once

#include <string>

#include "exit_status.h"
#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/settings/recording_settings.h"
#include "options/options.h"

namespace tavix::tool {

using host::LoadRequest;
using host::Range;
using host::Recording;
using host::RecordingSettings;
using host::TimeNeed;

// --output, then the reading's settings (--delimiter, --decimal-comma, the
// columns, --time-unit, --unit).
extern const OptionList kRecordingOptions;
// The help of --output and of --delimiter for a command that writes
// `written` ("the table", "the recording"; for --delimiter "": nothing
// written with the recordings' delimiter).
std::string output_help(const std::string& written);
std::string delimiter_help(const std::string& written);

// The options of one group of the host's settings, in their order.
OptionList setting_options(host::SettingGroup group);

// --eye, --trial.
extern const OptionList kTrackerOptions;
// --screen-px, --screen-cm, --distance-cm, --px-per-deg.
extern const OptionList kDegreeOptions;
// The options that choose a range (--start/--end, --from/--to).
extern const OptionList kRangeOptions;

// The host's settings the command line gives, as text (a flag as "yes"):
// those of them the command knows.
host::SettingTexts setting_texts(const Options& o);
// The settings they make; InputError for the first problem.
RecordingSettings settings_of(const Options& o);

// The unit of a column's positions for labels: --unit when given, else the
// column's as read (degrees, or pixels).
std::string unit_label(const RecordingSettings& s, const Recording& r, const std::string& column);

// The samples --start/--end (indices) or --from/--to (times) select, the
// whole recording by default (host::pick_range).
Range pick_range(const Recording& r, const RecordingSettings& s, int limit);
// Whether --from/--to ask for a time column.
TimeNeed range_time_need(const RecordingSettings& s);

// The same of a command line's settings.
inline std::string unit_label(const Options& o, const Recording& r, const std::string& column) {
    return unit_label(settings_of(o), r, column);
}
inline Range pick_range(const Recording& r, const Options& o, int limit) {
    return pick_range(r, settings_of(o), limit);
}
inline TimeNeed range_time_need(const Options& o) { return range_time_need(settings_of(o)); }

}  // namespace tavix::tool
