// tavix velocity: CalcVelocity_Lib over the range of a column.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Tavix_Lib.h"
#include "command.h"
#include "plotting.h"

namespace tavix::tool {

namespace {

void run_velocity(const Options& o, const std::vector<std::string>& files, Report& report) {
    const std::string column = o.text("column", o.text("x-column"));
    LoadSpec spec = LoadSpec::from(o);
    spec.columns = {{column, "--column"}};
    spec.time = TimeNeed::Required;
    const Recording r = load(files.front(), spec);
    report.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    const std::int32_t window = *o.count("window");
    // Time stamps in seconds when they are in milliseconds, so that velocity
    // comes out per second.
    const double scale = r.timeUnit == "ms" ? 0.001 : 1.0;
    const int n = range.count();
    std::vector<float> time(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        time[static_cast<std::size_t>(i)] = static_cast<float>(r.time[static_cast<std::size_t>(range.first + i)] * scale);
    const float* position = r[column].data() + range.first;
    const std::uint8_t* mask = r.mask.data() + range.first;
    std::vector<float> velocity(static_cast<std::size_t>(n), 0.0f), raw(static_cast<std::size_t>(n), 0.0f);
    CalcVelocity_Lib(velocity.data(), position, time.data(), n, mask, window);

    TextTable& t = report.table;
    t.header({"time", column, column + "_velocity", "valid"});
    std::vector<bool> formed(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        formed[static_cast<std::size_t>(i)] = i > 0 && r.valid(range.first + i) && r.valid(range.first + i - 1);
        t.row({str(r.time[static_cast<std::size_t>(range.first + i)]), str(position[i]),
               formed[static_cast<std::size_t>(i)] ? str(velocity[static_cast<std::size_t>(i)]) : std::string(),
               formed[static_cast<std::size_t>(i)] ? "1" : "0"});
    }
    if (std::find(formed.begin(), formed.end(), true) == formed.end())
        report.noResult.push_back(r.table.path + ": no velocity: no two successive valid samples of \"" + column + "\" in samples " +
                                  str(range.first) + " to " + str(range.last));
    if (!o.has("plot")) return;
    CalcVelocity_Lib(raw.data(), position, time.data(), n, mask, 0);
    const Axis axis = time_axis(r, range);
    std::vector<double> rawY, smoothY;
    for (int i = 0; i < n; ++i) {
        const bool ok = formed[static_cast<std::size_t>(i)];
        rawY.push_back(ok ? raw[static_cast<std::size_t>(i)] : NAN);
        smoothY.push_back(ok ? velocity[static_cast<std::size_t>(i)] : NAN);
    }
    Plot p;
    p.title = "CalcVelocity_Lib on " + column + ", samples " + str(range.first) + " to " + str(range.last) +
              ", window " + std::to_string(window);
    p.xLabel = axis.label;
    p.yLabel = column + " velocity (" + o.text("unit") + "/s)";
    p.series.push_back(line("difference quotients (raw)", "raw", "#9ecae1", 1.2, axis.x, rawY));
    p.series.push_back(line("moving average over " + std::to_string(std::abs(window)) + " samples", "processed",
                            "#08519c", 1.8, axis.x, smoothY));
    p.invalid = invalid_bands(axis.x, formed);
    p.invalidLabel = "no velocity (invalid samples)";
    p.zeroLine = true;
    report.plot = render_svg(p);
}

}  // namespace

Command velocity_command() {
    Command c;
    c.name = "velocity";
    c.summary = "CalcVelocity_Lib: velocity of --column per second";
    c.options = join({kRecordingOptions, kRangeOptions,
                      {{"column", "NAME", "the column of positions", "--x-column"},
                       {"window", "W", "moving-average width in samples", "5", 0}}});
    c.plots = true;
    c.run = run_velocity;
    return c;
}

}  // namespace tavix::tool
