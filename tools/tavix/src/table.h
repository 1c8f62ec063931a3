// A recording as delimited text: a header line naming the columns, then one
// line per sample.  The delimiter (tab or comma) is taken from the header;
// lines that start with '#' and blank lines are skipped.  Cells are kept as
// text until a command asks for a column, so every error can name the file,
// the line and the column it is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace tavix::tool {

struct Table {
    std::string path;                            // as the user named it
    char delimiter = '\t';
    int headerLine = 1;                          // line number of the header
    std::vector<std::string> names;              // column names
    std::vector<std::vector<std::string>> rows;  // cells of each sample
    std::vector<int> lines;                      // line number of each sample

    int size() const { return static_cast<int>(rows.size()); }
    bool has(const std::string& name) const { return find(name) >= 0; }
    int find(const std::string& name) const;
    // The index of a column the command needs; InputError when it is missing.
    int require(const std::string& name, const std::string& option) const;
    // The cell of sample i in column c; a line with fewer cells than the
    // header has empty cells at its end.
    const std::string& cell(int i, int c) const;
};

Table parse_table(std::string_view text, const std::string& path);
Table read_table(const std::string& path);

// A numeric column.  An empty cell or a NaN is a missing value: it reads as
// NaN and marks its sample invalid in `missing`.  Anything else that is not a
// number is an InputError naming file, line and column.
std::vector<float> numeric_column(const Table& table, int column, std::vector<std::uint8_t>& missing);

// The validity mask.  With no column every sample is valid (1).  Otherwise
// each cell must be a byte value, -128 to 255, passed to the library as it
// is; with `validValue` set, a sample is valid (1) when its cell equals that
// value and invalid (0) otherwise.  Missing values of the data columns
// (`missing`) make their samples 0 either way.
std::vector<std::uint8_t> mask_column(const Table& table, int column, const std::string* validValue,
                                      const std::vector<std::uint8_t>& missing);

// The place of a cell in error messages: "FILE:LINE: column N (\"name\")".
std::string where(const Table& table, int sample, int column);

// Formats a float so that reading it back gives the same bits.
std::string format_float(float x);

}  // namespace tavix::tool
