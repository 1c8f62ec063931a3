/*
 * Builds a Recording from a table or from a host's own arrays, so that columns, stamps, units and
 * mask agree sample by sample. Both ways in, load and series_recording, gather defects in a local
 * array, missing, with one byte per sample: values that are not finite and stamps that do not
 * increase, and in load also positions without a finite angle. settle_time picks the time unit and
 * adds to missing, so it has to run once the stamps are in place and before the mask is formed.
 * The helpers after them read a finished Recording for its units, line numbers and trials.
 */
#include "host/recording/recording.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/reading/tracker_export.h"
#include "host/text/shown.h"
#include "host/validity.h"

namespace tavix::host {

namespace {

// Time stamps must increase: one that does not (a duplicate, a step back)
// makes its sample invalid, as does every later one until time passes the
// largest stamp so far.  Each is reported with its line, the first few in
// full.
void check_increasing(Recording& r, std::vector<std::uint8_t>& missing) {
    constexpr int kShown = 5;
    // latest is the index of the largest finite stamp so far, -1 until there is one. For stamps
    // 10, 20, 15, 18, 21 it stays on 20 while 15 and 18 are both marked, then moves to 21.
    int found = 0, latest = -1;
    for (int i = 0; i < r.size(); ++i) {
        const double t = r.time[static_cast<std::size_t>(i)];
        if (!std::isfinite(t)) continue;
        if (latest < 0 || t > r.time[static_cast<std::size_t>(latest)]) {
            latest = i;
            continue;
        }
        missing[static_cast<std::size_t>(i)] = 1;
        r.outOfOrder.push_back(i);
        if (++found <= kShown)
            r.notes.push_back(r.table.path + ":" + std::to_string(r.table.lines[static_cast<std::size_t>(i)]) +
                              ": time " + format_double(t) + " does not increase (line " +
                              std::to_string(r.table.lines[static_cast<std::size_t>(latest)]) + " has " +
                              format_double(r.time[static_cast<std::size_t>(latest)]) +
                              "); the sample is marked invalid");
    }
    // With 8 such stamps, five have a note of their own and this one stands for the other 3;
    // outOfOrder lists all 8.
    if (found > kShown)
        r.notes.push_back(r.table.path + ": " + std::to_string(found - kShown) +
                          " more samples whose time does not increase are marked invalid");
}

// `d` as the float it rounds to; NaN where that is no finite float.
float finite_float_or_nan(double d) {
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // the largest float and half its last place
    constexpr float kLargest = std::numeric_limits<float>::max();
    // Written as a negated "less than" so that NaN, which fails the comparison, also ends here.
    // The bound itself is a tie that rounds to infinity.
    if (!(std::fabs(d) < kRoundsToInfinity)) return std::numeric_limits<float>::quiet_NaN();
    // A double just above the largest float still rounds to it, but casting a value outside
    // float's range is undefined, so the result is chosen by hand.
    return std::fabs(d) <= kLargest ? static_cast<float>(d) : d > 0 ? kLargest : -kLargest;
}

// The axis of a position column: x, y, each eye's, those --x-column and
// --y-column name, and an export's targets (NAME its x, NAME_y its y).
std::optional<Direction> axis_of(const Recording& r, const LoadRequest& request, const std::string& name) {
    // The request's answer comes first, so an axis set in its axes overrides the one an export's
    // target name would give.
    if (const std::optional<Direction> axis = request.position_axis(name)) return axis;
    if (r.table.tracker)
        for (const std::string& t : r.table.tracker->targets) {
            if (name == t) return Direction::Horizontal;
            if (name == t + "_y") return Direction::Vertical;
        }
    return std::nullopt;
}

// Pixel positions as degrees: the columns of x and y positions the command
// reads.  A position whose angle is no finite float is missing (NaN).
void to_degrees(Recording& r, const LoadRequest& request, std::vector<std::uint8_t>& missing) {
    const PixelsToDegrees to =
        request.degrees.conversion(r.table.tracker ? r.table.tracker->screen : std::nullopt, r.table.path);
    for (auto& [name, values] : r.columns) {
        const std::optional<Direction> axis = axis_of(r, request, name);
        if (!axis) continue;
        for (std::size_t i = 0; i < values.size(); ++i) {
            float& v = values[i];
            // Values that are not finite were already marked when load read the column; a position
            // that loses its value in the conversion is marked below.
            if (!std::isfinite(v)) continue;
            v = finite_float_or_nan(to.degrees(v, *axis));
            if (std::isnan(v)) missing[i] = 1;
        }
    }
    r.positionUnit = "deg";
}

std::string interval_text(double interval, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g ms", interval * milliseconds_per(unit));
    return text;
}

// The unit of the time stamps (given, else from the median interval, said
// in the notes), and the stamps that do not increase.
void settle_time(Recording& r, std::vector<std::uint8_t>& missing, const std::string& timeUnit) {
    // Without stamps there is no interval to judge: a given unit is taken over, otherwise the
    // field's default stays.
    if (r.time.empty()) {
        if (!timeUnit.empty()) r.timeUnit = timeUnit;
        return;
    }
    const double interval = median_interval(r.time);
    const TrackerExport* tracker = r.table.tracker.get();
    const std::optional<double> rate = tracker ? tracker->rate : std::nullopt;
    r.timeUnit = timeUnit.empty() ? time_unit_for(interval, rate) : timeUnit;
    // An empty unit means that none could be settled from the interval and the rate, and later
    // steps cannot work without one.
    if (r.timeUnit.empty()) throw InputError(r.table.path + ": " + unknown_unit(interval));
    // A unit the user gave needs no note. The RATE is credited just for an interval from
    // kAmbiguousFrom up to, but not including, kAmbiguousTo.
    if (timeUnit.empty())
        r.notes.push_back(r.table.path + ": time in " + r.timeUnit + ", median interval " +
                          interval_text(interval, r.timeUnit) +
                          (rate && interval >= kAmbiguousFrom && interval < kAmbiguousTo ? " (by its RATE)" : ""));
    check_increasing(r, missing);
}

}  // namespace

std::optional<Direction> LoadRequest::position_axis(const std::string& name) const {
    // Entries in axes win over the built-in names, and the x names are tested before the y names,
    // so a name given as both --x-column and --y-column is horizontal.
    if (const auto given = axes.find(name); given != axes.end()) return given->second;
    if (name == "x" || name == "x_left" || name == "x_right" || name == xColumn) return Direction::Horizontal;
    if (name == "y" || name == "y_left" || name == "y_right" || name == yColumn) return Direction::Vertical;
    return std::nullopt;
}

// Stores its result in axes, so it must be called before load is given the request. With no axis
// given, a target "stim" compared with "x_left" is stored as horizontal. When neither name has an
// axis nothing is stored and the target stays unconverted.
void LoadRequest::compare_with(const std::string& target, const std::string& column, std::optional<Direction> axis) {
    if (!axis) axis = position_axis(target);
    if (!axis) axis = position_axis(column);
    if (axis) axes[target] = *axis;
}

Direction axis_named(const std::string& name, const std::string& option) {
    if (name == "x") return Direction::Horizontal;
    if (name == "y") return Direction::Vertical;
    throw InputError(option + " must be x or y, not " + shown(name));
}

void require_one_unit(const Recording& r, const std::string& a, const std::string& b) {
    const std::string ua = r.unit_of(a), ub = r.unit_of(b);
    if (ua != ub)
        throw InputError(r.table.path + ": " + shown(a) + " is in " + ua + " and " + shown(b) + " in " + ub +
                         ": a gain needs both in one unit (give the target's axis with --target-axis, or leave both "
                         "in pixels)");
}

// An empty mask means that no mask was asked for, and every sample then counts as valid.
bool Recording::valid(int i) const { return mask.empty() || is_valid(mask[static_cast<std::size_t>(i)]); }

Recording load(const std::string& path, const LoadRequest& request, std::optional<Table> given) {
    Recording r;
    r.table = given ? std::move(*given) : open_table(path, request.reading);
    // The header first: which columns are used, each kept once as floats
    // while the samples are streamed.
    std::vector<std::pair<std::string, int>> numeric;
    // A column may be asked for twice, say as signal and as target; the first request wins, and
    // its option is the one passed to require.
    for (const auto& [name, option] : request.columns) {
        bool seen = false;
        for (const auto& n : numeric) seen = seen || n.first == name;
        if (!seen) numeric.push_back({name, r.table.require(name, option)});
    }
    const bool timePresent = request.timeColumn != "none" && r.table.has(request.timeColumn);
    // Stays -1 when no time column is used. IfPresent passes over an absent column quietly, while
    // Required goes through require whether or not the column is there.
    int timeColumn = -1;
    if (request.time == TimeNeed::Required || (request.time == TimeNeed::IfPresent && timePresent))
        timeColumn = r.table.require(request.timeColumn, "--time-column");
    if (request.mask && request.validColumn != "none")
        r.validColumn = r.table.require(request.validColumn, "--valid-column (or --valid-column none)");
    // The columns to hold must be declared before read() streams the samples. The stamps go
    // through a call of their own because they are kept in double, where a float would merge close
    // stamps counted from a large origin.
    for (const auto& n : numeric) r.table.keep(n.second);
    if (timeColumn >= 0) r.table.keep_stamps(timeColumn);
    if (r.validColumn >= 0) r.table.keep(r.validColumn);
    r.table.read();

    std::vector<std::uint8_t> missing(static_cast<std::size_t>(r.table.size()), 0);
    // Reads one kept column and marks its non-finite values in the shared missing array, so a gap
    // in one column invalidates the sample for all of them.
    const auto read = [&](int column) {
        std::vector<float> values = numeric_column(r.table, column, missing);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i])) missing[i] = 1;
        return values;
    };
    for (const auto& [name, column] : numeric) r.columns[name] = read(column);
    // Assigned, not appended, so it must come before settle_time adds its own notes.
    r.notes = r.table.notes;
    if (r.table.tracker) r.positionUnit = "px";
    // A column keeps the unit it was read in unless it is turned into degrees.
    for (const auto& [name, column] : numeric)
        r.units[name] = r.table.tracker || request.degrees.asked() ? "px" : "deg";
    if (request.degrees.asked()) {
        to_degrees(r, request, missing);
        for (auto& [name, unit] : r.units)
            if (axis_of(r, request, name)) unit = "deg";
    }
    if (timeColumn >= 0) r.time = stamp_column(r.table, timeColumn, missing);
    settle_time(r, missing, request.timeUnit);
    // Comes last because missing must already hold the marks from the columns, the conversion and
    // the stamps. Without a mask asked for, those marks are dropped.
    if (request.mask)
        r.mask = mask_column(r.table, r.validColumn, request.validValue ? &*request.validValue : nullptr, missing);
    return r;
}

