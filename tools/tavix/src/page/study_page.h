// A study as one self-contained HTML page: for a study by group and
// frequency, gain and phase lag against frequency with the summary; a
// summary of every cycle's fit with the outcome words explained; the
// recordings left out and why; one section per recording (what shaped its
// numbers, its counts, a thumbnail of each trial, a strip per value across
// its cycles, each value on hover); the table itself, sortable and
// filterable, with a link that downloads it as TSV; and how the page was
// made.  Inline SVG, CSS and one inline script that the page's content
// security policy allows by its hash: nothing is fetched from anywhere.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/study/summary.h"

namespace tavix::tool {

struct StudyPart {
    std::string name;                            // the recording, as the user named it
    std::vector<std::vector<std::string>> rows;  // its cells of the study table
    std::string thumbnails;                      // <svg> elements, one per trial
    std::vector<std::string> notes;              // what reading it found (the time unit)
    std::vector<std::pair<std::string, std::string>> shapedBy;  // what shaped its numbers
    bool target = false;     // studied against a target: gain and phase lag, else amplitude and phase
    double frequency = NAN;  // of its cycles, in hertz (NaN: not known)
};

struct StudyPage {
    std::vector<std::string> columns;  // of the study table, without "file"
    std::vector<StudyPart> parts;
    // Recordings left out (with --skip-bad), each with the reason.
    std::vector<std::pair<std::string, std::string>> leftOut;
    std::vector<std::pair<std::string, std::string>> parameters;  // how the fits were run
    std::string madeBy;                                           // the version line
    // Far cycles (a "far" cell of 1) enter the medians; by default they are
    // left out, and counted.
    bool keepFar = false;
    // A study by group and frequency (tavix study): its grouping columns
    // (each a column of the table too), its summary, and the grouping
    // columns whose values draw the frequency plot's lines and points
    // (empty: one line of every recording; no points).
    std::vector<std::string> groups;
    std::vector<host::SummaryRow> summary;
    std::string lines, points;
};

std::string study_page_html(const StudyPage& page);

}  // namespace tavix::tool
