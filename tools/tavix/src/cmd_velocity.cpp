// tavix velocity: CalcVelocity_Lib over the range of a column.
#include <algorithm>
#include <cmath>

#include "Tavix_Lib.h"
#include "command.h"
#include "plotting.h"

namespace tavix::tool {

namespace {

// The velocity of one column over the range, and where it was formed.
struct Velocity {
    // One entry per sample of the range, so index 0 is the sample at range.first. Entries that are
    // not formed hold no usable velocity and must be checked against `formed` before use.
    std::vector<float> values;
    std::vector<bool> formed;  // both the sample and the one before valid
};

// Column and mask are shifted to the start of the range, whereas `time` is already cut to the
// range and is passed from its own beginning. Mixing the two conventions would pair positions with
// the wrong times.
Velocity velocity_of(const Recording& r, const std::string& column, Range range, const std::vector<float>& time,
                     std::int32_t window) {
    const int n = range.count();
    Velocity v;
    v.values.assign(static_cast<std::size_t>(n), 0.0f);
    CalcVelocity_Lib(v.values.data(), r[column].data() + range.first, time.data(), n, r.mask.data() + range.first,
                     window);
    v.formed.assign(static_cast<std::size_t>(n), false);
    // Starts at 1 because the first sample of the range has no predecessor within it, even when
    // the recording has an earlier sample. With valid samples 0, 1 and 3 of a range of four, entry
    // 1 alone is formed.
    for (int i = 1; i < n; ++i)
        v.formed[static_cast<std::size_t>(i)] = r.valid(range.first + i) && r.valid(range.first + i - 1);
    return v;
}

// Checks the options, loads the columns, and computes velocities for one or two columns over the
// same times. The table is written first; without --plot the function returns before the raw curve
// is computed.
void run_velocity(const Options& o, const std::vector<std::string>& files, Report& report) {
    const std::string column = o.text("column", o.text("x-column"));
    const bool speed = o.flag("speed");
    const std::string yColumn = o.text("y-column");
    // The speed combines two directions, and the same column twice would count one movement
    // double.
    if (speed && yColumn == column)
        throw InputError("--speed needs two columns: --column and --y-column are both \"" + column + "\"");
    LoadRequest request = LoadRequest::from(o);
    request.columns = {{column, "--column"}};
    if (speed) request.columns.push_back({yColumn, "--y-column"});
    request.time = TimeNeed::Required;
    const Recording r = load(files.front(), request);
    report.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    const std::int32_t window = *o.count("window");
    // Time stamps in seconds when they are in milliseconds, so that velocity
    // comes out per second.
    const double scale = r.timeUnit == "ms" ? 0.001 : 1.0;
    const int n = range.count();
    std::vector<float> time(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        time[static_cast<std::size_t>(i)] =
            static_cast<float>(r.time[static_cast<std::size_t>(range.first + i)] * scale);
    const Velocity vx = velocity_of(r, column, range, time, window);
    // Depends on the mask and the range alone, which both columns share, so the flags of the first
    // column serve the second as well.
    const std::vector<bool>& formed = vx.formed;
    // Stays empty without --speed, so its values may be read only under that flag, as the row loop
    // does.
    Velocity vy;
    if (speed) vy = velocity_of(r, yColumn, range, time, window);
    // A blank cell keeps a velocity that could not be formed apart from a true 0.
    const auto cell = [&](const Velocity& v, int i) {
        return formed[static_cast<std::size_t>(i)] ? str(v.values[static_cast<std::size_t>(i)]) : std::string();
    };

    TextTable& t = report.table;
    if (speed)
        t.header({"time", column, yColumn, column + "_velocity", yColumn + "_velocity", "speed", "valid"});
    else
        t.header({"time", column, column + "_velocity", "valid"});
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(range.first + i);
        row = {str(r.time[at]), str(r[column][at])};
        if (speed) row.push_back(str(r[yColumn][at]));
        row.push_back(cell(vx, i));
        if (speed) {
            row.push_back(cell(vy, i));
            // Components of 3 and 4 give a speed of 5. The sum of squares is formed in double and
            // narrowed at the end.
            const double sx = vx.values[static_cast<std::size_t>(i)], sy = vy.values[static_cast<std::size_t>(i)];
            row.push_back(formed[static_cast<std::size_t>(i)] ? str(static_cast<float>(std::sqrt(sx * sx + sy * sy)))
                                                              : std::string());
        }
        row.push_back(formed[static_cast<std::size_t>(i)] ? "1" : "0");
        t.row(row);
    }
    // The rows are written all the same, with blank velocities. A range of a single sample always
    // ends here, since formed[0] is false.
    if (std::find(formed.begin(), formed.end(), true) == formed.end())
        report.noResult.push_back(r.table.path + ": no velocity: no two successive valid samples of \"" + column +
                                  "\" in samples " + str(range.first) + " to " + str(range.last));
    if (!o.has("plot")) return;
    // A second pass with window 0 gives the unaveraged curve to draw behind the smoothed one; it
    // serves the plot alone.
    const Velocity raw = velocity_of(r, column, range, time, 0);
    const Axis axis = time_axis(r, range);
    // The routine averages over windows of 2 or more samples only.
    const std::string smoothed = window >= 2 ? "moving average over " + std::to_string(window) + " samples"
                                             : "window " + std::to_string(window) + ": not averaged";
    LineCollector rawLine(line("difference quotients (raw)", "raw", "#9ecae1", 1.2, {}, {}), axis.extent());
    LineCollector smoothLine(line(smoothed, "processed", "#08519c", 1.8, {}, {}), axis.extent());
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Both curves receive NAN where no velocity was formed, so the zeros the buffers started
        // with are not drawn as measurements.
        const bool ok = formed[at];
        rawLine.add(axis.x[at], ok ? raw.values[at] : NAN);
        smoothLine.add(axis.x[at], ok ? vx.values[at] : NAN);
    }
    Plot p;
    p.title = "CalcVelocity_Lib on " + column + ", samples " + str(range.first) + " to " + str(range.last) +
              ", window " + std::to_string(window);
    p.xLabel = axis.label;
    p.yLabel = column + " velocity (" + o.text("unit") + "/s)";
    p.series.push_back(rawLine.finish());
    p.series.push_back(smoothLine.finish());
    // Marks the same samples that have blank velocity cells, which includes the first sample of
    // the range.
    p.invalid = invalid_bands(axis.x, formed);
    p.invalidLabel = "no velocity (invalid samples)";
    p.zeroLine = true;
    report.plot = render_svg(p);
}

}  // namespace

// Registers run_velocity. The window defaults to 5 with 0 given as its bound, and the column falls
// back to --x-column when the command runs.
Command velocity_command() {
    return {
        .name = "velocity",
        .summary = "CalcVelocity_Lib: velocity of --column per second",
        .options = join({kRecordingOptions,
                         kRangeOptions,
                         {{"column", "NAME", "the column of positions (default: that of --x-column)", ""},
                          {"window", "W", "moving-average width in samples", "5", 0},
                          {"speed", "", "also the y velocity (--y-column) and the speed, sqrt(vx^2 + vy^2)", ""}}}),
        .plots = true,
        .run = run_velocity,
    };
}

}  // namespace tavix::tool
