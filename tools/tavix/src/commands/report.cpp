// tavix report: a study as one self-contained HTML page, from the same
// per-cycle fits as `tavix fit --frequency` (the same rows, numbers and
// policy), with a thumbnail of each recording drawn from its rows.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "commands/command.h"
#include "commands/shared/cycle_fits.h"
#include "commands/shared/fit_job.h"
#include "commands/shared/page_of_recording.h"
#include "host/reading/tracker_export.h"
#include "options/file_list.h"
#include "page/study_page.h"
#include "page/study_plots.h"
#include "page/study_table.h"
#include "plots/command_plots.h"
#include "version.h"
#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

namespace {

// A page drawn from a study table: the table, and its recordings to read
// (Shared::recordings), one for each of its files in their order.
struct DrawnStudy : Shared {
    StudyTable table;
};

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 20; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > 20) text += " and " + std::to_string(names.size() - 20) + " more";
    return text;
}

std::optional<files::Identity> identity_of(const std::string& path) {
    std::string ignored;
    const std::optional<files::Status> s = path == "-" ? std::nullopt : files::status(path, ignored);
    return s ? std::optional<files::Identity>(s->identity) : std::nullopt;
}

// The recordings named on the command line, each paired with the table's
// name of it: the same spelling, else the same file.  Refused: a recording
// given twice, two names of the table for one file, a recording the table
// holds no rows of.
std::vector<std::pair<std::string, std::string>> matched(const Options& o, const StudyTable& t) {
    const std::string& table = t.path;
    std::vector<std::pair<std::string, std::optional<files::Identity>>> cells;
    for (const std::string& f : t.files) {
        cells.emplace_back(f, identity_of(f));
        for (std::size_t k = 0; k + 1 < cells.size(); ++k)
            if (cells.back().second && cells[k].second == cells.back().second)
                throw InputError(table + " names one recording twice, as " + cells[k].first + " and " + f +
                                 ": the page would draw it twice");
    }
    std::vector<std::pair<std::string, std::string>> pairs;  // (the table's name, the recording)
    std::vector<std::string> unknown;
    for (const std::string& given : expand_files(o.files())) {
        const std::optional<files::Identity> id = identity_of(given);
        const auto same = [&](const auto& cell) { return cell.first == given; };
        auto cell = std::find_if(cells.begin(), cells.end(), same);
        if (cell == cells.end())
            cell = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return id && c.second == id; });
        if (cell == cells.end()) {
            unknown.push_back(given);
            continue;
        }
        for (const auto& [name, earlier] : pairs)
            if (name == cell->first)
                throw InputError(earlier == given ? given + " is given twice: the page draws each recording once"
                                                  : earlier + " and " + given +
                                                        " are one recording, given twice: the page draws each "
                                                        "recording once");
        pairs.emplace_back(cell->first, given);
    }
    if (!unknown.empty())
        throw InputError(table + " holds no rows of " + listed(unknown) + " (its recordings: " + listed(t.files) +
                         "); give the recordings of the table, or pair them with its names by --recordings");
    return pairs;
}

// The pairs of a list of recordings, each name one of the table's.
std::vector<std::pair<std::string, std::string>> listed_pairs(const Options& o, const StudyTable& t) {
    if (!o.files().empty())
        throw InputError("--recordings lists the recordings: name none on the command line as well");
    const std::vector<std::pair<std::string, std::string>> list =
        read_recording_list(o.text("recordings"), writer_wait(o));
    std::vector<std::string> unknown;
    for (const auto& [name, path] : list)
        if (!t.rows.count(name)) unknown.push_back(name);
    if (!unknown.empty())
        throw InputError(o.text("recordings") + " lists " + listed(unknown) + ", of which " + t.path +
                         " holds no rows (its recordings: " + listed(t.files) + ")");
    return list;
}

// With --table: the table, and the recordings to read in its order, each
// under its name there.  Every recording of the table must be given.
std::unique_ptr<const Shared> prepare_report(const Options& o, const RecordingSettings&) {
    if (!o.has("table")) {
        if (o.has("recordings")) throw InputError("--recordings pairs the recordings with a --table: give one");
        return nullptr;
    }
    auto study = std::make_unique<DrawnStudy>();
    study->table = read_study_table(o.text("table"), writer_wait(o));
    const StudyTable& t = study->table;
    const auto pairs = o.has("recordings") ? listed_pairs(o, t) : matched(o, t);
    std::vector<std::string> missing;
    for (const std::string& name : t.files) {
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
        if (pair == pairs.end()) {
            missing.push_back(name);
            continue;
        }
        study->recordings.push_back(pair->second);
    }
    if (!missing.empty())
        throw InputError(t.path + " holds the rows of " + listed(missing) + ", not given: give each recording of " +
                         "the table (in any order)");
    const std::string list = o.text("recordings");
    if ((t.path == "-") + (list == "-") + std::count(study->recordings.begin(), study->recordings.end(), "-") > 1)
        throw InputError("- (standard input) is named more than once: it holds one file");
    return study;
}

