// The driver that runs one subcommand: it reads the options, runs the
// command on each recording, joins the results into one table and hands
// every output to Outputs, which puts them in place only when everything
// has succeeded.
#include "cli/run_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cli/command_table.h"
#include "commands/shared/reading.h"
#include "exit_status.h"
#include "host/reading/held_streams.h"
#include "host/reading/table.h"
#include "host/reading/tracker_export.h"
#include "host/text/shown.h"
#include "options/file_list.h"
#include "platform/notice_context.h"
#include "platform/parallel.h"
#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

using host::kStandardInputName;
using host::printable;

namespace {

// Before any work: the plot is an SVG, and every output goes to a
// directory that exists.
void check_outputs(const Command& c, const Options& o) {
    const std::string* p = o.value("plot");
    if (p && (p->size() < 5 || p->compare(p->size() - 4, 4, ".svg") != 0))
        throw InputError("--plot needs a file name ending in .svg, not \"" + *p + "\"");
    std::vector<std::string> options{"output", "plot"};
    options.insert(options.end(), c.further.begin(), c.further.end());
    for (const std::string& option : options) {
        if (!o.knows(option)) continue;
        const std::string file = o.text(option);
        if (file.empty()) continue;
        const std::filesystem::path dir = std::filesystem::path(file).parent_path();
        std::error_code error;
        if (!dir.empty() && !std::filesystem::is_directory(dir, error))
            throw InputError(file + ": cannot write: no directory " + dir.string());
    }
}

// What the recordings' headers say before any is read: the delimiter for
// the table written (given, or the one they share, else tab; whitespace
// written as tab) and whether one of them has trials (then a study's table
// has a trial column for every one).  A recording that cannot be read twice
// (standard input, a pipe) is read whole here and held for the run.
struct Survey {
    char delimiter = '\t';
    bool trials = false;
};

Survey survey(const Options& o, const std::vector<std::vector<std::string>>& jobs) {
    if (!o.knows("delimiter")) return {};
    const ReadOptions reading = load_request(o).reading;
    char shared = reading.delimiter;
    bool differ = false, trials = false;
    for (const auto& files : jobs)
        for (const std::string& file : files) {
            try {
                const Table table = open_table(file, reading);
                trials = trials || (table.tracker && !table.tracker->trials.empty());
                if (reading.delimiter) continue;
                differ = differ || (shared && table.delimiter != shared);
                shared = table.delimiter;
            } catch (const InputError&) {
                // said when the recording is read
            }
        }
    return {differ || shared == ' ' || shared == 0 ? '\t' : shared, trials};
}

// The runs of a command: one per recording, or one over all of them.
std::vector<std::vector<std::string>> jobs_of(const Command& c, const Options& o, const Shared* shared) {
    const std::vector<std::string> files =
        shared && !shared->recordings.empty() ? shared->recordings : expand_files(o.files());
    if (std::count(files.begin(), files.end(), "-") > 1)
        throw InputError("- (standard input) is named more than once: it holds one recording");
    switch (c.files) {
        case Command::Files::None:
            if (!files.empty()) throw InputError("tavix " + c.name + " reads no file");
            return {{}};
        case Command::Files::OneOrTwo:
            if (files.empty() || files.size() > 2)
                throw InputError("tavix " + c.name + " reads one recording (two columns) or two (see tavix help)");
            return {files};
        case Command::Files::Each:
            break;
    }
    if (files.empty()) throw InputError("tavix " + c.name + " needs a recording (see tavix help " + c.name + ")");
    if (files.size() > 1 && o.has("plot"))
        throw InputError("--plot draws one recording, and " + std::to_string(files.size()) +
                         " are given: plot them one at a time");
    std::vector<std::vector<std::string>> jobs;
    for (const std::string& f : files) jobs.push_back({f});
    return jobs;
}

// The results as one table, written as each result is done and every one
// before it has been (so that the order is kept and a study of many
// recordings holds only the results still waiting): with several
// recordings, one table under one header whose first column names the file.
// A recording that cannot be read is passed over.  For a command that
// joins its results itself, each is kept (in order) instead of written.
class JoinedTable {
public:
    JoinedTable(const std::vector<std::vector<std::string>>& jobs, Output& to, bool keep)
        : jobs_(jobs), to_(to), keep_(keep), done_(jobs.size()), over_(jobs.size()) {}

