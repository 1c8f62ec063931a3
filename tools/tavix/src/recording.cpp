/*
 * Loads a recording for a command and picks the samples it works on. LoadRequest::from gathers the
 * options; load resolves the columns from the header, streams the rows, and folds values that are
 * not finite and time stamps that do not increase into one flag per sample, from which the mask is
 * made last. pick_range then turns the range options into inclusive indices, using the times and
 * time unit that load settled, and require_valid_samples checks such a range against the mask.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mask.h"
#include "quantities.h"
#include "tracker_export.h"

namespace tavix::tool {

// Options that not every command declares are asked about with knows before they are read. trial
// is read under the check for eye, so a command that declares one needs the other.
LoadRequest LoadRequest::from(const Options& o) {
    LoadRequest request;
    request.timeColumn = o.text("time-column");
    request.validColumn = o.text("valid-column");
    if (const std::string* v = o.value("valid-value")) request.validValue = *v;
    request.timeUnit = o.text("time-unit");
    if (o.knows("delimiter"))
        if (const std::string* d = o.value("delimiter")) request.reading.delimiter = parse_delimiter(*d);
    request.reading.decimalComma = o.knows("decimal-comma") && o.flag("decimal-comma");
    if (o.knows("eye")) {
        request.reading.eye = o.text("eye");
        if (!request.reading.eye.empty() && request.reading.eye != "left" && request.reading.eye != "right")
            throw InputError("--eye must be left or right, not " + shown(request.reading.eye));
        request.reading.trial = o.text("trial");
    }
    request.xColumn = o.text("x-column");
    request.yColumn = o.text("y-column");
    request.degrees = DegreeOptions::from(o);
    return request;
}

std::string unit_label(const Options& o, const Recording& r) {
    return o.has("unit") ? o.text("unit") : r.positionUnit;
}

namespace {

// Time stamps must increase: one that does not (a duplicate, a step back)
// makes its sample invalid, as does every later one until time passes the
// largest stamp so far.  Each is reported with its line, the first few in
// full.
void check_increasing(Recording& r, std::vector<std::uint8_t>& missing) {
    constexpr int kShown = 5;
    // latest is the index of the largest finite stamp so far, and a rejected sample does not move
    // it. For times 0, 10, 5, 8, 12 samples 2 and 3 are flagged, both measured against 10, and 12
    // is accepted.
    int found = 0, latest = -1;
    for (int i = 0; i < r.size(); ++i) {
        const double t = r.time[static_cast<std::size_t>(i)];
        // A NaN stamp would fail every later comparison if it became latest, so it is passed over,
        // without a note.
        if (!std::isfinite(t)) continue;
        if (latest < 0 || t > r.time[static_cast<std::size_t>(latest)]) {
            latest = i;
            continue;
        }
        missing[static_cast<std::size_t>(i)] = 1;
        if (++found <= kShown)
            r.notes.push_back(r.table.path + ":" + std::to_string(r.table.lines[static_cast<std::size_t>(i)]) +
                              ": time " + format_double(t) + " does not increase (line " +
                              std::to_string(r.table.lines[static_cast<std::size_t>(latest)]) + " has " +
                              format_double(r.time[static_cast<std::size_t>(latest)]) +
                              "); the sample is marked invalid");
    }
    if (found > kShown)
        r.notes.push_back(r.table.path + ": " + std::to_string(found - kShown) +
                          " more samples whose time does not increase are marked invalid");
}

// Pixel positions as degrees: the columns of x and y positions the command reads.
void to_degrees(Recording& r, const LoadRequest& request) {
    // The screen comes from the tracker's export when the table is one; otherwise the conversion
    // is handed no screen.
    const PixelsToDegrees to = request.degrees.conversion(
        r.table.tracker ? r.table.tracker->screen : std::nullopt, r.table.path);
    for (auto& [name, values] : r.columns) {
        const std::optional<Direction> axis = request.position_axis(name);
        if (!axis) continue;
        for (float& v : values)
            if (std::isfinite(v)) v = static_cast<float>(to.degrees(v, *axis));
    }
    // load sets px for a tracker's export before it calls this, so deg has to be the later
    // assignment.
    r.positionUnit = "deg";
}

// The result is in milliseconds whatever the unit: an interval of 0.004 in s reads "4 ms".
std::string interval_text(double interval, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g ms", interval * milliseconds_per(unit));
    return text;
}

}  // namespace

// The x names are tested first, so a name that fits both axes, such as one given to both
// --x-column and --y-column, counts as horizontal.
std::optional<Direction> LoadRequest::position_axis(const std::string& name) const {
    if (name == "x" || name == "x_left" || name == "x_right" || name == xColumn) return Direction::Horizontal;
    if (name == "y" || name == "y_left" || name == "y_right" || name == yColumn) return Direction::Vertical;
    return std::nullopt;
}

bool Recording::valid(int i) const { return mask.empty() || is_valid(mask[static_cast<std::size_t>(i)]); }

Recording load(const std::string& path, const LoadRequest& request, std::optional<Table> given) {
    Recording r;
    r.table = given ? std::move(*given) : open_table(path, request.reading);
    // The header first: which columns are used, each kept once as floats
    // while the samples are streamed.
    std::vector<std::pair<std::string, int>> numeric;
    // The same column may be requested twice; the first entry wins, and its option is the one
    // require gets for the error message.
    for (const auto& [name, option] : request.columns) {
        bool seen = false;
        for (const auto& n : numeric) seen = seen || n.first == name;
        if (!seen) numeric.push_back({name, r.table.require(name, option)});
    }
    // IfPresent leaves timeColumn at -1 when the column is absent or its name is "none", while
    // Required goes to require in either case.
    const bool timePresent = request.timeColumn != "none" && r.table.has(request.timeColumn);
    int timeColumn = -1;
    if (request.time == TimeNeed::Required || (request.time == TimeNeed::IfPresent && timePresent))
        timeColumn = r.table.require(request.timeColumn, "--time-column");
    if (request.mask && request.validColumn != "none")
        r.validColumn = r.table.require(request.validColumn, "--valid-column (or --valid-column none)");
    // Columns must be marked before read, which holds only what was asked for.
    for (const auto& n : numeric) r.table.keep(n.second);
    if (timeColumn >= 0) r.table.keep_stamps(timeColumn);
    if (r.validColumn >= 0) r.table.keep(r.validColumn);
    r.table.read();

    // One flag per sample, shared by the steps below: a gap in one column invalidates the sample
    // for all columns. Whatever sets a flag has to run before mask_column.
    std::vector<std::uint8_t> missing(static_cast<std::size_t>(r.table.size()), 0);
    const auto read = [&](int column) {
        std::vector<float> values = numeric_column(r.table, column, missing);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!std::isfinite(values[i])) missing[i] = 1;
        return values;
    };
    for (const auto& [name, column] : numeric) r.columns[name] = read(column);
    if (r.table.tracker) r.positionUnit = "px";
    if (request.degrees.asked()) to_degrees(r, request);
    if (timeColumn >= 0) r.time = stamp_column(r.table, timeColumn, missing);
    if (!r.time.empty()) {
        const double interval = median_interval(r.time);
        r.timeUnit = request.timeUnit.empty() ? time_unit_for(interval) : request.timeUnit;
        if (request.timeUnit.empty())
            r.notes.push_back(r.table.path + ": time in " + r.timeUnit + ", median interval " +
                              interval_text(interval, r.timeUnit));
        check_increasing(r, missing);
    } else if (!request.timeUnit.empty()) {
        // Without a time column a given unit is still recorded; if none is given, the default ms
        // stands.
        r.timeUnit = request.timeUnit;
    }
    if (request.mask) r.mask = mask_column(r.table, r.validColumn, request.validValue ? &*request.validValue : nullptr, missing);
    return r;
}

std::string lines_of(const Recording& r, int first, int last) {
    return "lines " + std::to_string(r.table.lines[static_cast<std::size_t>(first)]) + " to " +
           std::to_string(r.table.lines[static_cast<std::size_t>(last)]);
}

const OptionList kRangeOptions = {
    {"start", "I", "first sample (index, inclusive)", ""},
    {"end", "J", "last sample (index, inclusive)", ""},
    {"from", "T", "first time (inclusive; 0.1s, 100ms, or in the time unit); or give --start/--end", ""},
    {"to", "T", "last time (inclusive)", ""},
};

// The answer has to go into LoadRequest::time before load runs, since pick_range can only use
// times already read.
TimeNeed range_time_need(const Options& o) {
    return o.has("from") || o.has("to") ? TimeNeed::Required : TimeNeed::None;
}

Range pick_range(const Recording& r, const Options& o, int limit) {
    const std::string& path = r.table.path;
    // limit bounds explicit values too: with 1000 samples and a limit of 800, the default end is
    // 799, and --end 900 is an error rather than being clipped.
    const int n = std::min(r.size(), limit);
    if ((o.has("start") || o.has("end")) && (o.has("from") || o.has("to")))
        throw InputError("give the range either as --start/--end or as --from/--to, not both");
    if (o.has("from") || o.has("to")) {
        if (r.time.empty()) throw InputError("--from/--to need a time column (--time-column)");
        const double firstTime = r.time.front(), lastTime = r.time[static_cast<std::size_t>(n - 1)];
        const auto outside = [&](const char* option, double t) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", t);
            return InputError(path + ": " + option + " " + text + " lies outside the recording (times " +
                              format_double(firstTime) + " to " + format_double(lastTime) + " " + r.timeUnit + ", " +
                              lines_of(r, 0, n - 1) + ")");
        };
        const double from = time_option(o, "from", r.timeUnit).value_or(-INFINITY),
                     to = time_option(o, "to", r.timeUnit).value_or(INFINITY);
        if (o.has("from") && !(from >= firstTime && from <= lastTime)) throw outside("--from", from);
        if (o.has("to") && !(to >= firstTime && to <= lastTime)) throw outside("--to", to);
        int first = -1, last = -1;
        // The range runs from the first match to the last and takes in whatever lies between. For
        // times 0, 10, 5, 20 with --from 10 --to 20 it is samples 1 to 3, including the one at 5,
        // which load has flagged as not increasing.
        for (int i = 0; i < n; ++i) {
            const double t = r.time[static_cast<std::size_t>(i)];
            if (t >= from && t <= to) {
                if (first < 0) first = i;
                last = i;
            }
        }
        // This needs both bounds, for instance 11 to 19 among times 0, 10, 20, or a --from later
        // than --to. With a single bound, the sample at the open end matches.
        if (first < 0) {
            char text[96];
            std::snprintf(text, sizeof text, "no sample has a time from %g to %g", from, to);
            throw InputError(path + ": empty range: " + text + " " + r.timeUnit);
        }
        return {first, last};
    }
    // option + 2 steps over the leading dashes, so one literal serves both the lookup and the
    // message.
    const auto index = [&](const char* option, int fallback) {
        const int v = o.has(option + 2) ? *o.count(option + 2) : fallback;
        if (v < 0 || v >= n)
            throw InputError(path + ": " + option + " " + std::to_string(v) + " lies outside the recording (" +
                             "samples 0 to " + std::to_string(n - 1) + ", " + lines_of(r, 0, n - 1) + ")");
        return v;
    };
    const Range range{index("--start", 0), index("--end", n - 1)};
    if (range.first > range.last)
        throw InputError(path + ": empty range: --start " + std::to_string(range.first) + " lies after --end " +
                         std::to_string(range.last));
    return range;
}

// One valid sample is enough. Without a mask every sample counts as valid, so any range that is
// not empty passes.
void require_valid_samples(const Recording& r, Range range, const std::string& column) {
    for (int i = range.first; i <= range.last; ++i)
        if (r.valid(i)) return;
    throw InputError(r.table.path + ": empty range: no valid sample of \"" + column + "\" in samples " +
                     std::to_string(range.first) + " to " + std::to_string(range.last) + " (" +
                     lines_of(r, range.first, range.last) + ")");
}

}  // namespace tavix::tool
