// tavix report: a study as one self-contained HTML page, from the same
// per-cycle fits as `tavix fit --frequency` (the same rows, numbers and
// policy), with a thumbnail of each recording drawn from its rows.
#include <algorithm>

#include "commands/command.h"
#include "commands/shared/cycle_fits.h"
#include "commands/shared/fit_job.h"
#include "options/file_list.h"
#include "page/study_page.h"
#include "page/study_plots.h"
#include "page/study_table.h"
#include "plots/command_plots.h"
#include "writing/output.h"

#ifndef TAVIX_VERSION
#  define TAVIX_VERSION "unknown"
#endif

namespace tavix::tool {

namespace {

// With --table: the recordings in the order of the table's files, each
// named as the table names it.
const std::string& table_name(const Options& o, const StudyTable& table, const std::string& file) {
    const std::vector<std::string> all = expand_files(o.files());
    if (all.size() != table.files.size())
        throw InputError(o.text("table") + " holds the cycles of " + std::to_string(table.files.size()) +
                         " recordings, and " + std::to_string(all.size()) +
                         " are given: give each recording of the table, in its order");
    return table.files[static_cast<std::size_t>(std::find(all.begin(), all.end(), file) - all.begin())];
}

void run_report(const Options& o, const std::vector<std::string>& files, Report& report) {
    const bool given = o.has("table");
    if (given && (o.has("period") || o.has("frequency") || o.has("target")))
        throw InputError("--table holds the fits already: drop --frequency, --period and --target");
    if (!given && o.has("period") == o.has("frequency"))
        throw InputError("tavix report fits every cycle: give --frequency F (1Hz) or --period P, one of them");
    const std::string column = o.text("column", o.text("x-column"));
    std::string target;
    const Recording r = load_for_fits(o, files, column, target, report);
    const Range range = pick_range(r, o, r.size());
    report.table.keep_cells();
    if (given) {
        const StudyTable table = read_study_table(o.text("table"));
        report.table.header(table.columns);
        for (const auto& row : table.rows.at(table_name(o, table, files.front()))) report.table.row(row);
    } else {
        run_cycles("tavix report", o, r, column, target, range, o.flag("full-sweep"), report);
    }

    Trace trace;
    Axis axis = time_axis(r, range);
    trace.x = std::move(axis.x);
    trace.first = range.first;
    trace.y = &r[column];
    trace.mask = &r.mask;
    trace.xLabel = axis.label;
    trace.yLabel = column + " (" + unit_label(o, r) + ")";
    const StudyRows columns(report.table.names());
    report.plot = thumbnail_svg(trace, cycle_curves(columns, report.table.cells()));
}

// Every option as this run had it: given, or its default.
std::vector<std::pair<std::string, std::string>> parameters(const Options& o) {
    std::vector<std::pair<std::string, std::string>> list;
    const bool drawn = o.has("table");
    if (drawn)
        list.emplace_back("fits", "as the study table holds them");
    else
        list.emplace_back("routine", o.flag("full-sweep") ? "FitToSine2CosCycle" : "FitToSineCycle");
    const OptionList fitOptions = kFitOptions;
    const auto fitting = [&](const std::string& name) {
        return name == "full-sweep" ||
               std::any_of(fitOptions.begin(), fitOptions.end(), [&](const auto& d) { return d.name == name; });
    };
    for (const OptionDefinition& d : report_command().options) {
        if (d.name == "output" || (drawn && fitting(d.name))) continue;
        const std::string* given = d.takes_value() ? o.value(d.name) : nullptr;
        if (given)
            list.emplace_back("--" + d.name, *given);
        else if (!d.takes_value() && o.flag(d.name))
            list.emplace_back("--" + d.name, "yes");
        else if (!d.fallback.empty())
            list.emplace_back("--" + d.name, d.fallback + " (default)");
    }
    return list;
}

void join_report(const Options& o, const std::vector<std::vector<std::string>>& jobs,
                 const std::vector<JobReport>& reports, Output& to) {
    StudyPage page;
    page.columns = reports.front().report->table.names();
    std::vector<std::string> names;
    if (o.has("table")) names = read_study_table(o.text("table")).files;
    for (const JobReport& done : reports) {
        const std::size_t j = done.job;
        const Report& r = *done.report;
        page.parts.push_back({names.empty() ? jobs[j].front() : names[j], r.table.cells(), r.plot, r.notes});
    }
    page.parameters = parameters(o);
    page.madeBy = "made by tavix report " TAVIX_VERSION " with Tavix_Lib " TAVIX_VERSION;
    to.write(study_page_html(page));
}

OptionList report_options() {
    OptionList list;
    for (const OptionDefinition& d : join({kRecordingOptions,
                                           kRangeOptions,
                                           {{"column", "NAME", "the column to fit (default: that of --x-column)", ""}},
                                           kFitOptions})) {
        if (d.name == "amplitude" || d.name == "phase") continue;  // each cycle's estimates come from its data
        list.push_back(d);
        if (d.name == "output")
            list.back() = {"output", "FILE", "write the page to FILE (-: standard output)", "study.html"};
    }
    list.push_back({"frequency", "F", "fit every whole cycle at frequency F (1Hz)", ""});
    list.push_back({"period", "P", "the same by period (1s, 1000ms)", ""});
    list.push_back({"target", "NAME", "fit this column too: each cycle's gain and phase lag", ""});
    list.push_back({"full-sweep", "", "fit with FitToSine2CosCycle (as tavix fit2)", ""});
    list.push_back({"table", "FILE",
                    "draw the page from this study table (as tavix fit --frequency writes it for several "
                    "recordings) instead of fitting; the recordings in the order of its file column",
                    ""});
    return list;
}

}  // namespace

Command report_command() {
    return {
        .name = "report",
        .summary = "a study as one HTML page: every cycle fitted, summarised, drawn and tabled",
        .options = report_options(),
        .run = run_report,
        .join = join_report,
        .writes = "the page",
        .reads = {{"table", "study table"}},
    };
}

}  // namespace tavix::tool