    // Takes result j once it is done (null: it cannot be read); writes what
    // can be written.
    void done(std::size_t j, std::unique_ptr<JobResult> result) {
        const std::lock_guard<std::mutex> hold(lock_);
        done_[j] = std::move(result);
        over_[j] = true;
        for (; next_ < done_.size() && over_[next_]; ++next_)
            if (done_[next_]) write(*done_[next_]);
    }
    // What was kept of each written result: its notes, findings, no-result
    // sentences and (of the first) its plot.
    std::vector<std::string> notes, noResult;
    std::vector<Finding> findings;
    std::string plot;
    std::vector<FinishedJob> kept;  // with `keep`: every result read, in order

private:
    void write(JobResult& r) {
        if (keep_) {
            notes.insert(notes.end(), r.notes.begin(), r.notes.end());
            noResult.insert(noResult.end(), r.noResult.begin(), r.noResult.end());
            findings.insert(findings.end(), r.findings.begin(), r.findings.end());
            kept.push_back({next_, std::move(done_[next_])});
            return;
        }
        const bool first = !written_;
        if (first) header_ = r.table.header_line(), firstJob_ = next_;
        if (r.table.header_line() != header_)
            throw InputError(jobs_[next_].front() + ": its table has other columns (" +
                             r.table.header_line().substr(0, 200) + ") than that of " + jobs_[firstJob_].front() +
                             "; run them apart");
        to_.write(r.text);
        to_.write(r.table.comments());
        if (first) to_.write(header_);
        r.table.write_body(to_);
        notes.insert(notes.end(), r.notes.begin(), r.notes.end());
        noResult.insert(noResult.end(), r.noResult.begin(), r.noResult.end());
        findings.insert(findings.end(), r.findings.begin(), r.findings.end());
        if (first) plot = std::move(r.plot);
        written_ = true;
        done_[next_].reset();  // the table released
    }

    const std::vector<std::vector<std::string>>& jobs_;
    Output& to_;
    bool keep_;
    std::mutex lock_;
    std::vector<std::unique_ptr<JobResult>> done_;
    std::vector<bool> over_;
    std::size_t next_ = 0, firstJob_ = 0;
    bool written_ = false;
    std::string header_;
};

// The findings of every result, one line per kind in the order first found,
// its places in order (the first 20 named).
void say_findings(const std::string& command, const std::vector<Finding>& findings) {
    constexpr std::size_t kNamed = 20;
    std::vector<std::pair<const Finding*, std::vector<const std::string*>>> kinds;
    for (const Finding& f : findings) {
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first->says == f.says; });
        if (kind == kinds.end()) kind = kinds.insert(kinds.end(), {&f, {}});
        kind->second.push_back(&f.place);
    }
    for (const auto& [finding, places] : kinds) {
        std::string line = "tavix " + command + ": " + finding->says + ": ";
        for (std::size_t i = 0; i < places.size() && i < kNamed; ++i) line += (i ? ", " : "") + *places[i];
        if (places.size() > kNamed) line += " and " + std::to_string(places.size() - kNamed) + " more";
        if (!finding->advice.empty()) line += "; " + finding->advice;
        std::fprintf(stderr, "%s\n", printable(line).c_str());
    }
}

std::string joined(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += (text.empty() ? "" : ", ") + (f == "-" ? kStandardInputName : f);
    return text;
}

}  // namespace

