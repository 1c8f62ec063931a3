// tavix velocity: CalcVelocity_Lib over the range of a column.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/fit_job.h"
#include "commands/shared/reading.h"
#include "host/saccades/recording_saccades.h"
#include "host/velocity/velocity.h"
#include "host/velocity/velocity_window.h"
#include "plots/command_plots.h"

namespace tavix::tool {

using host::float_stamps;
using host::FloatStamps;
using host::Velocity;

namespace {

using host::velocity_of;

// Turns a column of positions into velocities over a range, and with --speed a second column and
// the combined speed too. run_velocity loads the recording through load_for_velocity, which may
// desaccade it first, converts the range's stamps once and hands them to velocity_of for each
// column. The table is built row by row from the results, and a plot sets the unaveraged
// velocities beside the averaged ones. Results are indexed from the start of the range but the
// recording from its own start, which is why the stamps are shifted by range.first here.
double centre_time(const Recording& r, Range range, std::int32_t window, int i) {
    return host::centre_time(r.time.data() + range.first, range.count(), window, i);
}

// The recording with its stamps and `columns`, desaccaded when asked.
Recording load_for_velocity(const host::RecordingSettings& s, const std::string& file,
                            const std::vector<std::pair<std::string, std::string>>& columns, JobResult& result) {
    LoadRequest request = load_request(s);
    request.columns = columns;
    request.time = TimeNeed::Required;
    // Desaccading works on the two gaze columns, whichever column the velocity is wanted for, so
    // they have to join the request before the file is loaded.
    if (s.desaccadeMs) host::read_gaze_too(request);
    Recording r = load(file, request);
    if (s.desaccadeMs) host::desaccade(r, request.xColumn, request.yColumn, s.saccades, *s.desaccadeMs);
    // Notes are passed on after desaccading, so that anything it adds to them is reported as well.
    result.note(r.notes);
    return r;
}

void run_velocity(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const std::string column = o.text("column", o.text("x-column"));
    const bool speed = o.flag("speed");
    const std::string yColumn = o.text("y-column");
    // Refused before any file is read. The same column twice would give a speed of sqrt(2) times
    // the absolute velocity, which means nothing.
    if (speed && yColumn == column)
        throw InputError("--speed needs two columns: --column and --y-column are both \"" + column + "\"");
    std::vector<std::pair<std::string, std::string>> read{{column, "--column"}};
    if (speed) read.push_back({yColumn, "--y-column"});
    const Recording r = load_for_velocity(*result.settings, files.front(), read, result);
    const std::vector<std::uint8_t>& taken = r.saccadeMarks;
    const Range range = pick_range(r, o, r.size());
    const std::int32_t window = *o.count("window");
    const int n = range.count();
    // One set of stamps serves every velocity_of call below, so x, y, averaged and raw velocities
    // share the same time base.
    const FloatStamps stamps = host::routine_stamps(r, range);
    const bool centre = o.flag("centre");
    const Velocity vx = velocity_of(r, column, range, stamps, window);
    // The first column's result decides for the whole row: the y velocity and the speed are left
    // empty by this same vector.
    const std::vector<bool>& formed = vx.formed;
    Velocity vy;
    if (speed) vy = velocity_of(r, yColumn, range, stamps, window);
    // An empty cell, not a zero, marks a sample without a velocity, so that it cannot be mistaken
    // for an eye at rest.
    const auto cell = [&](const Velocity& v, int i) {
        return formed[static_cast<std::size_t>(i)] ? str(v.values[static_cast<std::size_t>(i)]) : std::string();
    };

    TextTable& t = result.table;
    std::vector<std::string> names =
        speed ? std::vector<std::string>{"time",  column, yColumn, column + "_velocity", yColumn + "_velocity",
                                         "speed", "valid"}
              : std::vector<std::string>{"time", column, column + "_velocity", "valid"};
    // Desaccaded: a column marks the samples its saccades took (invalid for
    // the routine; the valid column stays the sample's as read).
    if (!taken.empty()) names.push_back("saccade");
    t.header(names);
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) {
        // Two indexes run side by side: with a range starting at 100, i = 5 is sample 105. Stamps,
        // positions and saccade marks take the latter, velocities and formed take i.
        const auto at = static_cast<std::size_t>(range.first + i);
        // With --centre the time is that of the row's velocity: none without one.
        const bool formedHere = formed[static_cast<std::size_t>(i)];
        row = {centre ? (formedHere ? format_double(centre_time(r, range, window, i)) : std::string())
                      : format_double(r.time[at]),
               str(r[column][at])};
        if (speed) row.push_back(str(r[yColumn][at]));
        row.push_back(cell(vx, i));
        if (speed) {
            row.push_back(cell(vy, i));
            // The squares are summed in double and only the root is narrowed to float: 3 and 4
            // give 5, while 1e20 squared is 1e40, more than a float can hold.
            const double sx = vx.values[static_cast<std::size_t>(i)], sy = vy.values[static_cast<std::size_t>(i)];
            row.push_back(formed[static_cast<std::size_t>(i)] ? str(static_cast<float>(std::sqrt(sx * sx + sy * sy)))
                                                              : std::string());
        }
        // The marks are empty without desaccading, so that is tested before indexing. A sample a
        // saccade took shows valid 1 and saccade 1, although the routine saw it as invalid; a
        // sample that was unusable when read shows 0 and 0.
        const bool taken_here = !taken.empty() && taken[at];
        row.push_back(r.valid(range.first + i) || taken_here ? "1" : "0");  // the sample's, as read
        if (!taken.empty()) row.push_back(taken_here ? "1" : "0");
        t.row(row);
    }
    // This is reported beside the table, not thrown: the rows with stamps and positions are still
    // written. One formed velocity anywhere in the range is enough to avoid it.
    if (std::find(formed.begin(), formed.end(), true) == formed.end())
        result.noResult.push_back(r.table.path + ": no velocity: " +
                                  (host::averages(window) ? "no whole window of " + std::to_string(std::abs(window)) +
                                                                " quotients of valid samples of \""
                                                          : std::string("no two successive valid samples of \"")) +
                                  column + "\" in samples " + str(range.first) + " to " + str(range.last));
    if (!o.has("plot")) return;
    // With --speed the plot draws the speed, from the raw and the averaged
    // velocities of both columns alike.
    const Velocity raw = velocity_of(r, column, range, stamps, 0);
    // A window of 0 asks for the plain quotients. The averaged velocities from above are reused
    // for the second line, so the plot and the table show the same numbers.
    const Velocity rawY = speed ? velocity_of(r, yColumn, range, stamps, 0) : Velocity();
    // Draws the signed velocity of one column, or the speed from both, rounded through float as in
    // the table. The second argument is read only with --speed; otherwise it may be an empty
    // Velocity.
    const auto drawn = [&](const Velocity& v, const Velocity& w, std::size_t at) {
        if (!speed) return static_cast<double>(v.values[at]);
        const double sx = v.values[at], sy = w.values[at];
        return static_cast<double>(static_cast<float>(std::sqrt(sx * sx + sy * sy)));
    };
    const Axis axis = time_axis(r, range);
    // The routine averages over windows of 2 or more samples only.
    const std::string smoothed = window >= 2 ? "moving average over " + std::to_string(window) + " samples"
                                             : "window " + std::to_string(window) + ": not averaged";
    LineCollector rawLine(line("difference quotients (raw)", "raw", "#9ecae1", 1.2, {}, {}), axis.extent());
    LineCollector smoothLine(line(smoothed, "processed", "#08519c", 1.8, {}, {}), axis.extent());
    // With --centre each velocity is drawn at the time it belongs to.
    const auto when = [&](const Velocity& v, std::int32_t w, int i) {
        // The window has to be the one v was computed with, as the centre depends on it: with the
        // default 5 the averaged line sits 1.5 samples before its sample and the raw line half a
        // sample. Samples without a velocity have no centre and fall back to their own stamp.
        return centre && v.formed[static_cast<std::size_t>(i)] ? centre_time(r, range, w, i)
                                                               : axis.x[static_cast<std::size_t>(i)];
    };
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A sample without a velocity is added as NaN and not skipped, so the collector learns
        // where the line has a gap.
        rawLine.add(when(raw, 0, i), raw.formed[at] ? drawn(raw, rawY, at) : NAN);
        smoothLine.add(when(vx, window, i), formed[at] ? drawn(vx, vy, at) : NAN);
    }
    Plot p;
    p.title = "CalcVelocity_Lib on " + (speed ? column + " and " + yColumn : column) + ", samples " + str(range.first) +
              " to " + str(range.last) + ", window " + std::to_string(window);
    p.xLabel = axis.label;
    p.yLabel = (speed ? "speed" : column + " velocity") + std::string(" (") + unit_label(o, r, column) + "/s)";
    p.series.push_back(rawLine.finish());
    p.series.push_back(smoothLine.finish());
    // The bands follow the averaged velocities, so they can also cover samples where the raw line
    // still has a value, such as the first few of a stretch.
    p.invalid = invalid_bands(axis.x, formed);
    p.invalidLabel = "no velocity (invalid samples)";
    // A speed is never negative, so a zero line helps only with the signed velocity of a single
    // column.
    p.zeroLine = !speed;
    result.plot = render_svg(p);
}

