// tavix fit / fit2: one sine-cycle fit over the range of a column.
#include <cmath>

#include "command.h"
#include "fit_job.h"
#include "plotting.h"

namespace tavix::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <bool fullSweep>
void run_fit_command(const Options& o, const std::vector<std::string>& files, Report& report) {
    const std::string column = o.text("column", o.text("x-column"));
    LoadSpec spec = LoadSpec::from(o);
    spec.columns = {{column, "--column"}};
    spec.time = o.has("plot") ? TimeNeed::IfPresent : range_time_need(o);
    const Recording r = load(files.front(), spec);
    report.note(r.notes);
    const Range range = pick_range(r, o, r.size());
    FitRequest q = fit_request(fit_settings(o), r, column, range);
    q.fullSweep = fullSweep;
    const FitResult f = run_fit(q);
    if (f.noValid)
        report.noResult.push_back(r.table.path + ": no fit: no valid sample of \"" + column + "\" in samples " + str(f.first) + " to " +
                                  str(f.last) + " (" + lines_of(r, f.first, f.last) + ")");

    TextTable& t = report.table;
    t.header({"column", "start", "end", "step", "samples", "valid", "amplitude", "phase", "offset", "phase_deg",
              "acceptance", "outcome"});
    t.row({column, str(f.first), str(f.last), str(f.step), str(f.count), str(f.valid), str(f.amplitude),
           str(f.phase), str(f.offset), fixed(f.phase * 180.0 / kPi, 2), str(f.acceptance), f.outcome()});
    if (o.has("plot"))
        report.plot = render_svg(fit_plot(f, r, o.text("unit"), column, fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle"));
}

}  // namespace

Command fit_command(bool fullSweep) {
    Command c;
    c.name = fullSweep ? "fit2" : "fit";
    c.summary = fullSweep ? "FitToSine2CosCycle: the same fit with a full phase sweep"
                          : "FitToSineCycle: one sine cycle over the range of --column";
    c.options = join({kRecordingOptions, kRangeOptions, {{"column", "NAME", "the column to fit", "--x-column"}},
                      kFitOptions});
    c.plots = true;
    c.run = fullSweep ? run_fit_command<true> : run_fit_command<false>;
    return c;
}

}  // namespace tavix::tool