ExitStatus run_command(const std::string& name, const std::vector<std::string>& args) {
    const Command& c = find_command(name);
    const Options o(args, c.options);
    check_outputs(c, o);
    // The settings every recording of the run takes (but those a study's
    // manifest gives a recording of its own).
    const RecordingSettings settings = settings_of(o);
    const std::unique_ptr<const Shared> shared = c.prepare ? c.prepare(o, settings) : nullptr;
    const std::vector<std::vector<std::string>> jobs = jobs_of(c, o, shared.get());
    // Every output is checked (none may be a file the run reads) and has
    // its temporary before any work.
    for (const auto& files : jobs)
        for (const std::string& file : files) note_input(file);
    for (const auto& [option, what] : c.reads)
        if (o.has(option)) note_input(o.text(option), what);
    Outputs out;
    Output& tableOutput = out.main(o.knows("output") ? o.text("output") : "");
    Output* plot = o.knows("plot") && !o.text("plot").empty() ? &out.file(o.text("plot")) : nullptr;
    std::map<std::string, Output*> further;
    for (const std::string& option : c.further)
        if (o.has(option)) further[option] = &out.file(o.text(option));
    // After the temporaries: a pipe it reads may wait long for its writer.
    const Survey found = survey(o, jobs);
    JoinedTable table(jobs, tableOutput, c.join != nullptr);
    // Of several recordings, every one that cannot be read is named with its
    // reason, all of them at once.
    std::vector<std::string> unread(jobs.size());
    run_parallel(
        static_cast<int>(jobs.size()),
        [&](int j) {
            const auto at = static_cast<std::size_t>(j);
            const NoticeContext context("tavix " + c.name + (jobs[at].empty() ? "" : ": " + joined(jobs[at])));
            auto result =
                std::make_unique<JobResult>(found.delimiter, jobs.size() > 1 || c.fileColumn ? jobs[at].front() : "");
            result->trials = found.trials;
            result->job = at;
            result->shared = shared.get();
            result->settings = shared && !shared->settings.empty() ? &shared->settings[at] : &settings;
            try {
                if (shared && !shared->problems.empty() && !shared->problems[at].empty())
                    throw InputError(shared->problems[at]);
                c.run(o, jobs[at], *result);
            } catch (const InputError& e) {
                if (jobs.size() == 1) throw;
                unread[at] = e.what();
                result.reset();
            }
            table.done(at, std::move(result));
        },
        "tavix " + c.name, "recordings", Results::writtenInOrder);
    std::size_t read = 0;
    for (const std::string& words : unread) read += words.empty();
    const auto say = [&](const std::string& words) {
        std::fprintf(stderr, "tavix %s: %s\n", c.name.c_str(), printable(words).c_str());
    };
    for (const std::string& words : table.notes) say(words);
    say_findings(c.name, table.findings);
    for (const std::string& words : unread)
        if (!words.empty()) say(words);
    const std::string unreadCount = std::to_string(jobs.size() - read) + " of " + std::to_string(jobs.size());
    if (read < jobs.size() && (!o.flag("skip-bad") || read == 0))
        throw InputError(unreadCount + " recordings cannot be read (each said above); nothing written" +
                         (read == 0 ? "" : " (--skip-bad writes " + c.of_several() + " of the others)"));
    if (c.join) {
        JoinedResults joined{jobs, table.kept, {}, tableOutput, further};
        for (std::size_t j = 0; j < unread.size(); ++j)
            if (!unread[j].empty()) joined.unread.emplace_back(j, unread[j]);
        c.join(o, joined);
    }
    if (plot) plot->write(table.plot);
    out.commit();
    ExitStatus status = ExitStatus::result;
    for (const std::string& words : table.noResult) {
        say(words);
        status = ExitStatus::noResult;
    }
    if (read < jobs.size()) {
        say("skipped " + unreadCount + " recordings (each said above); " + c.of_several() + " holds the others");
        status = ExitStatus::badInput;
    }
    return status;
}

}  // namespace tavix::tool
