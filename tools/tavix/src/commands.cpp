// The subcommands of tavix.  Each reads its recording(s), checks the columns
// and the range it was given, calls one routine of the library through its
// public header, and hands delimited text (and a plot) to Outputs, which puts
// them in place only when everything has succeeded.
#include "commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "Tavix_Lib.h"
#include "demo_recording.h"
#include "fit_job.h"
#include "options.h"
#include "output.h"
#include "svg_plot.h"
#include "table.h"

namespace tavix::tool {

namespace {

// Maps a command name to a function that does the whole job and returns the exit status. The
// recording commands share one path: parse the options against an accepted list, check the output
// paths, load the wanted columns with a mask, narrow them to an inclusive range of samples, call
// the library on plain float buffers, and collect text. Problems found on the way are thrown as
// InputError, which is why the commit of the outputs comes last. Translate and rotate work on the
// full recording instead of a range, and the demo feeds built-in text through the same loader and
// fit helpers.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- options

const std::vector<OptionDefinition> kCommon = {
    {"output", true},      {"delimiter", true},  {"decimal-comma", false},  {"time-column", true}, {"x-column", true},
    {"y-column", true},    {"valid-column", true}, {"valid-value", true}, {"time-unit", true},
    {"unit", true},
};
// Both ways of giving a range are accepted here; pick_range refuses a mixture of them.
const std::vector<OptionDefinition> kRange = {{"start", true}, {"end", true}, {"from", true}, {"to", true}};

// Joins the option groups into the list a command hands to Options. The groups are copied, so the
// shared constants stay as they are.
std::vector<OptionDefinition> accepted_options(std::initializer_list<std::vector<OptionDefinition>> groups) {
    std::vector<OptionDefinition> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

// --------------------------------------------------------------- recordings

// One recording with the columns a command asked for.
struct Recording {
    // Supplies the path and line numbers for messages, and the column positions that rewrite
    // needs.
    Table table;
    std::map<std::string, std::vector<float>> columns;  // by column name
    std::vector<float> time;                            // empty without a time column
    // One byte per sample. The fits, the velocity and the filter read it as signed and take 1 or
    // more as valid, while the correlations count a byte that is not 0.
    std::vector<std::uint8_t> mask;
    // Stays -1 with --valid-column none, so it has to be checked before it is used as an index.
    int validColumn = -1;

    int size() const { return table.size(); }
    // Throws std::out_of_range for a column that was not asked for in load. It returns a
    // reference, so pointers taken from its data stay good only as long as the recording lives.
    const std::vector<float>& operator[](const std::string& name) const { return columns.at(name); }
};

// None leaves the time column unread, IfPresent takes it when the table has it, and Required makes
// its absence an error.
enum class TimeNeed { None, IfPresent, Required };

// The one place that holds the default name, so a lookup and its message cannot drift apart.
std::string time_column(const Options& o) { return o.text("time-column", "time"); }

// Reads `path` and the named columns (each with the option that chooses it,
// for the error message), the time column as `need` says, and the mask.
Recording load(const std::string& path, const Options& o,
               const std::vector<std::pair<std::string, std::string>>& wanted, TimeNeed need,
               std::optional<std::string_view> builtIn = std::nullopt) {
    ReadOptions reading;
    if (const std::string* d = o.value("delimiter")) reading.delimiter = parse_delimiter(*d);
    reading.decimalComma = o.flag("decimal-comma");
    Recording r;
    // For built-in text the path serves as a name and nothing is read from it as a file.
    r.table = builtIn ? open_text(*builtIn, path, reading) : open_table(path, reading);
    // The columns this command uses, each held once as floats.
    std::vector<std::pair<std::string, int>> numeric;
    // Drops repeated names, as with --a x --b x, so a column is required and converted once. Both
    // uses then find the same entry in the map.
    for (const auto& [name, option] : wanted) {
        bool seen = false;
        for (const auto& n : numeric) seen = seen || n.first == name;
        if (!seen) numeric.push_back({name, r.table.require(name, option)});
    }
    const std::string timeName = time_column(o);
    int timeColumn = -1;
    // With IfPresent, the name "none" or a column the table lacks leaves the index at -1 and the
    // times empty. Required goes to the lookup either way, whose error then names --time-column.
    if (need == TimeNeed::Required || (need == TimeNeed::IfPresent && timeName != "none" && r.table.has(timeName)))
        timeColumn = r.table.require(timeName, "--time-column");
    const std::string validName = o.text("valid-column", "valid");
    if (validName != "none")
        r.validColumn = r.table.require(validName, "--valid-column (or --valid-column none)");
    // The columns are marked before read() is called, including the time and the valid column; one
    // left out here would not be requested from the table.
    for (const auto& n : numeric) r.table.keep(n.second);
    if (timeColumn >= 0) r.table.keep(timeColumn);
    if (r.validColumn >= 0) r.table.keep(r.validColumn);
    r.table.read();
    // Sized after read(), when the sample count is known. It is handed to the conversion of each
    // column in turn, so a gap in one column can invalidate the sample for the whole command.
    std::vector<std::uint8_t> missing(static_cast<std::size_t>(r.table.size()), 0);
    for (const auto& [name, column] : numeric) r.columns[name] = numeric_column(r.table, column, missing);
    if (timeColumn >= 0) r.time = numeric_column(r.table, timeColumn, missing);
    // Must come last: it takes the gaps gathered from the numeric columns and the time column.
    // Formed earlier, the mask would miss those of the columns converted after it.
    r.mask = mask_column(r.table, r.validColumn, o.value("valid-value"), missing);
    return r;
}

// Translates sample indices into the line numbers stored with the table, so a message points to
// places the user can find in the file. Both indices must lie within the recording.
std::string lines_of(const Recording& r, int first, int last) {
    return "lines " + std::to_string(r.table.lines[static_cast<std::size_t>(first)]) + " to " +
           std::to_string(r.table.lines[static_cast<std::size_t>(last)]);
}

// Both ends belong to the range, so 3 to 5 counts three samples, and loops over it run while i <=
// last.
struct Range {
    int first, last;
    int count() const { return last - first + 1; }
};

// The samples --start/--end (indices) or --from/--to (times) select, the
// whole recording by default; InputError for a bound outside the recording
// or an empty selection.  `limit` caps the default end (a shorter second
// recording).
Range pick_range(const Recording& r, const Options& o, int limit) {
    const std::string& path = r.table.path;
    // The bounds are checked against the shorter of the recording and the limit, so a range
    // accepted here fits both recordings of a pair.
    const int n = std::min(r.size(), limit);
    if ((o.has("start") || o.has("end")) && (o.has("from") || o.has("to")))
        throw InputError("give the range either as --start/--end or as --from/--to, not both");
    Range range{0, n - 1};
    if (o.has("from") || o.has("to")) {
        // A command that loads no times would otherwise read front() of an empty vector just
        // below.
        if (r.time.empty()) throw InputError("--from/--to need a time column (--time-column)");
        const std::string unit = o.text("time-unit", "ms");
        // Builds the error without throwing it, so the two checks below can share the text and
        // still show a throw at their own place.
        const auto outside = [&](const char* option, double t) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", t);
            return InputError(path + ": " + option + " " + text + " lies outside the recording (times " +
                              format_float(r.time.front()) + " to " + format_float(r.time[static_cast<std::size_t>(n - 1)]) +
                              " " + unit + ", " + lines_of(r, 0, n - 1) + ")");
        };
        // A bound that was not given becomes infinite, so --from alone selects everything from
        // that time on.
        const double from = o.number("from", -INFINITY), to = o.number("to", INFINITY);
        // Written as a negated condition so that NaN, which fails both comparisons, is refused as
        // well. The bounds are compared with the first time and with the time of sample n - 1.
        if (o.has("from") && !(from >= r.time.front() && from <= r.time[static_cast<std::size_t>(n - 1)]))
            throw outside("--from", from);
        if (o.has("to") && !(to >= r.time.front() && to <= r.time[static_cast<std::size_t>(n - 1)]))
            throw outside("--to", to);
        // Keeps the first and the last sample whose time lies within the bounds, both inclusive.
        // Times 0, 2, 4 and 6 with --from 1 --to 5 select samples 1 to 2.
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i) {
            const double t = r.time[static_cast<std::size_t>(i)];
            if (t >= from && t <= to) {
                if (first < 0) first = i;
                last = i;
            }
        }
        // Both bounds can lie inside the recording and still enclose no sample: with times 0, 2
        // and 4, --from 2.5 --to 3.5 falls between two of them. A --from above --to ends here too.
        if (first < 0) {
            char text[96];
            std::snprintf(text, sizeof text, "no sample has a time from %g to %g", from, to);
            throw InputError(path + ": empty range: " + text + " " + unit);
        }
        return {first, last};
    }
    // Skips the two dashes for the lookup, since Options knows the bare name, but shows them in
    // the message. The test runs on long long, so a huge number is refused before it is narrowed
    // to int.
    const auto index = [&](const char* option, long long fallback) {
        const long long v = o.integer(option + 2, fallback);
        if (v < 0 || v >= n)
            throw InputError(path + ": " + option + " " + std::to_string(v) + " lies outside the recording (" +
                             "samples 0 to " + std::to_string(n - 1) + ", " + lines_of(r, 0, n - 1) + ")");
        return static_cast<int>(v);
    };
    range.first = index("--start", 0);
    range.last = index("--end", n - 1);
    // Each index has passed its own check by now, so what is left to catch is their order. Equal
    // bounds are allowed and select one sample.
    if (range.first > range.last)
        throw InputError(path + ": empty range: --start " + std::to_string(range.first) + " lies after --end " +
                         std::to_string(range.last));
    return range;
}

// Stops at the first valid sample and throws when there is none, so a fit is not started on
// nothing. The byte is read as signed: 1 to 127 are valid, while 255 becomes -1 and is not.
void require_valid_samples(const Recording& r, Range range, const std::string& column) {
    for (int i = range.first; i <= range.last; ++i)
        if (static_cast<std::int8_t>(r.mask[static_cast<std::size_t>(i)]) >= 1) return;
    throw InputError(r.table.path + ": empty range: no valid sample of \"" + column + "\" in samples " +
                     std::to_string(range.first) + " to " + std::to_string(range.last) + " (" +
                     lines_of(r, range.first, range.last) + ")");
}

// ---------------------------------------------------------------- output

class TextTable {
public:
    explicit TextTable(const Options& o) {
        // The recording's delimiter, when it is given; whitespace is written as tabs.
        const char d = parse_delimiter(o.text("delimiter", "tab"));
        delimiter_ = d == ' ' ? '\t' : d;
    }
    void comment(const std::string& text) { text_ += "# " + text + "\n"; }
    void row(const std::vector<std::string>& cells) {
        // The delimiter goes before each cell except the first, so a row has no trailing one.
        // Cells are written as they come, without quoting.
        for (std::size_t c = 0; c < cells.size(); ++c) text_ += (c ? std::string(1, delimiter_) : "") + cells[c];
        text_ += "\n";
    }
    const std::string& text() const { return text_; }
    char delimiter() const { return delimiter_; }

private:
    char delimiter_ = '\t';
    std::string text_;
};

std::string str(int v) { return std::to_string(v); }
std::string str(float v) { return format_float(v); }

// Gives a fixed number of decimals for labels and messages, in contrast to str, which leaves the
// form to format_float.
std::string fixed(double v, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Before any work: the plot is an SVG, and every output goes to a
// directory that exists.
void check_outputs(const Options& o) {
    const std::string* p = o.value("plot");
    // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
    // name. Asking for 5 characters also refuses a bare ".svg".
    if (p && (p->size() < 5 || p->compare(p->size() - 4, 4, ".svg") != 0))
        throw InputError("--plot needs a file name ending in .svg, not \"" + *p + "\"");
    for (const char* option : {"output", "plot"}) {
        const std::string* file = o.value(option);
        if (!file) continue;
        const std::filesystem::path dir = std::filesystem::path(*file).parent_path();
        // With an error code, a failed query does not throw but counts as no directory, so the
        // user gets the message below. An empty parent means the current directory and needs no
        // check.
        std::error_code error;
        if (!dir.empty() && !std::filesystem::is_directory(dir, error))
            throw InputError(*file + ": cannot write: no directory " + dir.string());
    }
}

// Refuses both no file and several files. It is called as an argument of load, so the check comes
// before anything is opened.
std::string one_file(const Options& o, const char* command) {
    if (o.files().size() != 1)
        throw InputError(std::string("tavix ") + command + " reads one recording (see tavix help)");
    return o.files().front();
}

// The x axis of a plot: the time column when there is one, else the sample number.
struct Axis {
    // One value per sample of the range, so index 0 belongs to range.first.
    std::vector<double> x;
    std::string label;
};
Axis time_axis(const Recording& r, const Options& o, Range range) {
    Axis a;
    // Without times the x value is the sample number in the recording, not the position in the
    // range, so the plot agrees with the indices in the table.
    for (int i = range.first; i <= range.last; ++i)
        a.x.push_back(r.time.empty() ? i : r.time[static_cast<std::size_t>(i)]);
    a.label = r.time.empty() ? "sample" : "time (" + o.text("time-unit", "ms") + ")";
    return a;
}

// Gathers the settings of a curve in one call. Strings and points are taken by value and moved, so
// a caller can pass temporaries or keep its own copies.
Series line(std::string label, std::string cls, std::string colour, double width, std::vector<double> x,
            std::vector<double> y) {
    Series s;
    s.label = std::move(label);
    s.cssClass = std::move(cls);
    s.colour = std::move(colour);
    s.width = width;
    s.x = std::move(x);
    s.y = std::move(y);
    return s;
}

// ------------------------------------------------------------------- fits

FitRequest fit_request(const Options& o, const Recording& r, const std::string& column, Range range) {
    FitRequest q;
    // The request holds pointers into the recording's column and mask and does not own them, so
    // the recording has to outlive run_fit.
    q.samples = r[column].data();
    q.mask = r.mask.data();
    q.first = range.first;
    q.last = range.last;
    q.step = static_cast<int>(o.integer("decimate", 1));
    // Must come before the next check, which divides by the step.
    if (q.step < 1) throw InputError("--decimate must be 1 or more");
    // Asks for a second sample after decimation. With a step of 4, samples 0 to 3 give 3 / 4 = 0
    // and are refused, while 0 to 4 give 1 and leave samples 0 and 4.
    if ((range.last - range.first) / q.step < 1)
        throw InputError(r.table.path + ": empty range: samples " + str(range.first) + " to " + str(range.last) +
                         " hold no cycle; a fit needs at least two samples");
    // Set when given, and otherwise left as FitRequest starts out, in which case the estimates
    // come from the data.
    if (const auto a = o.number("amplitude")) q.amplitude = static_cast<float>(*a);
    if (const auto p = o.number("phase")) q.phase = static_cast<float>(*p);
    if (o.flag("fit-offset") && o.flag("no-fit-offset")) throw InputError("--fit-offset and --no-fit-offset contradict");
    // Fitting the offset is the default, so --fit-offset merely confirms it and the opposite flag
    // is the one that changes something.
    q.fitOffset = !o.flag("no-fit-offset");
    q.acceptance = static_cast<float>(o.number("accept", 0.5));
    // Negated so that NaN is refused together with 0 and negative values. The time limit below
    // uses the same form but allows 0.
    if (!(q.acceptance > 0.0f)) throw InputError("--accept must be above 0");
    q.timeLimit = static_cast<float>(o.number("time-limit", 2.0));
    if (!(q.timeLimit >= 0.0f)) throw InputError("--time-limit must be 0 or more seconds");
    require_valid_samples(r, range, column);
    return q;
}

Plot fit_plot(const FitResult& f, const Recording& r, const Options& o, const std::string& column,
              const std::string& routine) {
    const std::string unit = o.text("unit", "deg");
    // Covers every sample from first to last, also when the fit used every n-th one, so the curve
    // can be drawn finer than the fitted points.
    const Axis axis = time_axis(r, o, {f.first, f.last});
    Series valid = line("samples", "sample", "#1f77b4", 1.8, {}, {});
    valid.kind = Series::Kind::Points;
    std::vector<bool> flags;
    std::vector<double> fx, fy;
    // Entry k of the fit is sample k * step of the range: with a step of 4, the third entry (k =
    // 2) sits at axis position 8. Invalid samples get no point but do enter the flags, from which
    // the bands are drawn.
    for (int k = 0; k < f.count; ++k) {
        const double x = axis.x[static_cast<std::size_t>(k * f.step)];
        const bool ok = static_cast<std::int8_t>(f.mask[static_cast<std::size_t>(k)]) >= 1;
        flags.push_back(ok);
        fx.push_back(x);
        if (ok) valid.x.push_back(x), valid.y.push_back(f.samples[static_cast<std::size_t>(k)]);
    }
    std::vector<double> cx, cy;
    for (std::size_t i = 0; i < axis.x.size(); ++i) {
        cx.push_back(axis.x[i]);
        // The curve is evaluated in units of fitted samples, so a position in the range is divided
        // by the step as a double: position 6 with a step of 4 is 1.5.
        cy.push_back(f.curve(static_cast<double>(i) / f.step));
    }
    // A rejected fit is a flat line at the mean, for which amplitude and phase would tell nothing,
    // so the legend gives the mean instead.
    const std::string fitLabel =
        f.rejected ? "fit rejected: flat line at the mean, " + fixed(f.mean, 3) + " " + unit
                   : "fitted sine: amplitude " + fixed(f.amplitude, 3) + " " + unit + ", phase " + fixed(f.phase, 3) +
                         " rad, offset " + fixed(f.offset, 3) + " " + unit;
    Plot p;
    p.title = routine + " on " + column + ", samples " + str(f.first) + " to " + str(f.last) +
              (f.step > 1 ? " (every " + str(f.step) + ")" : "") + ": " + f.outcome();
    p.xLabel = axis.label;
    p.yLabel = column + " (" + unit + ")";
    p.series.push_back(std::move(valid));
    p.series.push_back(line(fitLabel, "fit", f.rejected ? "#7f7f7f" : "#d62728", 2.2, cx, cy));
    // Uses the decimated positions and flags, which have the same length; axis.x would have more
    // entries when the step is above 1.
    p.invalid = invalid_bands(fx, flags);
    return p;
}

const std::vector<OptionDefinition> kFitOptions = {
    {"column", true}, {"amplitude", true}, {"phase", true},      {"fit-offset", false}, {"no-fit-offset", false},
    {"accept", true}, {"time-limit", true}, {"decimate", true}, {"plot", true},
};

// Serves both fit commands. The flag picks the routine through the request, and the names shown in
// messages and in the plot title.
int cmd_fit(const std::vector<std::string>& args, bool fullSweep) {
    const Options o(args, accepted_options({kCommon, kRange, kFitOptions}));
    check_outputs(o);
    const std::string column = o.text("column", o.text("x-column", "x"));
    // Times matter just for the plot's axis and for a range given in times, so otherwise the
    // column is not read and its gaps do not invalidate samples.
    const Recording r = load(one_file(o, fullSweep ? "fit2" : "fit"), o, {{column, "--column"}},
                             o.has("plot") || o.has("from") || o.has("to") ? TimeNeed::IfPresent : TimeNeed::None);
    const Range range = pick_range(r, o, r.size());
    FitRequest q = fit_request(o, r, column, range);
    // fit_request does not set the sweep, so it has to be set before run_fit.
    q.fullSweep = fullSweep;
    const FitResult f = run_fit(q);

    TextTable t(o);
    t.row({"column", "start", "end", "step", "samples", "valid", "amplitude", "phase", "offset", "phase_deg",
           "acceptance", "outcome"});
    t.row({column, str(f.first), str(f.last), str(f.step), str(f.count), str(f.valid), str(f.amplitude),
           str(f.phase), str(f.offset), fixed(f.phase * 180.0 / kPi, 2), str(f.acceptance), f.outcome()});
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    // The plot is drawn and added before the commit, so an error while drawing leaves neither
    // output in place.
    if (const std::string* plot = o.value("plot"))
        out.add_file(*plot, render_svg(fit_plot(f, r, o, column, fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle")));
    out.commit();
    return 0;
}

// --------------------------------------------------------------- velocity

int cmd_velocity(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange, {{"column", true}, {"window", true}, {"plot", true}}}));
    check_outputs(o);
    const std::string column = o.text("column", o.text("x-column", "x"));
    // A velocity cannot be formed without times, so a recording that lacks them is refused while
    // loading.
    const Recording r = load(one_file(o, "velocity"), o, {{column, "--column"}}, TimeNeed::Required);
    const Range range = pick_range(r, o, r.size());
    const long long window = o.integer("window", 5);
    // Keeps the value within reach of the 32-bit argument it is cast to below.
    if (window < -1000000 || window > 1000000) throw InputError("--window is out of reach");
    // Time stamps in seconds when they are in milliseconds, so that velocity
    // comes out per second.
    const std::string timeUnit = o.text("time-unit", "ms");
    // Milliseconds alone are converted. A time unit other than ms or s is used as it stands, and
    // the axis label below then names that unit instead of seconds.
    const double scale = timeUnit == "ms" ? 0.001 : 1.0;
    const std::string perTime = timeUnit == "ms" || timeUnit == "s" ? "s" : timeUnit;
    const int n = range.count();
    std::vector<float> time(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        time[static_cast<std::size_t>(i)] = static_cast<float>(r.time[static_cast<std::size_t>(range.first + i)] * scale);
    // Position and mask are shifted to the start of the range, so the routine and the loops below
    // index all buffers from 0. A position outside the range is not seen by the routine.
    const float* position = r[column].data() + range.first;
    const std::uint8_t* mask = r.mask.data() + range.first;
    std::vector<float> velocity(static_cast<std::size_t>(n), 0.0f), raw(static_cast<std::size_t>(n), 0.0f);
    CalcVelocity_Lib(velocity.data(), position, time.data(), n, mask, static_cast<std::int32_t>(window));

    TextTable t(o);
    const std::string unit = o.text("unit", "deg");
    t.row({"time", column, column + "_velocity", "valid"});
    std::vector<bool> formed(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        // The test for i > 0 must stand first: it stops the read of mask[i - 1] at the first
        // sample, which would lie before the range and, when the range starts at 0, before the
        // array.
        formed[static_cast<std::size_t>(i)] = i > 0 && static_cast<std::int8_t>(mask[i]) >= 1 &&
                                              static_cast<std::int8_t>(mask[i - 1]) >= 1;
        t.row({str(r.time[static_cast<std::size_t>(range.first + i)]), str(position[i]),
               str(velocity[static_cast<std::size_t>(i)]), formed[static_cast<std::size_t>(i)] ? "1" : "0"});
    }
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    if (const std::string* plot = o.value("plot")) {
        // The same differences with window 0, needed just for the plot, go into their own buffer
        // so that the values already tabulated stay intact.
        CalcVelocity_Lib(raw.data(), position, time.data(), n, mask, 0);
        const Axis axis = time_axis(r, o, range);
        std::vector<double> rawY, smoothY;
        for (int i = 0; i < n; ++i) {
            const bool ok = formed[static_cast<std::size_t>(i)];
            // The buffers start at 0, so samples without a velocity are set to NAN for the plot;
            // otherwise they could be drawn as a standstill.
            rawY.push_back(ok ? raw[static_cast<std::size_t>(i)] : NAN);
            smoothY.push_back(ok ? velocity[static_cast<std::size_t>(i)] : NAN);
        }
        Plot p;
        p.title = "CalcVelocity_Lib on " + column + ", samples " + str(range.first) + " to " + str(range.last) +
                  ", window " + std::to_string(window);
        p.xLabel = axis.label;
        p.yLabel = column + " velocity (" + unit + "/" + perTime + ")";
        p.series.push_back(line("difference quotients (raw)", "raw", "#9ecae1", 1.2, axis.x, rawY));
        p.series.push_back(line("moving average over " + std::to_string(std::llabs(window)) + " samples", "processed",
                                "#08519c", 1.8, axis.x, smoothY));
        p.invalid = invalid_bands(axis.x, formed);
        p.invalidLabel = "no velocity (invalid samples)";
        p.zeroLine = true;
        out.add_file(*plot, render_svg(p));
    }
    out.commit();
    return 0;
}

// ---------------------------------------------------------------- kernels

// "1,2,1" as given, or "boxcar:N" or "gaussian:N" (N taps, sigma (N - 1) / 4)
// or "gaussian:N:SIGMA", each scaled to a sum of 1.
std::vector<float> parse_kernel(const Options& o) {
    const std::string* text = o.value("kernel");
    if (!text) throw InputError("--kernel is needed: a list (1,2,1), boxcar:N or gaussian:N[:SIGMA]");
    const auto bad = [&](const std::string& why) { return InputError("--kernel \"" + *text + "\": " + why); };
    std::vector<std::string> parts;
    // A colon marks a named shape and a comma a list of weights. The choice is made once for the
    // whole text, so a mixture fails later as a bad width or weight.
    const char separator = text->find(':') != std::string::npos ? ':' : ',';
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text->find(separator, from);
        // When no separator is left, npos is passed as the count and substr takes the rest. An
        // empty part is kept, so "1,,1" gives three parts.
        parts.push_back(text->substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    std::vector<float> kernel;
    if (separator == ':') {
        const std::string& name = parts[0];
        // The first part is the shape and the second the width; a third, sigma, is allowed for
        // gaussian alone.
        if ((name != "boxcar" && name != "gaussian") || parts.size() < 2 || parts.size() > (name == "gaussian" ? 3u : 2u))
            throw bad("expected boxcar:N, gaussian:N or gaussian:N:SIGMA");
        char* end = nullptr;
        const long width = std::strtol(parts[1].c_str(), &end, 10);
        // *end is not 0 when text follows the number, so "5x" is refused. Empty text yields 0 and
        // fails the lower bound.
        if (*end || width < 1 || width > 100001) throw bad("the width must be a whole number from 1 to 100001");
        // Five taps give a sigma of 1, and a single tap gives 0, which the weight formula below
        // has to treat separately.
        double sigma = (width - 1) / 4.0;
        if (parts.size() == 3) {
            sigma = std::strtod(parts[2].c_str(), &end);
            if (*end || !(sigma > 0)) throw bad("sigma must be a number above 0");
        }
        std::vector<double> weights;
        double sum = 0.0;
        for (long j = 0; j < width; ++j) {
            // The distance from the middle of the kernel: -2 to 2 for five taps, and -1.5 to 1.5
            // for four, where no tap sits on the centre.
            const double u = j - (width - 1) / 2.0;
            // With one tap sigma is 0 and the exponent would be 0 / 0, so the weight is set to 1
            // directly.
            weights.push_back(name == "boxcar" || sigma == 0 ? 1.0 : std::exp(-u * u / (2 * sigma * sigma)));
            sum += weights.back();
        }
        // The sum is known after the loop, so the scaling needs a second pass. It is done in
        // double and then narrowed: gaussian:5 becomes about 0.054, 0.244, 0.403, 0.244 and 0.054.
        for (const double w : weights) kernel.push_back(static_cast<float>(w / sum));
        return kernel;
    }
    for (const std::string& p : parts) {
        char* end = nullptr;
        const float v = std::strtof(p.c_str(), &end);
        // strtof on empty text stops at the terminator and returns 0, so without the test for an
        // empty part "1,,1" would pass with a middle weight of 0. Infinite and NaN weights are
        // refused as well.
        if (p.empty() || *end || !std::isfinite(v)) throw bad("\"" + p + "\" is not a weight");
        kernel.push_back(v);
    }
    return kernel;
}

// ------------------------------------------------------------------ filter

int cmd_filter(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange, {{"column", true}, {"kernel", true}, {"plot", true}}}));
    check_outputs(o);
    // Parsed before the recording is opened, so a mistake in the kernel is reported without
    // reading the data.
    const std::vector<float> kernel = parse_kernel(o);
    const std::string column = o.text("column", o.text("x-column", "x"));
    const Recording r = load(one_file(o, "filter"), o, {{column, "--column"}}, TimeNeed::IfPresent);
    const Range range = pick_range(r, o, r.size());
    const int n = range.count(), k = static_cast<int>(kernel.size());
    // A kernel of 3 weights needs 4 samples. The check must precede the call to Filter_Lib, which
    // receives both lengths.
    if (n < k + 1)
        throw InputError(r.table.path + ": samples " + str(range.first) + " to " + str(range.last) + " are " + str(n) +
                         "; a kernel of " + str(k) + " weights needs at least " + str(k + 1));
    const float* source = r[column].data() + range.first;
    const std::uint8_t* mask = r.mask.data() + range.first;
    // The last entries, which the filter leaves alone, keep the raw samples.
    std::vector<float> filtered(source, source + n);
    // Both buffers start at range.first, so the filter does not draw on samples outside the chosen
    // range.
    Filter_Lib(source, n, kernel.data(), k, filtered.data(), mask);

    TextTable t(o);
    const bool hasTime = !r.time.empty();
    std::vector<std::string> header;
    if (hasTime) header.push_back("time");
    // The first two entries are suffixes of the column name and the third is a full name, told
    // apart by its first letter. For the empty suffix, *h is the terminating 0, so the plain
    // column name comes out.
    for (const char* h : {"", "_filtered", "valid"}) header.push_back(*h == 'v' ? h : column + h);
    t.row(header);
    std::vector<bool> flags;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> row;
        if (hasTime) row.push_back(str(r.time[static_cast<std::size_t>(range.first + i)]));
        row.push_back(str(source[i]));
        row.push_back(str(filtered[static_cast<std::size_t>(i)]));
        // Printed as a signed number, in line with the validity test: a byte of 255 shows as -1.
        // The cell is the mask value itself, not 0 or 1.
        row.push_back(str(static_cast<int>(static_cast<std::int8_t>(mask[i]))));
        t.row(row);
        flags.push_back(static_cast<std::int8_t>(mask[i]) >= 1);
    }
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    if (const std::string* plot = o.value("plot")) {
        const Axis axis = time_axis(r, o, range);
        // Copies for the plot. The raw copy gets NAN at invalid samples, while the filtered one is
        // drawn as the filter left it.
        std::vector<double> raw(source, source + n), smooth(filtered.begin(), filtered.end());
        for (int i = 0; i < n; ++i)
            if (!flags[static_cast<std::size_t>(i)]) raw[static_cast<std::size_t>(i)] = NAN;
        Plot p;
        p.title = "Filter_Lib on " + column + ", samples " + str(range.first) + " to " + str(range.last) + ", kernel " +
                  o.text("kernel", "");
        p.xLabel = axis.label;
        p.yLabel = column + " (" + o.text("unit", "deg") + ")";
        p.series.push_back(line("raw " + column, "raw", "#9ecae1", 3.0, axis.x, raw));
        p.series.push_back(line("filtered, " + str(k) + " weights", "processed", "#08519c", 1.8, axis.x, smooth));
        p.invalid = invalid_bands(axis.x, flags);
        out.add_file(*plot, render_svg(p));
    }
    out.commit();
    return 0;
}

