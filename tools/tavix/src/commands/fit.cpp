// tavix fit / fit2: one sine-cycle fit over the range of a column.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/command.h"
#include "commands/shared/cycle_fits.h"
#include "commands/shared/fit_job.h"
#include "host/study/cycle_study.h"
#include "options/quantities.h"
#include "platform/notice_context.h"
#include "platform/parallel.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// --period (a time) or --frequency as a period in the recording's time unit.
double period_in(const Options& o, const std::string& timeUnit) {
    if (o.has("frequency")) return 1.0 / frequency_option(o, "frequency") / seconds_per(timeUnit);
    const std::string text = o.text("period");
    std::optional<double> period;
    try {
        period = time_option(o, "period", timeUnit);
    } catch (const InputError&) {
    }
    if (!period || !(*period > 0)) throw InputError("--period \"" + text + "\" is not a time above 0 (1s, 1000ms)");
    return *period;
}

// What a fit tells beyond its row: far from the least-squares sine, or a
// full-sweep rejection that the least-squares sine would have passed.
void note_findings(const FitResult& f, bool fullSweep, const std::string& place, JobResult& result) {
    const host::FitFindings found = host::findings_of(f, fullSweep);
    if (found.far) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3g", static_cast<double>(f.lsqRatio));
        result.findings.push_back(
            {"far from the least-squares sine (lsq_ratio, the squared error over that of the "
             "least-squares sine, above 1.5)",
             place + " (" + ratio + ")", ""});
    }
    if (found.rejectedThoughBestPasses)
        result.findings.push_back(
            {"rejected, though the least-squares sine passes the acceptance test", place,
             "fit2's offset search reaches only a quarter of the amplitude range, so a sine whose offset exceeds "
             "about its amplitude lies beyond it: try tavix fit"});
}

// What cannot be said in a cycle's row: a fit abandoned, or one without a
// valid sample.
void note_no_result(const Recording& r, const std::string& cycle, const std::string& column, const FitResult& f,
                    JobResult& result) {
    if (f.abandoned) result.noResult.push_back(cycle + ": \"" + column + "\": fit abandoned: " + f.why_abandoned());
    if (f.noValid)
        result.noResult.push_back(cycle + ": no fit: no valid sample of \"" + column + "\" in samples " + str(f.first) +
                                  " to " + str(f.last) + " (" + lines_of(r, f.first, f.last) + ")");
}

}  // namespace

// Every whole cycle of each stretch of the range.
void run_cycles(const std::string& command, const Options& o, const Recording& r, const std::string& column,
                const std::string& target, Range range, bool fullSweep, JobResult& result) {
    if (o.has("amplitude") || o.has("phase"))
        throw InputError(
            "--period and --frequency form the estimates of each cycle from its data; drop --amplitude "
            "and --phase");
    if (o.has("plot")) throw InputError("--plot draws one fit; with --period choose a cycle by --start and --end");
    host::StudyRequest request;
    request.column = column;
    request.target = target;
    request.period = period_in(o, r.timeUnit);
    request.settings = fit_settings(o);
    request.fullSweep = fullSweep;
    const host::CycleStudy study(r, request, range);
    const std::vector<host::CycleAt>& all = study.cycles();
    const int cycles = static_cast<int>(all.size());
    std::vector<host::CycleFit> fits(static_cast<std::size_t>(cycles));
    run_parallel(
        cycles,
        [&](int c) {
            const NoticeContext context(command + ": " + study.name(all[static_cast<std::size_t>(c)]));
            host::CycleFit& fit = fits[static_cast<std::size_t>(c)];
            fit.eye = run_fit_or_give_up(study.fit_request(c, column));
            if (!target.empty()) fit.target = run_fit_or_give_up(study.fit_request(c, target));
        },
        command, "cycles");

    const bool trialColumn = study.by_trial() || result.trials;
    TextTable& t = result.table;
    t.header(host::CycleStudy::header(trialColumn, o.has("target")));
    for (int c = 0; c < cycles; ++c) {
        const host::CycleAt& at = all[static_cast<std::size_t>(c)];
        const host::CycleFit& fit = fits[static_cast<std::size_t>(c)];
        const host::CycleRow row = study.row(c, fit);
        std::vector<std::string> cells{str(row.cycle),  str(row.start),     str(row.end),
                                       str(row.valid),  str(row.amplitude), str(row.phase),
                                       str(row.offset), str(row.lsqRatio),  row.outcome};
        if (trialColumn) cells.insert(cells.begin(), at.trial);
        if (o.has("target")) cells.insert(cells.end(), {str(row.gain), str(row.phaseLag)});
        t.row(cells);
        note_findings(fit.eye, fullSweep,
                      r.table.path + (at.trial.empty() ? "" : " trial " + at.trial) + " cycle " + str(at.number),
                      result);
        note_no_result(r, study.name(at), column, fit.eye, result);
        if (fit.target) note_no_result(r, study.name(at), target, *fit.target, result);
    }
}