// Each row of the table under a recording's name must be a cycle of that
// recording as read: its samples within it, and within its trial's when
// it has trials.
void check_rows_belong(const StudyTable& t, const std::string& name, const Recording& r) {
    const host::TrackerExport* tracker = r.table.tracker.get();
    const bool trials = tracker && !tracker->trialStarts.empty() &&
                        std::find(t.columns.begin(), t.columns.end(), "trial") != t.columns.end();
    for (const StudyRow& row : t.rows.at(name)) {
        const std::string start = t.cell(row, "start"), end = t.cell(row, "end"), trial = t.cell(row, "trial");
        int first = 0, last = r.size() - 1;
        if (trials) {
            const auto& starts = tracker->trialStarts;
            std::size_t k = 0;
            while (k < starts.size() &&
                   (starts[k].trial < 0 ? std::string() : tracker->trials[starts[k].trial]) != trial)
                ++k;
            if (k == starts.size())
                throw InputError(t.path + ":" + std::to_string(row.line) + ": a cycle of trial " + trial + ", which " +
                                 r.table.path + " as read does not hold: the row is not of this recording");
            first = starts[k].first;
            last = k + 1 < starts.size() ? starts[k + 1].first - 1 : r.size() - 1;
        }
        char* rest = nullptr;
        const long s = std::strtol(start.c_str(), &rest, 10);
        const bool startRead = !start.empty() && !*rest;
        const long e = std::strtol(end.c_str(), &rest, 10);
        if (!startRead || end.empty() || *rest || s < first || e > last || s >= e)
            throw InputError(t.path + ":" + std::to_string(row.line) + ": a cycle of samples " + start + " to " + end +
                             (trials ? " of trial " + trial : "") + ", which does not lie in " + r.table.path +
                             " as read (samples " + std::to_string(first) + " to " + std::to_string(last) +
                             "): the row is not of this recording");
    }
}

void run_report(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const auto* study = dynamic_cast<const DrawnStudy*>(result.shared);
    const RecordingSettings& s = *result.settings;
    if (!study && !s.study())
        throw InputError("tavix report fits every cycle: give --frequency F (1Hz) or --period P, one of them");
    const std::string column = s.fitted_column();
    std::string target;
    // The time column when there is one, for the thumbnails, even where the
    // rows are drawn from a table; then the target is not read again (its
    // name and the frequency, given, say what the table was fitted at).
    RecordingSettings reading = s;
    if (study) reading.target.clear();
    const Recording r = load_for_fits(reading, files, true, target, result);
    if (study) target = s.target;
    const Range range = pick_range(r, s, r.size());
    result.table.keep_cells();
    if (study) {
        const std::string& name = study->table.files[result.job];
        check_rows_belong(study->table, name, r);
        result.table.header(study->table.columns);
        for (const StudyRow& row : study->table.rows.at(name)) result.table.row(row.cells);
    } else {
        run_cycles("tavix report", s, r, target, range, o.flag("full-sweep"), result);
    }

    draw_for_page(s, r, range, column, target, result);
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
    // The command's own options and those every command that reads
    // recordings shares (--eye, --screen-cm, ...).
    for (const OptionDefinition& d : join({report_command().options, kTrackerOptions, kDegreeOptions})) {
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

// A recording's notes under the name the page gives it: a study table's
// name for the file read in its place (a host's temporary copy, say).
std::vector<std::string> notes_named(std::vector<std::string> notes, const std::string& read, const std::string& name) {
    for (std::string& n : notes)
        if (n.rfind(read + ": ", 0) == 0) n = name + n.substr(read.size());
    return notes;
}

void join_report(const Options& o, JoinedResults& results) {
    const auto& jobs = results.jobs;
    const auto& finished = results.finished;
    Output& to = results.main;
    StudyPage page;
    page.columns = finished.front().result->table.names();
    for (const FinishedJob& done : finished) {
        const std::size_t j = done.job;
        const JobResult& r = *done.result;
        const auto* study = dynamic_cast<const DrawnStudy*>(r.shared);
        const std::string& name = study ? study->table.files[j] : jobs[j].front();
        page.parts.push_back({name, r.table.cells(), r.page.thumbnails, notes_named(r.notes, jobs[j].front(), name),
                              r.page.shapedBy, r.page.target, r.page.frequency});
    }
    page.parameters = parameters(o);
    page.keepFar = o.flag("keep-far");
    page.madeBy = std::string("made by tavix report ") + kVersion + " with Tavix_Lib " + kVersion;
    to.write(study_page_html(page));
}

OptionList report_options() {
    OptionList list = page_options();
    list.push_back({"full-sweep", "", "fit with FitToSine2CosCycle (as tavix fit2)", ""});
    list.push_back({"table", "FILE",
                    "draw the page from this study table (as tavix fit --frequency writes it for several "
                    "recordings) instead of fitting: each recording given draws the rows its file column names it "
                    "by (the same path, or the same file), in the table's order; --frequency (or --period) and "
                    "--target then say what its cycles were fitted at",
                    ""});
    list.push_back({"recordings", "LIST",
                    "with --table: the recordings to draw, a tab-separated list under the header file, path: each "
                    "line a name of the table's file column and the recording to read for it (in place of "
                    "RECORDING...)",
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
        .prepare = prepare_report,
        .reads = {{"table", "study table"}, {"recordings", "list of recordings"}},
    };
}

}  // namespace tavix::tool