// ---------------------------------------------------------------- convolve

// y[i] = sum over j of kernel[j] * x[i - j], streamed through CONVOLVE in
// blocks: each block's convolution goes into a fresh accumulator that
// starts with the tail carried from the block before, and the part beyond
// the block becomes the next tail.  With blocks at least as long as the
// kernel the tail holds the whole overhang, so the result does not depend
// on the block size.
std::vector<float> convolve_stream(const float* x, int n, const std::vector<float>& kernel, int block) {
    const int k = static_cast<int>(kernel.size());
    std::vector<float> y(static_cast<std::size_t>(n));
    // Starting with zeros treats the samples before the range as 0, so the first outputs lack the
    // contributions of earlier samples.
    std::vector<float> tail(static_cast<std::size_t>(k), 0.0f), samples, accumulator;
    for (int at = 0; at < n; at += block) {
        const int length = std::min(block, n - at);
        samples.assign(x + at, x + at + length);
        // Rebuilt for each block, because the convolution of `length` samples with k weights
        // reaches beyond the block and nothing from the previous block may remain except the tail.
        accumulator.assign(static_cast<std::size_t>(length + k), 0.0f);
        // The last block can be shorter than the kernel, and then just the part of the tail that
        // falls inside it still matters.
        const int carried = std::min(length, k);
        std::copy(tail.begin(), tail.begin() + carried, accumulator.begin());
        // Overwrites the tail, so the old one must have been copied into the accumulator before
        // this call.
        CONVOLVE(samples.data(), length, kernel.data(), k, accumulator.data(), tail.data());
        // Takes the part that belongs to this block; what reaches past the final sample is
        // dropped, so y is as long as x. For x = 0,0,1,0, kernel 1,2,3 and blocks of 3, the first
        // block gives 0,0,1 and carries 2,3; the second adds the 2, and y is 0,0,1,2.
        std::copy(accumulator.begin(), accumulator.begin() + length, y.begin() + at);
    }
    return y;
}

