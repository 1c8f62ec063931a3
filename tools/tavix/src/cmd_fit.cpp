// tavix fit / fit2: one sine-cycle fit over the range of a column.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "command.h"
#include "cycle_study.h"
#include "fit_job.h"
#include "host/reading/tracker_export.h"
#include "notice_context.h"
#include "parallel.h"
#include "plotting.h"
#include "quantities.h"

namespace tavix::tool {

namespace {

// Fits sine cycles to one column of a recording, either once over the whole chosen range or once
// per whole cycle of a given period. The command function loads the recording, picks the range and
// then takes one of the two paths; both build a fit request, run it and turn the result into table
// rows, findings and no-result messages. The per-cycle path first cuts the range into stretches
// and cycles, fits them in parallel into slots sized beforehand, and writes the rows afterwards in
// order. The two commands differ in one compile-time flag, which selects the full phase sweep.
constexpr double kPi = 3.14159265358979323846;

// --period (a time) or --frequency as a period in the recording's time unit.
double period_in(const Options& o, const std::string& timeUnit) {
    // The reciprocal of the frequency is a period in seconds; dividing by the seconds in one time
    // unit converts it. At 2 Hz that is 0.5 s, or 500 when a unit is 0.001 s.
    if (o.has("frequency")) return 1.0 / frequency_option(o, "frequency") / seconds_per(timeUnit);
    const std::string text = o.text("period");
    // Stays empty when time_option throws, so text that cannot be parsed and a period of 0 or less
    // end in the same message below.
    std::optional<double> period;
    try {
        period = time_option(o, "period", timeUnit);
    } catch (const InputError&) {
    }
    // The negated comparison also refuses NaN, which would pass a plain test for <= 0.
    if (!period || !(*period > 0)) throw InputError("--period \"" + text + "\" is not a time above 0 (1s, 1000ms)");
    return *period;
}

// Beyond this ratio a fit is named on standard error as far from the
// least-squares sine.
constexpr float kFarRatio = 1.5f;

// What a fit tells beyond its row: far from the least-squares sine, or a
// full-sweep rejection that the least-squares sine would have passed.
void note_findings(const FitResult& f, bool fullSweep, const std::string& place, Report& report) {
    // Without a valid sample there is no fit to judge, and run_cycles or run_fit_command reports
    // that case as a missing result.
    if (f.noValid) return;
    // A NaN ratio compares false and gives no finding. The limit itself is also spelled out as 1.5
    // in the text below and in kFitNotes, so a change of kFarRatio has to be made there too.
    if (f.lsqRatio > kFarRatio) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3g", static_cast<double>(f.lsqRatio));
        report.findings.push_back(
            {"far from the least-squares sine (lsq_ratio, the squared error over that of the "
             "least-squares sine, above 1.5)",
             place + " (" + ratio + ")", ""});
    }
    if (fullSweep && f.rejected && f.bestPasses)
        report.findings.push_back(
            {"rejected, though the least-squares sine passes the acceptance test", place,
             "fit2's offset search reaches only a quarter of the amplitude range, so a sine whose offset exceeds "
             "about its amplitude lies beyond it: try tavix fit"});
}

// The fits of one cycle: the fitted column, and the target column when one is in use. An empty
// target later decides whether the gain and lag cells are blank.
struct CycleFit {
    FitResult eye;
    std::optional<FitResult> target;
};

// The stretches of the range whose cycles are counted together: each trial
// of a tracker's export (by its TRIALID name), or the whole range.
struct Stretch {
    // Empty for the whole range and for samples that belong to no named trial; messages then leave
    // the trial out.
    std::string trial;
    Range range;
};

// Intersects each trial's samples with the range. A trial runs to the sample before the next
// start, the last one to the end of the recording. Starts at 0, 1000 and 2000 with the range 500
// to 1500 give 500 to 999 and 1000 to 1500; the third is skipped because its first sample lies
// after its last.
std::vector<Stretch> stretches_of(const Recording& r, Range range, bool& byTrial) {
    const host::TrackerExport* tracker = r.table.tracker.get();
    byTrial = tracker && !tracker->trials.empty();
    if (!byTrial) return {{"", range}};
    std::vector<Stretch> stretches;
    const auto& starts = tracker->trialStarts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int first = std::max(starts[k].first, range.first);
        const int last = std::min(k + 1 < starts.size() ? starts[k + 1].first - 1 : r.size() - 1, range.last);
        if (first > last) continue;
        const int trial = starts[k].trial;
        stretches.push_back({trial < 0 ? "" : tracker->trials[static_cast<std::size_t>(trial)], {first, last}});
    }
    return stretches;
}

