// A study table read back: the rows `tavix fit --frequency` writes for
// several recordings (a first column "file"), tab-separated, so that a page
// can be drawn from a table made elsewhere (by the Python binding, say).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavix::tool {

struct StudyTable {
    std::vector<std::string> columns;  // after "file"
    std::vector<std::string> files;    // each recording once, in the order of its first row
    std::map<std::string, std::vector<std::vector<std::string>>> rows;  // by file
};

// InputError for a file that cannot be read, a header without "file",
// "start", "end" and "outcome", or a row with more cells than the header.
StudyTable read_study_table(const std::string& path);

}  // namespace tavix::tool