// Runs the streaming convolution over the range and lists input and result side by side. CONVOLVE
// takes no mask, so the table has no valid column either.
int cmd_convolve(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange, {{"column", true}, {"kernel", true}, {"block", true}}}));
    check_outputs(o);
    const std::vector<float> kernel = parse_kernel(o);
    const long long block = o.integer("block", 256);
    // The lower bound is the condition under which the tail can hold the whole overhang, and the
    // upper one keeps the cast to int in range.
    if (block < static_cast<long long>(kernel.size()) || block > 100000000)
        throw InputError("--block " + std::to_string(block) + " is shorter than the kernel (" + str(static_cast<int>(kernel.size())) +
                         " weights): the carried tail would lose samples");
    const std::string column = o.text("column", o.text("x-column", "x"));
    const Recording r = load(one_file(o, "convolve"), o, {{column, "--column"}}, TimeNeed::IfPresent);
    const Range range = pick_range(r, o, r.size());
    const float* x = r[column].data() + range.first;
    const std::vector<float> y = convolve_stream(x, range.count(), kernel, static_cast<int>(block));
    TextTable t(o);
    const bool hasTime = !r.time.empty();
    std::vector<std::string> header;
    if (hasTime) header.push_back("time");
    header.push_back(column);
    header.push_back(column + "_convolved");
    t.row(header);
    for (int i = 0; i < range.count(); ++i) {
        std::vector<std::string> row;
        if (hasTime) row.push_back(str(r.time[static_cast<std::size_t>(range.first + i)]));
        row.push_back(str(x[i]));
        row.push_back(str(y[static_cast<std::size_t>(i)]));
        t.row(row);
    }
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    out.commit();
    return 0;
}