// A cycle of a stretch: the n-th (from 1) spans first + (n - 1) * period to
// first + n * period, sharing its last sample with the next.
struct CycleAt {
    // Points into the vector that run_cycles holds, so that vector must neither grow nor go away
    // while cycles are in use.
    const Stretch* stretch;
    int number;
    Range range;
};

// How far the eye's sine lags the target's on one cycle, in radians within
// (-pi, pi]: the target's phase less the eye's, each that of a positive
// amplitude.  Empty unless both fits were accepted.
std::string phase_lag(const FitResult& eye, const FitResult& target) {
    for (const FitResult* f : {&eye, &target})
        if (f->unfitted() || f->amplitude == 0.0f) return {};
    // A sine of negative amplitude equals one of positive amplitude shifted by half a turn, so pi
    // is added before the phases are compared.
    const auto turned = [](const FitResult& f) { return f.phase + (f.amplitude < 0.0f ? kPi : 0.0); };
    // remainder brings the difference to the nearest equivalent angle: a target phase of 3.0 and
    // an eye phase of -3.0 differ by 6.0, which becomes about -0.283. It can return -pi itself,
    // which the next line moves to +pi to keep the interval half open.
    double lag = std::remainder(turned(target) - turned(eye), 2.0 * kPi);
    if (lag <= -kPi) lag += 2.0 * kPi;
    return str(static_cast<float>(lag));
}

}  // namespace

