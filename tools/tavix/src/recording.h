// A recording as the commands use it: the table as read, the numeric
// columns a command asked for, the time column and the validity mask, and
// the range of samples a command works on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "degrees.h"
#include "options.h"
#include "table.h"
#include "time_stamps.h"

namespace tavix::tool {

enum class TimeNeed { None, IfPresent, Required };

// What to read from a recording: the columns (each with the option that
// names it, for the error message), the time column as `time` says, and the
// mask when the routine takes one.
struct LoadRequest {
    std::vector<std::pair<std::string, std::string>> columns;
    TimeNeed time = TimeNeed::None;
    bool mask = true;
    std::string timeColumn = "time";    // "none": no time column
    std::string validColumn = "valid";  // "none": every sample valid
    std::optional<std::string> validValue;
    std::string xColumn = "x", yColumn = "y";  // positions, as --x-column and --y-column name them
    DegreeOptions degrees;                     // pixels to degrees, when asked for
    std::string timeUnit;  // "s", "ms" or "us"; empty: from the median sample interval
    ReadOptions reading;   // --delimiter, --decimal-comma

    // The axis of a position column (x, y, each eye's, and those --x-column
    // and --y-column name); none for any other column.
    std::optional<Direction> position_axis(const std::string& name) const;

    // The column options every recording command shares (--time-column,
    // --valid-column, --valid-value, --time-unit, --delimiter,
    // --decimal-comma, --eye, --trial and those of degrees).
    static LoadRequest from(const Options& o);
};

struct Recording {
    Table table;
    std::map<std::string, std::vector<float>> columns;  // by column name
    std::vector<double> time;                           // as read; empty without a time column
    std::vector<std::uint8_t> mask;                     // empty when not asked for
    int validColumn = -1;
    std::string timeUnit = "ms";
    std::string positionUnit = "deg";  // "px" for a tracker's export in pixels
    std::vector<std::string> notes;  // for standard error: the unit found, time stamps that do not increase

    int size() const { return table.size(); }
    const std::vector<float>& operator[](const std::string& name) const { return columns.at(name); }
    bool valid(int i) const;
};

// Reads `path` (or `given`, a built-in recording opened with open_text) as
// `request` says, holding only the columns it names.  With degrees asked
// for, the position columns among them (x, x_left, x_right and the
// --x-column; y likewise) are turned from pixels into degrees.  A sample whose value in
// one of the columns read is not finite is invalid, and so is one whose time
// stamp does not increase (judged in double; each reported in `notes`).  The
// time unit, unless given, comes from the median sample interval
// (time_unit_for, said in `notes`).
Recording load(const std::string& path, const LoadRequest& request, std::optional<Table> given = std::nullopt);

// The unit of positions for labels: --unit when given, else the recording's.
std::string unit_label(const Options& o, const Recording& r);

// "lines A to B" of samples first..last, for messages.
std::string lines_of(const Recording& r, int first, int last);

struct Range {
    int first, last;
    int count() const { return last - first + 1; }
};

// The options that choose a range (--start/--end, --from/--to).
extern const OptionList kRangeOptions;

// The samples --start/--end (indices) or --from/--to (times) select, the
// whole recording by default; InputError for a bound outside the recording
// or an empty selection.  `limit` caps the default end (a shorter second
// recording).
Range pick_range(const Recording& r, const Options& o, int limit);
// Whether --from/--to ask for a time column.
TimeNeed range_time_need(const Options& o);

// InputError unless the range holds a valid sample.
void require_valid_samples(const Recording& r, Range range, const std::string& column);

}  // namespace tavix::tool