// ----------------------------------------------------- translate and rotate

// The recording as it was read, with the named columns replaced.
void rewrite(const Recording& r, const Options& o, const std::map<std::string, std::vector<float>>& replaced,
             Output& out) {
    // Holds pointers to the caller's vectors, not copies, so `replaced` has to live until
    // rewrite_table returns. The key is the column's position in the table, found by name.
    std::map<int, const std::vector<float>*> byIndex;
    for (const auto& [name, values] : replaced) byIndex[r.table.find(name)] = &values;
    // A temporary TextTable is made for its delimiter, so rewritten recordings follow the same
    // rule as the other tables.
    rewrite_table(r.table, byIndex, TextTable(o).delimiter(), out);
}

int cmd_translate(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, {{"dx", true}, {"dy", true}}}));
    check_outputs(o);
    // Without an offset the command would merely copy the recording, so it is refused as a likely
    // mistake in the call.
    if (!o.has("dx") && !o.has("dy")) throw InputError("tavix translate needs --dx and/or --dy");
    const std::string xName = o.text("x-column", "x"), yName = o.text("y-column", "y");
    // Lists just the axes that are shifted, so a recording without a y column can still be
    // translated by --dx.
    std::vector<std::pair<std::string, std::string>> wanted;
    if (o.has("dx")) wanted.push_back({xName, "--x-column"});
    if (o.has("dy")) wanted.push_back({yName, "--y-column"});
    const Recording r = load(one_file(o, "translate"), o, wanted, TimeNeed::None);
    std::map<std::string, std::vector<float>> replaced;
    for (const auto& [name, option] : wanted) {
        // A copy, because the routine works in place and the loaded recording is const.
        std::vector<float> values = r[name];
        const float offset = static_cast<float>(o.number(name == xName ? "dx" : "dy", 0.0));
        TranslateEye_Lib(values.data(), r.size(), &offset);
        replaced[name] = std::move(values);
    }
    Outputs out;
    rewrite(r, o, replaced, out.main(o.text("output", "")));
    out.commit();
    return 0;
}

