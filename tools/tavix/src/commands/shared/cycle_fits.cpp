/*
 * Fits one recording cycle by cycle and turns the fits into table rows, findings and no-result
 * sentences. The recording is loaded first, which also settles the target's name, and run_cycles
 * then builds a study from it and the settings. The fits run in parallel into a vector with one
 * slot per cycle. Only afterwards does a serial loop fill the shared JobResult, so rows and
 * messages come out in cycle order whichever fit ends first.
 */
#include "commands/shared/cycle_fits.h"

#include <optional>

#include "commands/shared/fit_job.h"
#include "host/study/cycle_study.h"
#include "host/study/study_of_settings.h"
#include "platform/notice_context.h"
#include "platform/parallel.h"

namespace tavix::tool {

namespace {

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

Recording load_for_fits(const RecordingSettings& s, const std::vector<std::string>& files, bool plot,
                        std::string& target, JobResult& result) {
    Recording r = host::load_for_fits(s, files.front(), load_request(s), plot, result.table.names_files(), target,
                                      result.noResult);
    result.note(r.notes);
    return r;
}

// Every whole cycle of each stretch of the range.
void run_cycles(const std::string& command, const RecordingSettings& s, const Recording& r, const std::string& target,
                Range range, bool fullSweep, JobResult& result) {
    const std::string column = s.fitted_column();
    const host::StudyRequest request = host::study_request_of(s, r, target, fullSweep);
    const host::CycleStudy study(r, request, range);
    const std::vector<host::CycleAt>& all = study.cycles();
    const int cycles = static_cast<int>(all.size());
    // Sized before the parallel run so that each worker writes only its own element: the vector
    // never reallocates under them and needs no lock.
    std::vector<host::CycleFit> fits(static_cast<std::size_t>(cycles));
    run_parallel(
        cycles,
        [&](int c) {
            // Built inside the worker, once per cycle, so that notices raised during a fit carry
            // the name of that cycle.
            const NoticeContext context(command + ": " + study.name(all[static_cast<std::size_t>(c)]));
            fits[static_cast<std::size_t>(c)] = study.fit(c, false, run_fit_or_give_up);
        },
        command, "cycles");

    const bool trialColumn = study.by_trial() || result.trials;
    // Asks the settings, not `target`, which is empty when the recording lacks the column. Its
    // gain and phase lag columns are then still there, so its table keeps the same columns as
    // those it is joined with.
    const bool targetAsked = !s.target.empty();
    TextTable& t = result.table;
    const bool desaccaded = !r.saccadeMarks.empty();
    t.header(host::CycleStudy::header(trialColumn, targetAsked, desaccaded));
    for (int c = 0; c < cycles; ++c) {
        const host::CycleAt& at = all[static_cast<std::size_t>(c)];
        const host::CycleFit& fit = fits[static_cast<std::size_t>(c)];
        const host::CycleRow row = study.row(c, fit);
        std::vector<std::string> cells{str(row.cycle),        str(row.start),     str(row.end),       str(row.valid),
                                       str(row.missing),      str(row.amplitude), str(row.phase),     str(row.offset),
                                       str(row.lsqAmplitude), str(row.lsqPhase),  str(row.lsqOffset), str(row.lsqRatio),
                                       flag_cell(row.far),    row.outcome};
        // These additions must match the header made from the same three flags. The fixed part is
        // 14 cells; with trial, target and saccade marks all present a row has 1 + 14 + 2 + 1 + 2
        // = 20.
        if (trialColumn) cells.insert(cells.begin(), at.trial);
        if (targetAsked) cells.insert(cells.end(), {str(row.gain), str(row.phaseLag)});
        if (desaccaded) cells.push_back(str(row.saccadeSamples));
        if (desaccaded && targetAsked) cells.insert(cells.end(), {str(row.velocityGain), str(row.velocityPhaseLag)});
        t.row(cells);
        const std::string place =
            r.table.path + (at.trial.empty() ? "" : " trial " + at.trial) + " cycle " + str(at.number);
        // Gains exist only where a target was asked for, so the eye's finding speaks of left-out
        // gains only then, and not under --keep-far.
        note_findings(fit.eye, fullSweep, place, result, targetAsked && !request.keepFar);
        if (fit.target) note_findings(*fit.target, fullSweep, place + " (" + target + ")", result, !request.keepFar);
        note_no_result(r, study.name(at), column, fit.eye, result);
        if (at.offGrid) result.noResult.push_back(study.off_grid_note(at));
        if (fit.target) note_no_result(r, study.name(at), target, *fit.target, result);
    }
}

}  // namespace tavix::tool
