// tavix study MANIFEST: a study as researchers design it, one recording a
// row of a manifest with its own settings and grouping columns (subject,
// condition, ...): every cycle of each fitted as `tavix fit --frequency`
// fits it, the study table (the grouping columns and the frequency on
// every row), its summary by group and frequency, and the page that
// answers the study's question: gain and phase lag against frequency.
#include <algorithm>
#include <cstdlib>

#include "commands/command.h"
#include "commands/shared/cycle_fits.h"
#include "commands/shared/fit_job.h"
#include "commands/shared/page_of_recording.h"
#include "host/study/manifest.h"
#include "page/study_page.h"
#include "page/study_summary.h"
#include "version.h"
#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

namespace {

// What all jobs of the run share. The recordings, settings and problems lists are filled in step
// with manifest.rows, so a job number indexes any of them.
struct ManifestStudy : Shared {
    host::Manifest manifest;
};

// Declared ahead because prepare_study checks the two names long before join_study uses them.
std::string drawn_by(const Options& o, const host::Manifest& m, const std::string& option, const std::string& fallback);

// Reads the manifest once, before the jobs, and spreads its rows over the lists of the shared
// study. A wrong operand count or an unknown grouping column ends the run here.
std::unique_ptr<const Shared> prepare_study(const Options& o, const RecordingSettings&) {
    if (o.files().size() != 1)
        throw InputError(
            "tavix study reads one manifest: a table naming each recording in its file column (see "
            "tavix help study)");
    host::ReadOptions reading;
    // The manifest is an input of the run: no output may replace it.
    reading.opened = [](std::FILE* opened, const std::string& path) {
        if (const auto identity = files::identity_of(opened)) note_input(*identity, path, "manifest");
    };
    auto study = std::make_unique<ManifestStudy>();
    // The command line's settings go in as texts, since a manifest cell may override them for its
    // own recording.
    study->manifest = host::read_manifest(o.files().front(), setting_texts(o), reading);
    // Called for the InputError alone, the names being dropped: a mistyped --lines or --points
    // then fails before any recording is fitted, not when the page is drawn.
    drawn_by(o, study->manifest, "lines", "condition");
    drawn_by(o, study->manifest, "points", "subject");
    for (const host::ManifestRow& row : study->manifest.rows) {
        study->recordings.push_back(row.path);
        study->settings.push_back(row.settings);
        // A row without problems still gets an entry, an empty one, or the later rows' problems
        // would shift to the wrong recording.
        std::string problems;
        for (const std::string& p : row.problems) problems += (problems.empty() ? "" : "; ") + p;
        study->problems.push_back(problems);
    }
    return study;
}

// The rows of tavix fit --frequency as the study table has them: the
// grouping cells and the frequency first, the lag in milliseconds last.
void as_study_rows(const host::ManifestRow& row, double frequency, JobResult& result) {
    // Cells are looked up by column name, so the order of the study columns need not follow the
    // fit's.
    const StudyRows fitted(result.table.names());
    const auto& m = dynamic_cast<const ManifestStudy&>(*result.shared).manifest;
    // Chosen from the whole manifest, not from this row: every recording gets the same header,
    // which join_study relies on when it takes the first one's for all.
    const std::vector<std::string> columns = host::study_columns(host::desaccaded(m));
    std::vector<std::vector<std::string>> rows;
    for (const auto& cells : result.table.cells()) {
        // The grouping cells come first, in the order of m.groups, to match the header built
        // below.
        std::vector<std::string> out = row.groups;
        for (const std::string& c : columns) {
            if (c == "frequency") {
                out.push_back(host::format_double(frequency));
            } else if (const std::string phase = host::phase_lag_of_ms(c); !phase.empty()) {
                // The fit has no column in milliseconds; it is derived from the phase lag column
                // that phase_lag_of_ms names. An empty phase cell goes in as NAN, so a missing
                // estimate is not taken for a lag of 0.
                const std::string lag = fitted.text(cells, phase);
                out.push_back(str(host::lag_in_ms(lag.empty() ? NAN : std::strtof(lag.c_str(), nullptr), frequency)));
            } else {
                out.push_back(fitted.text(cells, c));
            }
        }
        rows.push_back(std::move(out));
    }
    std::vector<std::string> header = m.groups;
    header.insert(header.end(), columns.begin(), columns.end());
    TextTable table('\t', "");
    // Has to come before the rows: join_study reads these cells again for the page, the summary
    // and the table.
    table.keep_cells();
    table.header(header);
    for (const auto& r : rows) table.row(r);
    // The fit's table is replaced last, after the loop above has read its cells.
    result.table = std::move(table);
}

// Handles one manifest row: loads the recording, fits its cycles, draws its part of the page, then
// reshapes the table. result.job picks the row, and result.settings holds the settings for that
// recording.
void run_study(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const auto& study = dynamic_cast<const ManifestStudy&>(*result.shared);
    const host::ManifestRow& row = study.manifest.rows[result.job];
    const RecordingSettings& s = *result.settings;
    std::string target;
    const Recording r = load_for_fits(s, files, true, target, result);
    const Range range = pick_range(r, s, r.size());
    // Set before the fits write their rows, because both steps after run_cycles work from the kept
    // cells.
    result.table.keep_cells();
    run_cycles("tavix study", s, r, target, range, o.flag("full-sweep"), result);
    // Must precede as_study_rows for two reasons: it reads the table under the fit's own column
    // names, and it sets page.frequency, which the next call puts on every row.
    draw_for_page(s, r, range, s.fitted_column(), target, result);
    as_study_rows(row, result.page.frequency, result);
}

// The summary's input: each cycle of every recording read.
host::SummaryInput summary_input(const host::Manifest& m, const JoinedResults& results) {
    host::SummaryInput in;
    in.groupNames = m.groups;
    for (const FinishedJob& done : results.finished) {
        const JobResult& r = *done.result;
        const StudyRows columns(r.table.names());
        // Numbers the finished recordings without gaps, while done.job still points at the
        // manifest row. If jobs 0 and 2 finish, they become recordings 0 and 1, with the groups of
        // rows 0 and 2.
        const int recording = static_cast<int>(in.groups.size());
        in.groups.push_back(m.rows[done.job].groups);
        // An empty cell becomes NAN, which keeps a cycle without an estimate apart from one whose
        // estimate is 0.
        const auto single = [&](const std::vector<std::string>& row, const char* column) {
            const std::string cell = columns.text(row, column);
            return cell.empty() ? NAN : std::strtof(cell.c_str(), nullptr);
        };
        for (const auto& row : r.table.cells()) {
            host::SummaryCycle c;
            c.recording = recording;
            c.frequency = r.page.frequency;
            c.outcome = host::counted_outcome(columns.text(row, "outcome"));
            c.far = columns.text(row, "far") == "1";
            c.gain = single(row, "gain");
            c.phaseLag = single(row, "phase_lag");
            c.lagMs = single(row, "lag_ms");
            // One recording with velocity columns is enough to turn velocity on for the whole
            // summary; cycles from tables without them keep the defaults of SummaryCycle.
            if (columns.has("velocity_gain")) {
                in.velocity = true;
                c.velocityGain = single(row, "velocity_gain");
                c.velocityPhaseLag = single(row, "velocity_phase_lag");
            }
            in.cycles.push_back(c);
        }
    }
    return in;
}

// The summary as tab-separated text, one row a grouping value and frequency.
void write_summary(const std::vector<std::string>& groups, const std::vector<host::SummaryRow>& rows, Output& to) {
    TextTable t('\t', "");
    // The first row decides whether velocity columns appear, so the rows must agree on it; with no
    // rows, the emptiness test keeps front() from being called.
    t.header(host::summary_columns(groups, !rows.empty() && rows.front().velocity));
    for (const auto& cells : host::summary_cells(rows)) t.row(cells);
    to.write(t.header_line());
    t.write_body(to);
}

// The grouping column --lines (or --points) names, else `fallback` when the
// manifest has it; InputError for a column it does not have.
std::string drawn_by(const Options& o, const host::Manifest& m, const std::string& option,
                     const std::string& fallback) {
    // Exact match against the manifest's grouping columns; setting columns do not count.
    const auto grouping = [&](const std::string& name) {
        return std::find(m.groups.begin(), m.groups.end(), name) != m.groups.end();
    };
    // A missing default column is no error: the result is then an empty name. Just a name the user
    // typed must exist.
    if (!o.has(option)) return grouping(fallback) ? fallback : "";
    const std::string name = o.text(option);
    if (!grouping(name)) {
        // Lists the columns that could have been meant, for example "(it has subject, condition)".
        std::string names;
        for (const std::string& g : m.groups) names += (names.empty() ? "" : ", ") + g;
        throw InputError("--" + option + " " + name + ": the manifest " + m.path + " has no such grouping column" +
                         (names.empty() ? " (it has none)" : " (it has " + names + ")"));
    }
    return name;
}

// Runs once over the finished jobs and builds the page, then the summary and table files if asked
// for. It takes the shared study and the column names from the first finished job, so at least one
// must have finished.
void join_study(const Options& o, JoinedResults& results) {
    const auto& study = dynamic_cast<const ManifestStudy&>(*results.finished.front().result->shared);
    const host::Manifest& m = study.manifest;
    StudyPage page;
    page.columns = results.finished.front().result->table.names();
    page.groups = m.groups;
    for (const FinishedJob& done : results.finished) {
        const JobResult& r = *done.result;
        // The parts follow the order of results.finished; the table written below walks the same
        // list, so page and table agree in order.
        page.parts.push_back({results.jobs[done.job].front(), r.table.cells(), r.page.thumbnails, r.notes,
                              r.page.shapedBy, r.page.target, r.page.frequency});
    }
    // Recordings that could not be read are named on the page with the reason, so that a study run
    // with --skip-bad shows what it lacks.
    for (const auto& [job, reason] : results.unread) page.leftOut.emplace_back(results.jobs[job].front(), reason);
    // Computed once and used for both the page and the --summary file, so the two hold the same
    // numbers.
    page.summary = host::summarize(summary_input(m, results));
    page.lines = drawn_by(o, m, "lines", "condition");
    page.points = drawn_by(o, m, "points", "subject");
    page.parameters = {{"manifest", m.path},
                       {"routine", o.flag("full-sweep") ? "FitToSine2CosCycle" : "FitToSineCycle"}};
    // These are the command line's settings; a recording's own, from its manifest row, appear in
    // its part's shapedBy.
    for (const auto& [name, text] : setting_texts(o)) page.parameters.emplace_back("--" + name, text);
    page.madeBy = std::string("made by tavix study ") + kVersion + " with Tavix_Lib " + kVersion;
    results.main.write(study_page_html(page));
    // A null output means the file was not asked for, and the step is skipped; the same holds for
    // the table.
    if (Output* summary = results.further["summary"]) write_summary(m.groups, page.summary, *summary);
    if (Output* table = results.further["table"]) {
        TextTable t('\t', "");
        // The recordings end up in one table here, so a file column goes in front to tell their
        // rows apart; the cells below are built in the same order.
        std::vector<std::string> header{"file"};
        header.insert(header.end(), page.columns.begin(), page.columns.end());
        t.header(header);
        table->write(t.header_line());
        for (const StudyPart& part : page.parts)
            for (const auto& row : part.rows) {
                std::vector<std::string> cells{part.name};
                cells.insert(cells.end(), row.begin(), row.end());
                t.row(cells);
            }
        t.write_body(*table);
    }
}

// The shared page options plus those that concern several recordings together. --summary and
// --table must keep these names, which study_command lists under further and join_study looks up.
OptionList study_options() {
    OptionList list = page_options();
    list.push_back({"summary", "FILE",
                    "also write the summary: per grouping value and frequency, the cycles counted by outcome and "
                    "the median and quartiles of gain and phase lag (ms and degrees)",
                    ""});
    list.push_back({"table", "FILE", "also write the study table: one row a cycle, the grouping columns on each", ""});
    list.push_back({"lines", "NAME",
                    "the grouping column whose values draw the frequency plot's lines (default: condition, if the "
                    "manifest has it)",
                    ""});
    list.push_back({"points", "NAME",
                    "the grouping column whose values draw a point each behind the lines (default: subject, if the "
                    "manifest has it)",
                    ""});
    list.push_back({"full-sweep", "", "fit with FitToSine2CosCycle (as tavix fit2)", ""});
    return list;
}

const char* const kStudyNotes =
    "manifest: a table (tab, comma or semicolon) of one row a recording: a column file (its path, relative to the\n"
    "manifest), any of the settings above as a column named as the option without its dashes (time-unit,\n"
    "frequency, target, eye, screen-cm, ...), whose cell gives that recording its own value (an empty cell leaves\n"
    "it to the command line), and free grouping columns (subject, condition, ...) carried on every row of the\n"
    "study table.  Every row's problems are named at once; --skip-bad studies the others.\n";

}  // namespace

// Ties the steps together: prepare_study makes the shared study, run_study turns one of its
// recordings into a result, and join_study merges the results into the outputs. run_study and
// join_study cast the shared object back to ManifestStudy, so prepare has to stay paired with
// them.
Command study_command() {
    return {
        .name = "study",
        .summary = "a study of a manifest's recordings: each with its own settings, summarised by group and frequency",
        .notes = kStudyNotes,
        .operands = "MANIFEST",
        .options = study_options(),
        .run = run_study,
        .join = join_study,
        .writes = "the page",
        .prepare = prepare_study,
        .further = {"summary", "table"},
    };
}

}  // namespace tavix::tool