Recording series_recording(const std::string& name, std::map<std::string, std::vector<float>> columns,
                           std::vector<double> time, const std::uint8_t* mask, const std::string& timeUnit) {
    Recording r;
    // The first column sets the length, or the stamps when there are no columns. The loops below
    // index every column up to n, so none may be shorter.
    const std::size_t n = columns.empty() ? time.size() : columns.begin()->second.size();
    r.table.path = name;
    // The lines are needed before settle_time, whose notes look up the line of a stamp that does
    // not increase.
    for (std::size_t i = 0; i < n; ++i) r.table.lines.push_back(static_cast<int>(i));
    std::vector<std::uint8_t> missing(n, 0);
    for (auto& [column, values] : columns) {
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(values[i])) missing[i] = 1;
        r.units[column] = "deg";
    }
    r.columns = std::move(columns);
    r.time = std::move(time);
    for (std::size_t i = 0; i < r.time.size(); ++i)
        if (!std::isfinite(r.time[i])) missing[i] = 1;
    settle_time(r, missing, timeUnit);
    r.mask.assign(n, 1);
    // A defect outweighs the caller's mask: a missing sample gets 0 even where mask[i] is 1. Other
    // bytes are copied unchanged, so a non-null mask must hold n of them.
    for (std::size_t i = 0; i < n; ++i) r.mask[i] = missing[i] ? 0 : mask ? mask[i] : 1;
    return r;
}

