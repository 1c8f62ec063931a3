// A study as one self-contained HTML page: a summary of every cycle's fit,
// one section per recording (its counts, a strip per value across its
// cycles, its thumbnail), the table itself with a link that downloads it as
// TSV, and how the page was made.  Inline SVG and CSS only: no script, and
// nothing fetched from anywhere (the page's content security policy says
// so to the browser).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavix::tool {

struct StudyPart {
    std::string name;                            // the recording, as the user named it
    std::vector<std::vector<std::string>> rows;  // its cells of the study table
    std::string thumbnail;                       // an <svg> element
    std::vector<std::string> notes;              // what reading it found (the time unit)
};

struct StudyPage {
    std::vector<std::string> columns;  // of the study table, without "file"
    std::vector<StudyPart> parts;
    std::vector<std::pair<std::string, std::string>> parameters;  // how the fits were run
    std::string madeBy;                                           // the version line
    // Far cycles (a "far" cell of 1) enter the medians; by default they are
    // left out, and counted.
    bool keepFar = false;
};

std::string study_page_html(const StudyPage& page);

}  // namespace tavix::tool