// Rotates the entire recording: it takes no range options, and pick_range is not called.
int cmd_rotate(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, {{"angle", true}, {"about", true}}}));
    check_outputs(o);
    if (!o.has("angle")) throw InputError("tavix rotate needs --angle DEGREES");
    const float angle = static_cast<float>(*o.number("angle"));
    const std::string xName = o.text("x-column", "x"), yName = o.text("y-column", "y");
    const Recording r = load(one_file(o, "rotate"), o, {{xName, "--x-column"}, {yName, "--y-column"}}, TimeNeed::None);
    const int n = r.size();
    // The routines take one buffer with all n x values first and all n y values after them. The
    // count passed is n, the number of positions, not the length of the buffer.
    std::vector<float> positions(r[xName]);
    positions.insert(positions.end(), r[yName].begin(), r[yName].end());
    if (const std::string* about = o.value("about")) {
        float px = 0, py = 0;
        char tail = 0;
        // A full match converts exactly two items. A third means that text follows the point, and
        // fewer mean that a coordinate is missing or is not a number.
        if (std::sscanf(about->c_str(), "%f,%f%c", &px, &py, &tail) != 2)
            throw InputError("--about \"" + *about + "\" is not a point X,Y");
        const float dx = -px, dy = -py;  // the routine shifts by the negated centre
        TranslateRotateEye_Lib(positions.data(), n, &dx, &dy, &angle);
    } else {
        RotateEye_Lib(positions.data(), n, &angle);
    }
    std::map<std::string, std::vector<float>> replaced;
    // Undoes the layout above: the first n values are x again and the rest y.
    replaced[xName].assign(positions.begin(), positions.begin() + n);
    replaced[yName].assign(positions.begin() + n, positions.end());
    Outputs out;
    rewrite(r, o, replaced, out.main(o.text("output", "")));
    out.commit();
    return 0;
}