Recording load_for_fits(const Options& o, const std::vector<std::string>& files, const std::string& column,
                        std::string& target, JobResult& result) {
    const bool study = o.has("period") || o.has("frequency");
    LoadRequest request = load_request(o);
    request.columns = {{column, "--column"}};
    Table table = open_table(files.front(), request.reading);
    // Of several recordings, one without the target column still has its
    // cycles fitted: its gain cells are empty.
    target = o.text("target");
    if (!target.empty() && result.table.names_files() && !table.has(target)) {
        result.noResult.push_back(table.path + ": no column \"" + target + "\" (--target): its gain cells are empty");
        target.clear();
    }
    if (!target.empty()) request.columns.push_back({target, "--target"});
    request.time = study ? TimeNeed::Required : o.has("plot") ? TimeNeed::IfPresent : range_time_need(o);
    Recording r = load(files.front(), request, std::move(table));
    result.note(r.notes);
    return r;
}

namespace {

template <bool fullSweep>
void run_fit_command(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const std::string column = o.text("column", o.text("x-column"));
    const bool study = o.has("period") || o.has("frequency");
    if (o.has("period") && o.has("frequency")) throw InputError("give --period or --frequency, not both");
    if (o.has("target") && !study) throw InputError("--target gives the gain of each cycle: it needs --period");
    std::string target;
    const Recording r = load_for_fits(o, files, column, target, result);
    const Range range = pick_range(r, o, r.size());
    if (study)
        return run_cycles(fullSweep ? "tavix fit2" : "tavix fit", o, r, column, target, range, fullSweep, result);
    FitRequest q = fit_request(fit_settings(o), r, column, range);
    q.fullSweep = fullSweep;
    const FitResult f = run_fit_or_give_up(q);
    if (f.abandoned) result.noResult.push_back(r.table.path + ": fit abandoned: " + f.why_abandoned());
    if (f.noValid)
        result.noResult.push_back(r.table.path + ": no fit: no valid sample of \"" + column + "\" in samples " +
                                  str(f.first) + " to " + str(f.last) + " (" + lines_of(r, f.first, f.last) + ")");

    TextTable& t = result.table;
    t.header({"column", "start", "end", "step", "samples", "valid", "amplitude", "phase", "offset", "phase_deg",
              "acceptance", "lsq_ratio", "outcome"});
    t.row({column, str(f.first), str(f.last), str(f.step), str(f.count), str(f.valid), str(f.amplitude), str(f.phase),
           str(f.offset), fixed(f.phase * 180.0 / kPi, 2), str(f.acceptance), str(f.lsqRatio), f.outcome()});
    note_findings(f, fullSweep, r.table.path + " samples " + str(f.first) + " to " + str(f.last), result);
    if (o.has("plot"))
        result.plot =
            render_svg(fit_plot(f, r, unit_label(o, r), column, fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle"));
}

const char* const kFitNotes =
    "outcome: accepted, rejected (flat line at the mean), timed out, accepted|rejected (the time limit ran out),\n"
    "search repeats, accepted|rejected (the time-out mark came back in under half the limit: the search could\n"
    "only repeat itself and ended at once), no valid samples.  lsq_ratio: the squared error over the valid\n"
    "samples of the sine the routine wrote (the flat line, when rejected) over that of the least-squares sine of\n"
    "the same model, formed in double; 1 is the best sine, and fits above 1.5 are named on standard error.\n"
    "With --period, a rejected or empty cycle has no amplitude, phase or gain; its offset is the mean.\n";

}  // namespace

Command fit_command(bool fullSweep) {
    return {
        .name = fullSweep ? "fit2" : "fit",
        .summary = fullSweep ? "FitToSine2CosCycle: the same fit with a full phase sweep"
                             : "FitToSineCycle: one sine cycle over the range of --column",
        .notes = kFitNotes,
        .options = join({kRecordingOptions,
                         kRangeOptions,
                         {{"column", "NAME", "the column to fit (default: that of --x-column)", ""}},
                         kFitOptions,
                         {{"period", "P", "fit every whole cycle of period P (1s, 1000ms), one row each", ""},
                          {"frequency", "F", "the same by frequency (1Hz, 500mHz)", ""},
                          {"target", "NAME", "with --period: fit this column too: gain, phase lag per cycle", ""}}}),
        .plots = true,
        .run = fullSweep ? run_fit_command<true> : run_fit_command<false>,
    };
}

}  // namespace tavix::tool