// Every whole cycle of each stretch of the range.
void run_cycles(const std::string& command, const Options& o, const Recording& r, const std::string& column,
                const std::string& target, Range range, bool fullSweep, Report& report) {
    // One pair of estimates could not suit a whole series of cycles, so given values are refused
    // here instead of being silently ignored.
    if (o.has("amplitude") || o.has("phase"))
        throw InputError(
            "--period and --frequency form the estimates of each cycle from its data; drop --amplitude "
            "and --phase");
    if (o.has("plot")) throw InputError("--plot draws one fit; with --period choose a cycle by --start and --end");
    const double interval = median_interval(r.time);
    const double period = period_in(o, r.timeUnit);
    // The cycle length in whole samples: a period of 1000 at an interval of 2 gives 500. An
    // interval that is not above 0 gives 0, which the check below turns into an error and which
    // avoids a division by zero.
    const double samples = interval > 0 ? std::round(period / interval) : 0;
    FitSettings settings = fit_settings(o);
    // The upper bound keeps the later conversion to int in range, and the negated form refuses
    // NaN. The second test demands that a cycle spans at least one decimation step, so that a fit
    // has two samples to work on.
    if (!(samples >= 2 && samples <= 1e9) || samples / settings.step < 1)
        throw InputError(r.table.path + ": a period of " + fixed(period, 6) + " " + r.timeUnit + " is " +
                         fixed(samples, 0) + " samples at the median interval of " + fixed(interval, 6) + " " +
                         r.timeUnit + "; a cycle needs at least 2 (and --decimate that many)");
    const int length = static_cast<int>(samples);
    bool byTrial = false;
    const std::vector<Stretch> stretches = stretches_of(r, range, byTrial);
    // The column is also written when report.trials asks for it; a recording without trials then
    // has blank cells there.
    const bool trialColumn = byTrial || report.trials;
    // The whole list is laid out before any fit runs, so that its size is known and a job can find
    // its cycle by index alone. Division by the length drops a partial cycle: with 500 samples per
    // cycle, samples 0 to 1499 hold two cycles, 0 to 500 and 500 to 1000, and a third needs sample
    // 1500.
    std::vector<CycleAt> all;
    for (const Stretch& s : stretches)
        for (int n = 1; n <= (s.range.last - s.range.first) / length; ++n)
            all.push_back({&s, n, {s.range.first + (n - 1) * length, s.range.first + n * length}});
    const int cycles = static_cast<int>(all.size());
    if (cycles < 1)
        throw InputError(r.table.path + ": samples " + str(range.first) + " to " + str(range.last) +
                         (byTrial ? " hold no trial with a" : " hold no") + " whole cycle of " + str(length) + " samples");
    // The cycle's name in messages: "FILE: cycle 3", "FILE: trial T2: cycle 3".
    const auto named = [&](const CycleAt& at) {
        const std::string& trial = at.stretch->trial;
        return r.table.path + (trial.empty() ? "" : ": trial " + trial) + ": cycle " + str(at.number);
    };
    // Sized before the jobs start, so each job writes to its own element and the vector is not
    // resized under them. The rows are formed after run_parallel, in cycle order, whichever fit
    // ends first.
    std::vector<CycleFit> fits(static_cast<std::size_t>(cycles));
    run_parallel(
        cycles,
        [&](int c) {
            const CycleAt& at = all[static_cast<std::size_t>(c)];
            // Kept as a named object so that it lives to the end of the job and covers the
            // target's fit as well as the eye's.
            const NoticeContext context(command + ": " + named(at));
            const Range cycle = at.range;
            FitRequest q = fit_request(settings, r, column, cycle);
            q.fullSweep = fullSweep;
            CycleFit& fit = fits[static_cast<std::size_t>(c)];
            fit.eye = run_fit(q);
            if (target.empty()) return;
            FitRequest t = fit_request(settings, r, target, cycle);
            t.fullSweep = fullSweep;
            fit.target = run_fit(t);
        },
        command, "cycles");

    TextTable& t = report.table;
    std::vector<std::string> header{"cycle", "start",  "end",       "valid",  "amplitude",
                                    "phase", "offset", "lsq_ratio", "outcome"};
    if (trialColumn) header.insert(header.begin(), "trial");
    // This asks for the option and not for the column name, which load_for_fits may have cleared.
    // A recording without the target column thus keeps the same header, and its rows are filled
    // with two blank cells below.
    if (o.has("target")) header.insert(header.end(), {"gain", "phase_lag"});
    t.header(header);
    for (int c = 0; c < cycles; ++c) {
        const CycleAt& at = all[static_cast<std::size_t>(c)];
        const CycleFit& fit = fits[static_cast<std::size_t>(c)];
        const FitResult& f = fit.eye;
        // A rejected cycle has no amplitude or phase (the flat line's 0 is
        // no measurement); its offset is the mean.
        const auto fitted = [&](float v) { return f.unfitted() ? std::string() : str(v); };
        std::vector<std::string> row{str(at.number),      str(f.first),  str(f.last),     str(f.valid), fitted(f.amplitude),
                                     fitted(f.phase), str(f.offset), str(f.lsqRatio), f.outcome()};
        if (trialColumn) row.insert(row.begin(), at.stretch->trial);
        if (fit.target) {
            // The gain is the eye's amplitude over the target's, 8 over 10 giving 0.8. It needs
            // both fits, and a target amplitude of 0 leaves the cell blank instead of dividing by
            // it.
            const bool formed = !f.unfitted() && !fit.target->unfitted() && fit.target->amplitude != 0.0f;
            row.push_back(formed ? str(static_cast<float>(static_cast<double>(f.amplitude) / fit.target->amplitude))
                                 : std::string());
            row.push_back(phase_lag(f, *fit.target));
        } else if (o.has("target")) {
            row.insert(row.end(), {"", ""});
        }
        t.row(row);
        note_findings(f, fullSweep,
                      r.table.path + (at.stretch->trial.empty() ? "" : " trial " + at.stretch->trial) + " cycle " +
                          str(at.number),
                      report);
        // Looks at the eye's fit and, when there is one, the target's; the null pointer stands for
        // an absent target. Comparing the address with &f tells which column name belongs in the
        // message.
        for (const FitResult* g : {&f, fit.target ? &*fit.target : nullptr}) {
            if (g && g->abandoned)
                report.noResult.push_back(named(at) + ": \"" + (g == &f ? column : target) +
                                          "\": fit abandoned: " + g->why_abandoned());
            if (g && g->noValid)
                report.noResult.push_back(named(at) + ": no fit: no valid sample of \"" +
                                          (g == &f ? column : target) + "\" in samples " + str(g->first) + " to " +
                                          str(g->last) + " (" + lines_of(r, g->first, g->last) + ")");
        }
    }
}

