#include "commands/shared/cycle_fits.h"

#include <optional>

#include "commands/shared/fit_job.h"
#include "host/study/cycle_study.h"
#include "options/quantities.h"
#include "platform/notice_context.h"
#include "platform/parallel.h"

namespace tavix::tool {

namespace {

// --period (a time) or --frequency as a period in the recording's time unit.
double period_in(const Options& o, const std::string& timeUnit) {
    if (o.has("frequency")) return host::period_of_frequency(frequency_option(o, "frequency"), timeUnit);
    const std::string text = o.text("period");
    std::optional<double> period;
    try {
        period = time_option(o, "period", timeUnit);
    } catch (const InputError&) {
    }
    if (!period || !(*period > 0)) throw InputError("--period \"" + text + "\" is not a time above 0 (1s, 1000ms)");
    return *period;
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

const OptionDefinition kKeepFarOption = {
    "keep-far", "", "far cycles (far 1) keep their gain and phase lag (default: left out, as rejected ones are)", ""};
const OptionDefinition kTargetAxisOption = {
    "target-axis", "x|y",
    "the axis of the --target positions, converted to degrees with the eye's (default: the axis of the eye's column)",
    ""};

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
    if (!target.empty()) {
        request.columns.push_back({target, "--target"});
        // The target in the eye's unit: converted to degrees with it, on the
        // eye column's axis unless --target-axis says otherwise.
        request.compare_with(target, column,
                             o.has("target-axis")
                                 ? std::optional(host::axis_named(o.text("target-axis"), "--target-axis"))
                                 : std::nullopt);
    }
    request.time = study ? TimeNeed::Required : o.has("plot") ? TimeNeed::IfPresent : range_time_need(o);
    Recording r = load(files.front(), request, std::move(table));
    result.note(r.notes);
    return r;
}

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
    request.keepFar = o.flag("keep-far");
    const host::CycleStudy study(r, request, range);
    const std::vector<host::CycleAt>& all = study.cycles();
    const int cycles = static_cast<int>(all.size());
    std::vector<host::CycleFit> fits(static_cast<std::size_t>(cycles));
    run_parallel(
        cycles,
        [&](int c) {
            const NoticeContext context(command + ": " + study.name(all[static_cast<std::size_t>(c)]));
            fits[static_cast<std::size_t>(c)] = study.fit(c, false, run_fit_or_give_up);
        },
        command, "cycles");

    const bool trialColumn = study.by_trial() || result.trials;
    TextTable& t = result.table;
    t.header(host::CycleStudy::header(trialColumn, o.has("target")));
    for (int c = 0; c < cycles; ++c) {
        const host::CycleAt& at = all[static_cast<std::size_t>(c)];
        const host::CycleFit& fit = fits[static_cast<std::size_t>(c)];
        const host::CycleRow row = study.row(c, fit);
        std::vector<std::string> cells{str(row.cycle),        str(row.start),     str(row.end),       str(row.valid),
                                       str(row.missing),      str(row.amplitude), str(row.phase),     str(row.offset),
                                       str(row.lsqAmplitude), str(row.lsqPhase),  str(row.lsqOffset), str(row.lsqRatio),
                                       flag_cell(row.far),    row.outcome};
        if (trialColumn) cells.insert(cells.begin(), at.trial);
        if (o.has("target")) cells.insert(cells.end(), {str(row.gain), str(row.phaseLag)});
        t.row(cells);
        const std::string place =
            r.table.path + (at.trial.empty() ? "" : " trial " + at.trial) + " cycle " + str(at.number);
        note_findings(fit.eye, fullSweep, place, result, o.has("target") && !request.keepFar);
        if (fit.target) note_findings(*fit.target, fullSweep, place + " (" + target + ")", result, !request.keepFar);
        note_no_result(r, study.name(at), column, fit.eye, result);
        if (at.offGrid) result.noResult.push_back(study.off_grid_note(at));
        if (fit.target) note_no_result(r, study.name(at), target, *fit.target, result);
    }
}

}  // namespace tavix::tool