std::string Recording::unit_of(const std::string& name) const {
    const auto it = units.find(name);
    // A name that was not read falls back to the unit of positions.
    return it == units.end() ? positionUnit : it->second;
}

// Both indices must be samples of the recording, as neither is checked here.
std::string lines_of(const Recording& r, int first, int last) {
    return "lines " + std::to_string(r.table.lines[static_cast<std::size_t>(first)]) + " to " +
           std::to_string(r.table.lines[static_cast<std::size_t>(last)]);
}

std::vector<std::int32_t> trial_of_each_sample(const Recording& r) {
    const TrackerExport* tracker = r.table.tracker.get();
    if (!tracker || tracker->trials.empty()) return {};
    std::vector<std::int32_t> trials(static_cast<std::size_t>(r.size()), -1);
    const auto& starts = tracker->trialStarts;
    for (std::size_t t = 0; t < starts.size(); ++t) {
        // A trial runs up to the next one's start, the last to the end of the recording, which
        // relies on starts in ascending order. Starts at 3 and 7 in 10 samples leave 0 to 2 at -1,
        // give 3 to 6 to the first trial and 7 to 9 to the second.
        const int end = t + 1 < starts.size() ? starts[t + 1].first : r.size();
        for (int i = starts[t].first; i < end; ++i) trials[static_cast<std::size_t>(i)] = starts[t].trial;
    }
    return trials;
}

}  // namespace tavix::host