// Opens the table before building the full request, because whether the target column exists
// decides what is asked for. `target` is an output: it comes back empty when the option is absent
// or when this recording is to go without it. The opened table is then moved into load, so the
// file is not opened a second time here.
Recording load_for_fits(const Options& o, const std::vector<std::string>& files, const std::string& column,
                         std::string& target, Report& report) {
    const bool study = o.has("period") || o.has("frequency");
    LoadRequest request = load_request(o);
    request.columns = {{column, "--column"}};
    Table table = open_table(files.front(), request.reading);
    // Of several recordings, one without the target column still has its
    // cycles fitted: its gain cells are empty.
    target = o.text("target");
    if (!target.empty() && report.table.names_files() && !table.has(target)) {
        report.noResult.push_back(table.path + ": no column \"" + target + "\" (--target): its gain cells are empty");
        target.clear();
    }
    if (!target.empty()) request.columns.push_back({target, "--target"});
    // A period has to be converted to samples, so a study cannot do without times. A plot can fall
    // back on having none, and otherwise the range options decide.
    request.time = study ? TimeNeed::Required : o.has("plot") ? TimeNeed::IfPresent : range_time_need(o);
    Recording r = load(files.front(), request, std::move(table));
    report.note(r.notes);
    return r;
}

namespace {

// The flag is a template parameter so that both instances are plain functions of the same
// signature, which fit_command can store as the command's run function.
template <bool fullSweep>
void run_fit_command(const Options& o, const std::vector<std::string>& files, Report& report) {
    const std::string column = o.text("column", o.text("x-column"));
    const bool study = o.has("period") || o.has("frequency");
    if (o.has("period") && o.has("frequency")) throw InputError("give --period or --frequency, not both");
    // Without a period the single fit below would ignore the target, so the combination is refused
    // before the recording is read.
    if (o.has("target") && !study) throw InputError("--target gives the gain of each cycle: it needs --period");
    std::string target;
    const Recording r = load_for_fits(o, files, column, target, report);
    const Range range = pick_range(r, o, r.size());
    if (study)
        return run_cycles(fullSweep ? "tavix fit2" : "tavix fit", o, r, column, target, range, fullSweep, report);
    FitRequest q = fit_request(fit_settings(o), r, column, range);
    q.fullSweep = fullSweep;
    const FitResult f = run_fit(q);
    // Neither message ends the command: the row is still written, and its outcome cell shows what
    // happened.
    if (f.abandoned) report.noResult.push_back(r.table.path + ": fit abandoned: " + f.why_abandoned());
    if (f.noValid)
        report.noResult.push_back(r.table.path + ": no fit: no valid sample of \"" + column + "\" in samples " +
                                  str(f.first) + " to " + str(f.last) + " (" + lines_of(r, f.first, f.last) + ")");

    TextTable& t = report.table;
    t.header({"column", "start", "end", "step", "samples", "valid", "amplitude", "phase", "offset", "phase_deg",
              "acceptance", "lsq_ratio", "outcome"});
    // The phase appears in radians as the fit gave it and again in degrees, so 0.5 is followed by
    // 28.65.
    t.row({column, str(f.first), str(f.last), str(f.step), str(f.count), str(f.valid), str(f.amplitude), str(f.phase),
           str(f.offset), fixed(f.phase * 180.0 / kPi, 2), str(f.acceptance), str(f.lsqRatio), f.outcome()});
    note_findings(f, fullSweep, r.table.path + " samples " + str(f.first) + " to " + str(f.last), report);
    if (o.has("plot"))
        report.plot =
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

// Describes both commands from one place, so they share options and notes; the flag picks the
// name, the summary and the instance of run_fit_command.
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
