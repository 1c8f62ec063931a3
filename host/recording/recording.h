// A recording as the rules around the routines use it: the table as read,
// the numeric columns asked for, the time column and the validity mask.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/reading/table.h"
#include "host/recording/degrees.h"
#include "host/time/time_stamps.h"

namespace tavix::host {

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
    // Other columns of positions and their axes: a target compared with a
    // column of positions is converted with it (compare_with).
    std::map<std::string, Direction> axes;
    DegreeOptions degrees;                     // pixels to degrees, when asked for
    std::string timeUnit;                      // "s", "ms" or "us"; empty: from the median sample interval
    ReadOptions reading;                       // --delimiter, --decimal-comma

    // The axis of a position column (x, y, each eye's, and those --x-column
    // and --y-column name, and `axes`); none for any other column.
    std::optional<Direction> position_axis(const std::string& name) const;
    // `target` compared with `column` (a gain between them): positions on
    // `axis` when given, else on its own axis when it is a position column,
    // else on the axis of `column`, so that degrees convert both alike.
    void compare_with(const std::string& target, const std::string& column, std::optional<Direction> axis);
};

// "x" or "y" as an axis; InputError otherwise (`option` names it).
Direction axis_named(const std::string& name, const std::string& option);

struct Recording {
    Table table;
    std::map<std::string, std::vector<float>> columns;  // by column name
    std::vector<double> time;                           // as read; empty without a time column
    std::vector<std::uint8_t> mask;                     // empty when not asked for
    int validColumn = -1;
    std::string timeUnit = "ms";
    std::string positionUnit = "deg";  // "px" for a tracker's export in pixels
    std::vector<std::string> notes;    // for standard error: the unit found, time stamps that do not increase
    std::vector<int> outOfOrder;       // the samples whose time stamp does not increase
    std::map<std::string, std::string> units;  // of each column read: "deg", or "px" as read
    // Desaccaded (host/saccades/recording_saccades.h): the samples its
    // saccades took, already invalid in `mask`; empty when not desaccaded.
    std::vector<std::uint8_t> saccadeMarks;

    // The unit of a column read: "deg" when it is turned into degrees (or
    // taken to be in degrees), "px" when it stays in pixels (of a tracker's
    // export, or beside positions turned into degrees).
    std::string unit_of(const std::string& name) const;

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

// A recording of a host's own arrays (every column as long as the time
// stamps, which may be absent), named `name` in messages, whose lines are
// the sample indices: a sample whose value or stamp is not finite, or whose
// stamp does not increase, is invalid, its mask byte otherwise that of
// `mask` (null: 1); the time unit, unless given, from the median interval.
Recording series_recording(const std::string& name, std::map<std::string, std::vector<float>> columns,
                           std::vector<double> time, const std::uint8_t* mask, const std::string& timeUnit);

// InputError unless `a` and `b` are in one unit: a gain or a ratio is never
// formed between degrees and pixels.
void require_one_unit(const Recording& r, const std::string& a, const std::string& b);

// "lines A to B" of samples first..last, for messages.
std::string lines_of(const Recording& r, int first, int last);

// The trial of each sample of an export (the index of its TRIALID name, -1
// before the first); empty for a recording without trials.
std::vector<std::int32_t> trial_of_each_sample(const Recording& r);

}  // namespace tavix::host
