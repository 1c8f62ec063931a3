// tavix demo: every cycle of the built-in pursuit recording fitted, one
// plotted, and the eye's lag behind the target.
#include <cmath>
#include <cstdio>
#include <optional>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/demo_recording.h"
#include "commands/shared/fit_job.h"
#include "commands/shared/reading.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

// Loads the built-in recording, fits each whole cycle of x, and appends one formatted line per fit
// to result.text, so the report is plain text and not a table. The sampling interval taken from
// the times sets the cycle length, the number of cycles and the conversion of the lag to
// milliseconds. The fit of the chosen cycle is kept aside during the loop and drawn at the end,
// after the lag of x behind target has been added.
constexpr double kPi = 3.14159265358979323846;

// Gives nothing for 1, so the sentence reads "every sample". The tests on n % 100 keep 11, 12 and
// 13 at "th": 22 becomes "22nd", but 112 becomes "112th".
std::string ordinal(long long n) {
    if (n == 1) return "";
    const char* suffix = n % 10 == 2 && n % 100 != 12   ? "nd"
                         : n % 10 == 3 && n % 100 != 13 ? "rd"
                         : n % 10 == 1 && n % 100 != 11 ? "st"
                                                        : "th";
    return std::to_string(n) + suffix;
}

void run_demo(const Options& o, const std::vector<std::string>&, JobResult& result) {
    LoadRequest request;
    request.columns = {{"x", ""}, {"target", ""}};
    request.time = TimeNeed::Required;
    request.timeUnit = "ms";
    const Recording r = load("", request, open_text(demo_recording(), "pursuit-1hz-500hz.tsv (built in)"));
    // The target moves at 1 Hz: one cycle is 1000 ms, 500 samples.
    const double interval = (r.time.back() - r.time.front()) / (r.size() - 1);
    // Rounds, because a mean interval slightly off 2 ms would otherwise lose a sample: 1000 /
    // 2.0001 is 499.98, which truncation would turn into 499.
    const int period = static_cast<int>(std::lround(1000.0 / interval));
    // One sample is set apart because a cycle includes the sample that starts the next. With a
    // period of 500, 5001 samples hold 10 cycles and 5000 hold only 9.
    const int cycles = (r.size() - 1) / period;
    const int plotCycle = *o.count("cycle");
    // Refused before any fit is run; a larger number would match no cycle in the loop and leave
    // plotted empty when it is dereferenced below.
    if (plotCycle > cycles) throw InputError("--cycle must be 1 to " + std::to_string(cycles));

    // Every 4th sample (125 per cycle) and half a second per fit keep the
    // whole demo within a few seconds.
    FitSettings settings;
    settings.step = *o.count("decimate");
    settings.timeLimit = *o.single("time-limit");
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well.
    if (!(settings.timeLimit >= 0.0f)) throw InputError("--time-limit must be 0 or more seconds");

    std::string& text = result.text;
    char line[512];
    std::snprintf(line, sizeof line,
                  "tavix demo: smooth pursuit of a dot moving as a 1 Hz sine, %d samples at %.0f Hz, %d cycles,\n"
                  "blinks marked invalid; FitToSineCycle on each cycle of x (every %s sample, offset fitted,\n"
                  "accepted when the squared error is at most half the spread, %s s per fit)\n\n",
                  r.size(), 1000.0 / interval, cycles, ordinal(settings.step).c_str(), o.text("time-limit").c_str());
    text += line;
    // The widths here, in the units line and in the row format inside the loop must agree, or the
    // columns no longer line up.
    std::snprintf(line, sizeof line, "%-6s %-11s %6s %10s %9s %9s %9s %9s  %-24s %8s\n", "cycle", "samples", "valid",
                  "amplitude", "phase", "phase", "offset", "lsq_ratio", "outcome", "seconds");
    text += line;
    std::snprintf(line, sizeof line, "%-6s %-11s %6s %10s %9s %9s %9s %9s  %-24s %8s\n", "", "", "", "(deg)", "(rad)",
                  "(deg)", "(deg)", "", "", "");
    text += line;
    std::optional<FitResult> plotted;
    for (int c = 0; c < cycles; ++c) {
        // Neighbouring ranges share their boundary sample: with a period of 500 they run 0 to 500,
        // then 500 to 1000.
        const Range range{c * period, (c + 1) * period};
        const FitResult f = run_fit_or_give_up(fit_request(settings, r, "x", range));
        std::snprintf(line, sizeof line, "%-6d %-11s %6d %10.3f %9.3f %9.1f %9.3f %9.3f  %-24s %8.3f\n", c + 1,
                      (std::to_string(range.first) + "-" + std::to_string(range.last)).c_str(), f.valid, f.amplitude,
                      f.phase, f.phase * 180.0 / kPi, f.offset, f.lsqRatio, f.outcome().c_str(), f.seconds);
        text += line;
        if (c + 1 == plotCycle) plotted = f;
    }
    // The eye's lag behind the target, from the cross-correlation of the two.
    const int n = r.size();
    // The entry for a lag is at lag + 50, so these 100 entries span lags -50 to 49, with lag 0 at
    // entry 50. The buffer size, the 50 passed to the call and the offset used for the peak belong
    // together.
    std::vector<float> curve(100);
    const int lag = CrossCorrelate(r["target"].data(), n, r["x"].data(), n, 50, 0, 1.0f, curve.data());
    std::snprintf(line, sizeof line, "\neye lags the target by %d samples (%.0f ms), CrossCorrelate peak %.3f\n", lag,
                  lag * interval, static_cast<double>(curve[static_cast<std::size_t>(lag + 50)]));
    text += line;
    text +=
        "lsq_ratio: the fit's squared error over that of the least-squares sine (1 is the best sine)\n"
        "timed out: the search had not ended by its own rule within the time limit; search repeats: it came\n"
        "back to an earlier restart's state and could only repeat itself, so it ended at once; either way the\n"
        "best grid point found by then is the result\n";
    text += "plot of cycle " + std::to_string(plotCycle) + " written to " + o.text("plot") + "\n";

    // The SVG is only rendered into result.plot; this function opens no file itself.
    Plot plot = fit_plot(*plotted, r, "deg", "x", "FitToSineCycle");
    plot.title = "Demo, cycle " + std::to_string(plotCycle) + ": " + plot.title;
    result.plot = render_svg(plot);
}

}  // namespace

Command demo_command() {
    return {
        .name = "demo",
        .summary = "fit every cycle of the built-in pursuit recording and plot one",
        .files = Command::Files::None,
        .options =
            {
                {"plot", "FILE.svg", "the plot of one cycle", "tavix-demo.svg"},
                {"cycle", "N", "the cycle to plot", "2", 1},
                {"time-limit", "S", "seconds per fit", "0.5"},
                {"decimate", "N", "fit every N-th sample", "4", 1},
                {"output", "FILE", "the table (default: standard output)", ""},
            },
        .plots = true,
        .run = run_demo,
    };
}

}  // namespace tavix::tool
