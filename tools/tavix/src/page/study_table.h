// A study table read back: the rows `tavix fit --frequency` writes for
// several recordings (a first column "file"), tab-separated, so that a page
// can be drawn from a table made elsewhere (by the Python binding, say);
// and the list that pairs each recording the table names with the file to
// read for it.  Each is read once, whole, from a file, a pipe or standard
// input ("-"), under the caps of a recording: a line (a record, with the
// line breaks quoted in it) of at most 1 MiB, at most 4,096 columns, and
// at most kMaxStudyTableBytes in all; the header is judged before the rest
// is read.  The file read is noted as an input, so that no output replaces
// it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavix::tool {

// A table held whole in memory for a page (which grows with it): 32 MiB,
// about 250,000 cycles of tavix fit's rows.
inline constexpr std::size_t kMaxStudyTableBytes = std::size_t{32} << 20;

struct StudyRow {
    int line;                        // of the table, for messages
    std::vector<std::string> cells;  // after "file", as many as the row holds
};

struct StudyTable {
    std::string path;                  // as named ("-": standard input)
    std::vector<std::string> columns;  // after "file"
    std::vector<std::string> files;    // each recording once, in the order of its first row
    std::map<std::string, std::vector<StudyRow>> rows;  // by file
    // The cell of `column` in `row`; empty when the row is short or the
    // column absent.
    std::string cell(const StudyRow& row, const std::string& column) const;
};

// InputError for a file that cannot be read or lies beyond a cap, a header
// without "file" (first), "start", "end" and "outcome", a row with more
// cells than the header, or a recording whose cycle (its trial, start and
// end) comes twice: the table holds that recording twice.  A FIFO waits
// `writerWait` seconds at most for its writer.
StudyTable read_study_table(const std::string& path, double writerWait);

// The list given with --recordings: a header "file", "path", then one line
// per recording of the study table, its name there and the file to read
// for it.  InputError for a name given twice.
std::vector<std::pair<std::string, std::string>> read_recording_list(const std::string& path, double writerWait);

}  // namespace tavix::tool