// ----------------------------------------------------------- correlations

// Series a and b: two columns of one recording, or one column (or --a and
// --b) of two recordings.  Both come with their masks.
struct Pair {
    // `second` stays empty when both series come from one recording; seriesB and size test
    // twoFiles before touching it.
    Recording first, second;
    bool twoFiles = false;
    std::string a, b;
    const std::vector<float>& seriesA() const { return first[a]; }
    const std::vector<float>& seriesB() const { return (twoFiles ? second : first)[b]; }
    // Two recordings may differ in length, and samples beyond the shorter one have no partner:
    // 5000 and 4800 samples give 4800 pairs.
    int size() const { return twoFiles ? std::min(first.size(), second.size()) : first.size(); }
};

// Checks the number of files and loads both series. With two files, b defaults to the column
// chosen for a, so one column is compared between recordings; with one file it defaults to the y
// column.
Pair load_pair(const Options& o, const char* command, TimeNeed need) {
    Pair p;
    const auto& files = o.files();
    if (files.empty() || files.size() > 2)
        throw InputError(std::string("tavix ") + command + " reads one recording (two columns) or two (see tavix help)");
    p.twoFiles = files.size() == 2;
    p.a = o.text("a", o.text("x-column", "x"));
    p.b = o.text("b", p.twoFiles ? p.a : o.text("y-column", "y"));
    if (p.twoFiles) {
        // Both files are read with the same options, so they have to agree in delimiter and in the
        // names of their time and valid columns.
        p.first = load(files[0], o, {{p.a, "--a"}}, need);
        p.second = load(files[1], o, {{p.b, "--b"}}, need);
    } else {
        p.first = load(files[0], o, {{p.a, "--a"}, {p.b, "--b"}}, need);
    }
    return p;
}

int cmd_corr(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange, {{"a", true}, {"b", true}}}));
    check_outputs(o);
    // Times are needed just to look up a range given in times. Otherwise the column may be absent
    // from the recording.
    const Pair p = load_pair(o, "corr", o.has("from") || o.has("to") ? TimeNeed::Required : TimeNeed::None);
    // The range comes from the first recording as indices and is applied to both, so samples are
    // paired by position, not by time.
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());  // the bounds must lie in both
    // Copied because the second recording's mask is merged in. A pair counts when both bytes are
    // not 0; with two files the merged mask holds 0 or 1.
    std::vector<std::uint8_t> mask(p.first.mask);
    if (p.twoFiles)
        for (int i = 0; i < p.size(); ++i)
            mask[static_cast<std::size_t>(i)] = mask[static_cast<std::size_t>(i)] && p.second.mask[static_cast<std::size_t>(i)];
    int valid = 0;
    // Counts bytes that are not 0 for the "valid" cell, so a negative valid value counts here too.
    for (int i = range.first; i <= range.last; ++i) valid += mask[static_cast<std::size_t>(i)] != 0;
    const float r = CorrCoefficient_Lib(p.seriesA().data(), p.seriesB().data(), mask.data(), range.first, range.last);
    TextTable t(o);
    t.row({"a", "b", "start", "end", "valid", "r"});
    t.row({p.a, p.b, str(range.first), str(range.last), str(valid), str(r)});
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    out.commit();
    return 0;
}

