// tavix fit / fit2: one sine-cycle fit over the range of a column.
#include <string>

#include "commands/command.h"
#include "commands/shared/cycle_fits.h"
#include "commands/shared/fit_job.h"
#include "host/saccades/desaccade.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

// Fits one sine cycle to the range of a column and writes it as one row, or passes the whole range
// to run_cycles when the settings ask for a study of many cycles. Both commands share this path
// and differ only in fullSweep, which selects the sweep, the routine's name on the plot and the
// command name given to run_cycles. Contradictory options are refused before the recording is
// loaded. A fit that was abandoned or found no valid sample still gets its row, with the reason
// added to noResult.
constexpr double kPi = 3.14159265358979323846;

// The flag is a template parameter because Command::run is a plain function pointer and cannot
// carry a captured value; each value yields a separate function to point to.
template <bool fullSweep>
void run_fit_command(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    // Column, range and fit values come from the settings attached to this run, not from the
    // command line options, since each recording may have settings of its own. The options are
    // consulted only for --plot.
    const RecordingSettings& s = *result.settings;
    const std::string column = s.fitted_column();
    const bool study = s.study();
    if (s.has("target") && !study) throw InputError("--target gives the gain of each cycle: it needs --period");
    if (study && o.has("plot"))
        throw InputError("--plot draws one fit; with --period choose a cycle by --start and --end");
    std::string target;
    const Recording r = load_for_fits(s, files, o.has("plot"), target, result);
    const Range range = pick_range(r, s, r.size());
    // A study ends here: run_cycles is handed the result to fill, and nothing below applies to it.
    // The target name goes through load_for_fits first, so the load has to precede this call.
    if (study) return run_cycles(fullSweep ? "tavix fit2" : "tavix fit", s, r, target, range, fullSweep, result);
    FitRequest q = fit_request(s.fit, r, column, range);
    q.fullSweep = fullSweep;
    const FitResult f = run_fit_or_give_up(q);
    if (f.abandoned) result.noResult.push_back(r.table.path + ": fit abandoned: " + f.why_abandoned());
    if (f.noValid)
        result.noResult.push_back(r.table.path + ": no fit: no valid sample of \"" + column + "\" in samples " +
                                  str(f.first) + " to " + str(f.last) + " (" + lines_of(r, f.first, f.last) + ")");

    TextTable& t = result.table;
    // Names and cells are matched by position alone, 17 of each, so a column added or moved in one
    // list needs the same change in the other.
    std::vector<std::string> names{"column",    "start",      "end",       "step",      "samples",    "valid",
                                   "amplitude", "phase",      "offset",    "phase_deg", "acceptance", "lsq_amplitude",
                                   "lsq_phase", "lsq_offset", "lsq_ratio", "far",       "outcome"};
    std::vector<std::string> cells{column,
                                   str(f.first),
                                   str(f.last),
                                   str(f.step),
                                   str(f.count),
                                   str(f.valid),
                                   str(f.amplitude),
                                   str(f.phase),
                                   str(f.offset),
                                   fixed(f.phase * 180.0 / kPi, 2),
                                   str(f.acceptance),
                                   str(f.lsqAmplitude),
                                   str(f.lsqPhase),
                                   str(f.lsqOffset),
                                   str(f.lsqRatio),
                                   flag_cell(f.far),
                                   f.outcome()};
    // Desaccaded: the samples of the range its saccades took.
    if (!r.saccadeMarks.empty()) {
        // The name and its cell are appended together to keep the lists equally long. Without
        // saccade marks the column is absent altogether, not filled with 0.
        names.push_back("saccade_samples");
        cells.push_back(str(static_cast<int>(
            host::count_marked(r.saccadeMarks, static_cast<std::size_t>(f.first), static_cast<std::size_t>(f.last)))));
    }
    t.header(names);
    t.row(cells);
    note_findings(f, fullSweep, r.table.path + " samples " + str(f.first) + " to " + str(f.last), result);
    // Reached only for a single fit, since --plot together with a study was refused at the top.
    if (o.has("plot"))
        result.plot = render_svg(fit_plot(f, r, unit_label(s, r, column), column,
                                          fullSweep ? "FitToSine2CosCycle" : "FitToSineCycle"));
}

// This is fixed prose, not derived from the code that decides an outcome or the far flag. The
// limits it quotes, such as 2% and 3 standard errors, must be edited by hand when those rules
// change.
const char* const kFitNotes =
    "outcome: accepted, rejected (flat line at the mean), timed out, accepted|rejected (the time limit ran out),\n"
    "search repeats, accepted|rejected (the time-out mark came back in under half the limit: the search could\n"
    "only repeat itself and ended at once), no valid samples, rejected (worse than the mean: the routine's sine\n"
    "explains the valid samples worse than their mean does).  lsq_amplitude, lsq_phase, lsq_offset: the\n"
    "least-squares sine of the same model over the valid samples, formed in double.  lsq_ratio: the squared error of\n"
    "the sine the routine wrote (the flat line, when rejected) over that of the least-squares sine; 1 is the\n"
    "best sine.  far: 1 when an accepted sine lies, at its farthest, more than 2% of the least-squares\n"
    "amplitude from the least-squares sine and more than the noise allows (3 standard errors of the\n"
    "least-squares offset and of its sine's coefficients); far fits are named on standard error.\n"
    "With --period, a rejected or empty cycle has no amplitude, phase or gain; its offset is the mean; a far\n"
    "cycle (the eye's fit or the target's) has no gain or phase lag unless --keep-far.\n";

}  // namespace

// Builds both commands from one description, so their options and notes cannot drift apart: true
// gives fit2 with run_fit_command<true>, false gives fit. The name, the summary and the run
// function must all follow the same flag.
Command fit_command(bool fullSweep) {
    return {
        .name = fullSweep ? "fit2" : "fit",
        .summary = fullSweep ? "FitToSine2CosCycle: the same fit with a full phase sweep"
                             : "FitToSineCycle: one sine cycle over the range of --column",
        .notes = kFitNotes,
        .options = join({kRecordingOptions, kRangeOptions, kFitOptions, kStudyOptions, kDesaccadeOptions}),
        .plots = true,
        .run = fullSweep ? run_fit_command<true> : run_fit_command<false>,
    };
}

}  // namespace tavix::tool
