// One subcommand of tavix: its name, its one-line summary, the options it
// knows (with their help and defaults) and the function that runs it on
// one recording (or one pair of recordings) into a JobResult.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/job_result.h"
#include "options/options.h"

namespace tavix::tool {

class Output;

// The result of one run, with the index of its job.
struct FinishedJob {
    std::size_t job;
    std::unique_ptr<JobResult> result;
};

// What a command that joins its results itself is handed: every result
// read, in order, why each other recording could not be read (with
// --skip-bad), and its outputs.
struct JoinedResults {
    const std::vector<std::vector<std::string>>& jobs;
    std::vector<FinishedJob>& finished;
    std::vector<std::pair<std::size_t, std::string>> unread;  // (job, reason)
    Output& main;
    std::map<std::string, Output*> further;  // by option (Command::further), those given
};

// What the runs of a command share, read once before any output is opened
// (the study table a page is drawn from).
struct Shared {
    virtual ~Shared() = default;
    // The recordings to read, one run each, in place of those the command
    // line names (in the order of a table, or from a list).
    std::vector<std::string> recordings;
    // When not empty, the settings of each of them (a study's manifest gives
    // each recording its own), and what cannot be read of each (empty: nothing):
    // such a recording is named with those that cannot be read.
    std::vector<host::RecordingSettings> settings;
    std::vector<std::string> problems;
};

struct Command {
    enum class Files {
        None,      // reads no file (the demo)
        Each,      // one run per recording, every run a part of one table
        OneOrTwo,  // two columns of one recording, or one column of two
    };
    std::string name;
    std::string summary;  // one line of `tavix help`
    std::string notes{};  // `tavix help NAME` after the options: what the numbers mean
    Files files = Files::Each;
    std::string operands{};  // the usage line's operands when not the recordings ("MANIFEST")
    OptionList options;
    bool plots = false;  // takes --plot FILE.svg
    void (*run)(const Options& o, const std::vector<std::string>& files, JobResult& result) = nullptr;
    // Writes the results of the runs that read their recordings as one
    // output (and the further ones); absent: their tables joined into one,
    // each written as it is done.
    void (*join)(const Options& o, JoinedResults& results) = nullptr;
    std::string writes = "the table";   // what --output names: "the table", "the page", "the recording"
    std::vector<std::string> unused{};  // options every command takes that change nothing here
    // Reads what the runs share (null: nothing), handed to each run as
    // JobResult::shared, from the options and the settings they give;
    // InputError for what is refused.
    std::unique_ptr<const Shared> (*prepare)(const Options& o, const host::RecordingSettings& settings) = nullptr;
    // Options naming a file the command reads besides its recordings, with
    // what that file is to it ({"table", "study table"}): no output may be one.
    std::vector<std::pair<std::string, std::string>> reads{};
    // Options naming a further file the command writes ("summary"), each
    // checked and opened with the others before any work.
    std::vector<std::string> further{};
    // Every row names its recording under a first column "file", of one
    // recording too (as the binding's table of it does).
    bool fileColumn = false;

    // What it writes of several recordings: one table (a file column
    // naming each), unless it joins them itself.
    std::string of_several() const { return join ? writes : "the table"; }
};

// Each command (the table of them: cli/command_table.h).
Command fit_command(bool fullSweep);
Command velocity_command();
Command filter_command();
Command convolve_command();
Command translate_command();
Command rotate_command();
Command corr_command();
Command xcorr_command();
Command sum_bytes_command();
Command demo_command();
Command report_command();
Command study_command();
Command saccades_command();

}  // namespace tavix::tool
