// A table of delimited text as a command writes it, and the text of its
// cells.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavix::tool {

class Output;

// A table of delimited text.  Its rows are kept in a temporary file once
// they pass a mebibyte, so that a table of millions of samples is not held
// in memory while it waits to be written.
class TextTable {
public:
    // `delimiter` between cells; `fileCell`, when not empty, leads every row
    // (under a "file" column).
    TextTable(char delimiter, std::string fileCell) : delimiter_(delimiter), fileCell_(std::move(fileCell)) {}
    void comment(const std::string& text) { comments_ += "# " + text + "\n"; }
    // A line written as it is given (a recording's own comment or blank
    // line): before the header when the header is not yet given.
    void line_as_read(const std::string& text);
    void header(const std::vector<std::string>& names);
    void row(const std::vector<std::string>& cells);
    // From now on also hold the header's names and every row's cells as
    // given, for a command that draws its table as well as writing it.
    void keep_cells() { keepCells_ = true; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::vector<std::string>>& cells() const { return cells_; }

    // Whether the table is one of several recordings' (its rows name the file).
    bool names_files() const { return !fileCell_.empty(); }
    const std::string& comments() const { return comments_; }
    const std::string& header_line() const { return header_; }
    // The rows, in order, into `to`; OutputError when the kept rows cannot
    // be read back.
    void write_body(Output& to) const;

private:
    void line(std::string& to, const std::string& first, const std::vector<std::string>& cells) const;
    void spill();

    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    char delimiter_;
    std::string fileCell_;
    std::string comments_, header_, body_;  // body_: the rows not yet spilled
    std::unique_ptr<std::FILE, CloseFile> spool_;
    bool spoolTried_ = false;  // no temporary file could be made: the rows stay in body_
    bool keepCells_ = false;
    std::vector<std::string> names_;
    std::vector<std::vector<std::string>> cells_;
};

// The text of a cell.
std::string str(int v);
std::string str(float v);  // empty for a NaN
std::string double_cell(double v);  // empty for a NaN
std::string flag_cell(bool v);      // 1 or 0
std::string fixed(double v, int decimals);

}  // namespace tavix::tool