// Computes the lag curve of two series over the range, reports its peak in a comment line, and
// lists the correlation for each lag. Lags are counted in samples and also given in time when the
// first recording has a time column.
int cmd_xcorr(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange, {{"a", true}, {"b", true}, {"max-lag", true}, {"circular", false},
                                                   {"normaliser", true}, {"plot", true}}}));
    check_outputs(o);
    const Pair p = load_pair(o, "xcorr", TimeNeed::IfPresent);
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());
    const int n = range.count();
    const long long maxLag = o.integer("max-lag", 100);
    if (maxLag < 1 || maxLag > 100000000) throw InputError("--max-lag must be 1 or more");
    // Caps the lag at half the range: 120 samples with --max-lag 100 give 60. The curve buffer and
    // the indexing below use this capped value, while CrossCorrelate gets the requested one, so
    // both must follow the same cap.
    const int lags = static_cast<int>(std::min<long long>(maxLag, n / 2));
    // Catches a range of one sample, where n / 2 is 0 and the curve would be empty.
    if (lags < 1) throw InputError(p.first.table.path + ": samples " + str(range.first) + " to " + str(range.last) +
                                   " are too few for a lag window; give at least 2");
    const float normaliser = static_cast<float>(o.number("normaliser", 1.0));
    // Two entries per lag step: 60 lags make 120 entries for lags -60 to 59, and lag j is stored
    // at j + 60.
    std::vector<float> curve(static_cast<std::size_t>(2 * lags));
    // The series are shifted to the start of the range. Validity is not passed on, as the call has
    // no mask argument.
    const int peak = CrossCorrelate(p.seriesA().data() + range.first, n, p.seriesB().data() + range.first, n,
                                    static_cast<std::int32_t>(maxLag), o.flag("circular") ? 1 : 0, normaliser, curve.data());
    // The sample interval from the time column, for lags in time.
    const std::vector<float>& time = p.first.time;
    const bool hasTime = !time.empty() && n > 1;
    // The mean interval over the range: 500 samples from time 0 to 998 have 499 gaps of 2. The
    // first time is subtracted in double, which keeps digits that float would lose.
    const double interval = hasTime ? (static_cast<double>(time[static_cast<std::size_t>(range.last)]) -
                                       time[static_cast<std::size_t>(range.first)]) / (n - 1)
                                    : 1.0;
    const std::string unit = o.text("time-unit", "ms");
    TextTable t(o);
    // The peak is a signed lag, so it is shifted by `lags` to reach its place in the curve.
    const float peakValue = curve[static_cast<std::size_t>(peak + lags)];
    t.comment("peak lag " + str(peak) + " samples" + (hasTime ? " (" + fixed(peak * interval, 3) + " " + unit + ")" : "") +
              ", correlation " + str(peakValue) + "; positive: " + p.b + " follows " + p.a);
    std::vector<std::string> header{"lag"};
    if (hasTime) header.push_back("lag_" + unit);
    header.push_back("correlation");
    header.push_back("peak");
    t.row(header);
    std::vector<double> lx, ly;
    // Runs from -lags up to but not including lags, which matches the 2 * lags entries; j == lags
    // would read past the end.
    for (int j = -lags; j < lags; ++j) {
        const float v = curve[static_cast<std::size_t>(j + lags)];
        std::vector<std::string> row{str(j)};
        if (hasTime) row.push_back(fixed(j * interval, 3));
        row.push_back(str(v));
        row.push_back(j == peak ? "1" : "0");
        t.row(row);
        // The plot uses the same unit as its axis label, time when it is known and samples
        // otherwise. The marker below makes the same choice and so sits on the curve.
        lx.push_back(hasTime ? j * interval : j);
        ly.push_back(v);
    }
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    if (const std::string* plot = o.value("plot")) {
        Plot pl;
        pl.title = std::string("CrossCorrelate of ") + p.a + " and " + p.b + ", samples " + str(range.first) + " to " +
                   str(range.last) + (o.flag("circular") ? ", circular" : "");
        pl.xLabel = hasTime ? "lag (" + unit + "), positive: " + p.b + " follows " + p.a
                            : "lag (samples), positive: " + p.b + " follows " + p.a;
        // A normaliser of 1, 0 or NaN is labelled as computed by the routine; another value is
        // shown as the divisor.
        pl.yLabel = normaliser == 1.0f || normaliser == 0.0f || std::isnan(normaliser)
                        ? "correlation (normalised)"
                        : "correlation (sum of products / " + str(normaliser) + ")";
        pl.series.push_back(line("lag curve", "lag-curve", "#1f77b4", 2.0, lx, ly));
        pl.markers.push_back({hasTime ? peak * interval : peak, peakValue,
                              "peak: lag " + str(peak) + (hasTime ? " (" + fixed(peak * interval, 1) + " " + unit + ")" : "") +
                                  ", " + fixed(peakValue, 3)});
        pl.zeroLine = true;
        out.add_file(*plot, render_svg(pl));
    }
    out.commit();
    return 0;
}

// --------------------------------------------------------------- sum-bytes

int cmd_sum_bytes(const std::vector<std::string>& args) {
    const Options o(args, accepted_options({kCommon, kRange}));
    check_outputs(o);
    // Checked before loading, since validColumn would stay -1 and is used as an index into the
    // names further down.
    if (o.text("valid-column", "valid") == "none") throw InputError("tavix sum-bytes needs a valid column");
    // No numeric column is asked for, so the mask rests on the valid column, plus the time column
    // when the range is given in times.
    const Recording r = load(one_file(o, "sum-bytes"), o, {}, o.has("from") || o.has("to") ? TimeNeed::Required : TimeNeed::None);
    const Range range = pick_range(r, o, r.size());
    // Sums the mask bytes as load formed them, so --valid-value takes effect before the sum.
    const std::int32_t sum = SumByteArry(r.mask.data() + range.first, range.count());
    TextTable t(o);
    t.row({"column", "start", "end", "sum"});
    t.row({r.table.names[static_cast<std::size_t>(r.validColumn)], str(range.first), str(range.last), std::to_string(sum)});
    Outputs out;
    out.set_main(o.text("output", ""), t.text());
    out.commit();
    return 0;
}

// -------------------------------------------------------------------- demo

std::string ordinal(long long n) {
    if (n == 1) return "";
    const char* suffix = n % 10 == 2 && n % 100 != 12 ? "nd" : n % 10 == 3 && n % 100 != 13 ? "rd" : n % 10 == 1 && n % 100 != 11 ? "st" : "th";
    return std::to_string(n) + suffix;
}

