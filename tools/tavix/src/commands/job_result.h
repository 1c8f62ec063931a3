// What one run of a command (on one recording, one pair, or none) hands
// back: a table of delimited text, a plot, what the reading found, and what
// could not be computed, in words.  The driver (cli/run_command.cpp) joins
// the results of several recordings into one table and puts every output
// in place.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/settings/recording_settings.h"
#include "writing/text_table.h"

namespace tavix::tool {

struct Shared;

// What a run finds in several places and says once: one line per `says`
// over every recording, naming each place (and `advice` after them).
struct Finding {
    std::string says, place, advice;
};

// What a study page shows of a recording beside its rows
// (commands/shared/page_of_recording.h).
struct PageOfRecording {
    std::string thumbnails;  // <svg> elements, one per trial
    // What shaped the recording's numbers (a setting and its value, the
    // column as the file names it), in order.
    std::vector<std::pair<std::string, std::string>> shapedBy;
    bool target = false;     // studied against a target column
    double frequency = NAN;  // of the study, in hertz
};

struct JobResult {
    JobResult(char delimiter, std::string fileCell) : table(delimiter, std::move(fileCell)) {}
    TextTable table;
    std::string text;                   // printed as it is instead of a table (the demo)
    std::string plot;                   // SVG; empty: no plot
    PageOfRecording page;               // a study page's drawings of the recording
    std::vector<std::string> notes;     // for standard error: what the reading found (the time unit)
    std::vector<std::string> noResult;  // what could not be computed, one sentence each
    std::vector<Finding> findings;      // said once per run, after the notes
    bool trials = false;                // a recording of the run has trials: a study's table has a trial column
    std::size_t job = 0;                // which run of the command this is
    const Shared* shared = nullptr;     // what the runs share (Command::prepare)
    // The settings of this run's recording: the command line's, or those a
    // study's manifest gives it.
    const host::RecordingSettings* settings = nullptr;

    void note(const std::vector<std::string>& lines) { notes.insert(notes.end(), lines.begin(), lines.end()); }
};

}  // namespace tavix::tool