// Worked through for W = 5: sample i averages the quotients i-3 to i+1. Each lies half a sample
// before its index, so their centre is i - 1 - 0.5, or 1.5 samples early. For W = 4 the quotients
// are i-2 to i+1 and the centre is i - 0.5 - 0.5, 1 sample early.
const char* const kVelocityNotes =
    "The routine's quotient at a sample is (x[i] - x[i-1]) / (t[i] - t[i-1]): it belongs to the time halfway\n"
    "between the two samples.  A window W of 2 or more averages the quotients of samples i + W/2 - W to\n"
    "i + W/2 - 1 (W/2 rounded down) at every sample but the first W and the last W of its call, so a velocity\n"
    "belongs to a time 1.5 samples before its sample for an odd W (the default 5), 1 sample for an even W,\n"
    "and half a sample without averaging (W of 0 or 1).  The routine is called on each stretch between trial\n"
    "boundaries and breaks in the stamps (successive stamps more than 1.5 median intervals apart), so no\n"
    "quotient spans them.  A velocity is written only where the routine averaged a whole window of quotients\n"
    "it formed from two valid samples (with W of 0 or 1, where it formed the quotient so); elsewhere the cell\n"
    "is empty: next to a gap or a break, and at the first and last W samples of a stretch.  The time column is\n"
    "the sample's stamp as read; --centre writes the centre of the velocity's window instead (empty without a\n"
    "velocity, so the times written increase).  The valid column is the sample's validity as read.  Time\n"
    "stamps go to the routine as floats from the first stamp of the range, in milliseconds or in mean\n"
    "intervals, whichever holds the intervals better; a range whose float stamps cannot hold an interval to\n"
    "1e-4 of the median interval is refused.\n";

}  // namespace

Command velocity_command() {
    return {
        .name = "velocity",
        .summary = "CalcVelocity_Lib: velocity of --column per second",
        .notes = kVelocityNotes,
        .options = join({kRecordingOptions,
                         kRangeOptions,
                         {{"column", "NAME", "the column of positions (default: that of --x-column)", ""},
                          {"window", "W", "moving-average width in samples", "5", 0},
                          {"speed", "", "also the y velocity (--y-column) and the speed, sqrt(vx^2 + vy^2)", ""},
                          {"centre", "", "write the time of each velocity's window centre, not its sample's", ""}},
                         kDesaccadeOptions}),
        .plots = true,
        .run = run_velocity,
    };
}

}  // namespace tavix::tool