int cmd_demo(const std::vector<std::string>& args) {
    const Options o(args, {{"plot", true}, {"cycle", true}, {"time-limit", true}, {"decimate", true}, {"output", true}});
    check_outputs(o);
    if (!o.files().empty()) throw InputError("tavix demo runs on its built-in recording and reads no file");
    const std::string plotPath = o.text("plot", "tavix-demo.svg");
    // An Options without arguments, so the built-in recording is read with the default column
    // names and units whatever the user typed.
    const Options defaults({}, {});
    const Recording r = load("pursuit-1hz-500hz.tsv (built in)", defaults, {{"x", ""}, {"target", ""}},
                             TimeNeed::Required, demo_recording());
    // The target moves at 1 Hz: one cycle is 1000 ms, 500 samples.
    const double interval = (r.time.back() - r.time.front()) / (r.size() - 1);
    const int period = static_cast<int>(std::lround(1000.0 / interval));
    // A cycle shares its last sample with the next, so whole cycles are counted in gaps: with a
    // period of 500, 1001 samples hold two cycles and 1000 hold one.
    const int cycles = (r.size() - 1) / period;
    const long long plotCycle = o.integer("cycle", 2);
    // Guarantees that the loop below meets the chosen cycle, which is what makes it valid to
    // dereference `plotted` afterwards.
    if (plotCycle < 1 || plotCycle > cycles)
        throw InputError("--cycle must be 1 to " + std::to_string(cycles));

    // Every 4th sample (125 per cycle) and half a second per fit keep the
    // whole demo within a few seconds.
    const std::string timeLimit = o.text("time-limit", "0.5");
    // Builds an argument list as if typed, so fit_request applies its usual checks and defaults to
    // the demo as well.
    Options fitOptions({"--time-limit", timeLimit, "--decimate", o.text("decimate", "4")},
                       {{"time-limit", true}, {"decimate", true}});

    std::string text;
    // One buffer serves all lines, so each must be appended to the text before the next snprintf
    // overwrites it.
    char line[512];
    std::snprintf(line, sizeof line,
                  "tavix demo: smooth pursuit of a dot moving as a 1 Hz sine, %d samples at %.0f Hz, %d cycles,\n"
                  "blinks marked invalid; FitToSineCycle on each cycle of x (every %s sample, offset fitted,\n"
                  "accepted when the squared error is at most half the spread, %s s per fit)\n\n",
                  r.size(), 1000.0 / interval, cycles, ordinal(fitOptions.integer("decimate", 4)).c_str(), timeLimit.c_str());
    text += line;
    std::snprintf(line, sizeof line, "%-6s %-11s %6s %10s %9s %9s %9s  %-20s %8s\n", "cycle", "samples", "valid",
                  "amplitude", "phase", "phase", "offset", "outcome", "seconds");
    text += line;
    std::snprintf(line, sizeof line, "%-6s %-11s %6s %10s %9s %9s %9s  %-20s %8s\n", "", "", "", "(deg)", "(rad)",
                  "(deg)", "(deg)", "", "");
    text += line;
    std::optional<FitResult> plotted;
    for (int c = 0; c < cycles; ++c) {
        // Both ends are inclusive, so cycle 1 is samples 0 to 500 and cycle 2 is 500 to 1000 for a
        // period of 500.
        const Range range{c * period, (c + 1) * period};
        const FitResult f = run_fit(fit_request(fitOptions, r, "x", range));
        std::snprintf(line, sizeof line, "%-6d %-11s %6d %10.3f %9.3f %9.1f %9.3f  %-20s %8.3f\n", c + 1,
                      (std::to_string(range.first) + "-" + std::to_string(range.last)).c_str(), f.valid,
                      f.amplitude, f.phase, f.phase * 180.0 / kPi, f.offset, f.outcome().c_str(), f.seconds);
        text += line;
        // Keeps a copy of the one result to be drawn; cycles are numbered from 1 for the user and
        // from 0 in the loop.
        if (c + 1 == plotCycle) plotted = f;
    }
    // The eye's lag behind the target, from the cross-correlation of the two.
    const int n = r.size();
    // Twice the maximum lag of 50 passed below, which is also the shift used to index the peak.
    // The three numbers have to change together.
    std::vector<float> curve(100);
    // The target goes first and the eye second, so a positive lag means that the eye follows the
    // target.
    const int lag = CrossCorrelate(r["target"].data(), n, r["x"].data(), n, 50, 0, 1.0f, curve.data());
    std::snprintf(line, sizeof line, "\neye lags the target by %d samples (%.0f ms), CrossCorrelate peak %.3f\n", lag,
                  lag * interval, static_cast<double>(curve[static_cast<std::size_t>(lag + 50)]));
    text += line;
    text += "timed out: the search had not ended by its own rule within the time limit; the best grid point\n"
            "found by then is the result (a search that keeps restarting ends this way)\n";
    text += "plot of cycle " + std::to_string(plotCycle) + " written to " + plotPath + "\n";

    Outputs out;
    out.set_main(o.text("output", ""), text);
    Plot plot = fit_plot(*plotted, r, defaults, "x", "FitToSineCycle");
    plot.title = "Demo, cycle " + std::to_string(plotCycle) + ": " + plot.title;
    // The text above already says that the plot was written; both are put in place by the same
    // commit, so the line is not shown when the plot fails.
    out.add_file(plotPath, render_svg(plot));
    out.commit();
    return 0;
}

}  // namespace

// The help text as one raw string. The names, defaults and options in it are typed by hand, so a
// change to a command or to its accepted options has to be repeated here.
std::string usage() {
    return R"(tavix: eye-movement recordings through the Tavix_Lib routines

usage: tavix COMMAND [options] RECORDING...

commands:
  fit        FitToSineCycle: one sine cycle over --start..--end of --column
  fit2       FitToSine2CosCycle: the same fit with a full phase sweep
  velocity   CalcVelocity_Lib: velocity of --column (per second for times in ms), --window W
  filter     Filter_Lib: smooth --column with --kernel 1,2,1 | boxcar:N | gaussian:N[:SIGMA]
  convolve   CONVOLVE: stream --column through --kernel in blocks of --block N (default 256)
  translate  TranslateEye_Lib: add --dx to x and/or --dy to y
  rotate     RotateEye_Lib / TranslateRotateEye_Lib: --angle DEG, about the origin or --about X,Y
  corr       CorrCoefficient_Lib: r of --a and --b (default x, y; or one column of two recordings)
  xcorr      CrossCorrelate: lag curve and peak lag of --a and --b, --max-lag N (100), --circular,
             --normaliser V (1: computed)
  sum-bytes  SumByteArry: sum of the valid column
  demo       fit every cycle of the built-in pursuit recording and plot one (--plot FILE.svg, --cycle N)
  help       this text

recordings: delimited text (tab or comma), a header line naming the columns
  --time-column NAME (time; "none": plot by sample number)  --x-column NAME (x)  --y-column NAME (y)
  --valid-column NAME (valid; "none": every sample valid)
  --valid-value V   a sample is valid when its valid cell equals V (default: the cell is the mask byte)
  --time-unit ms|s (ms)  --unit NAME (deg)   units for labels; velocity converts ms to s
  empty cells and NaN mark their samples invalid
range:   --start I --end J (sample indices, inclusive) or --from T --to T (times)
fits:    --amplitude A --phase P (estimates; default: from the data), --fit-offset | --no-fit-offset,
         --accept F (0.5), --time-limit S (2), --decimate N (every N-th sample)
output:  --output FILE (default: standard output), --delimiter tab|comma, --plot FILE.svg
         (fit, fit2, velocity, filter, xcorr)

Bad input exits with status 2 and leaves no output file.
)";
}

int run_command(const std::string& name, const std::vector<std::string>& args) {
    // Built on the first call and kept for later ones. The fit entries are lambdas because cmd_fit
    // takes a second argument; the others already have the stored signature. "help" has no entry,
    // so it must be handled before this function is called.
    static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
        {"fit", [](const auto& a) { return cmd_fit(a, false); }},
        {"fit2", [](const auto& a) { return cmd_fit(a, true); }},
        {"velocity", cmd_velocity},
        {"filter", cmd_filter},
        {"convolve", cmd_convolve},
        {"translate", cmd_translate},
        {"rotate", cmd_rotate},
        {"corr", cmd_corr},
        {"xcorr", cmd_xcorr},
        {"sum-bytes", cmd_sum_bytes},
        {"demo", cmd_demo},
    };
    const auto it = commands.find(name);
    // Tested before the iterator is used. The InputError takes the same way out as one thrown
    // inside a command.
    if (it == commands.end()) throw InputError("unknown command \"" + name + "\" (see tavix help)");
    return it->second(args);
}

}  // namespace tavix::tool
