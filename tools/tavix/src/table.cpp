/*
 * Parses delimited text into a table of string cells and turns single columns into numbers on
 * request. read_table loads a file and passes it to parse_table, which takes the delimiter and the
 * column names from the first line that is neither blank nor a comment. numeric_column then
 * converts a column and flags its missing samples, and mask_column takes those flags, so it has to
 * run after the columns that should count. Bad input ends in an InputError that names the place or
 * the option.
 */
#include "table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tavix::tool {

namespace {

// Dropping '\r' lets files with Windows line ends parse like others.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string unquote(std::string_view s) {
    s = trim(s);
    // The size test keeps a lone quote as it is, since it cannot be both the opening and the
    // closing one. Blanks inside the quotes stay.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// Yields one cell more than there are delimiters, so "1,,3" has three cells with an empty one in
// the middle, and an empty line still yields one.
std::vector<std::string> split(std::string_view line, char delimiter) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = line.find(delimiter, from);
        cells.push_back(unquote(line.substr(from, at == std::string_view::npos ? at : at - from)));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return cells;
}

// Table::cell returns a reference to this for a cell that is not there, so it must outlive the
// call.
const std::string kEmpty;

// A float from the whole cell, or false.  "nan" and "inf" in any case, as
// from_chars reads them; a leading '+' is allowed.
bool parse_float(std::string_view text, float& value) {
    // from_chars itself rejects a leading '+'.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "1.5x"; a number beyond the range of float, such
    // as 1e50, fails through the error code.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The first column wins when a name occurs twice; -1 means there is none.
int Table::find(const std::string& name) const {
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == name) return static_cast<int>(c);
    return -1;
}

// Like find, but never returns -1: the error lists the columns there are and the option that picks
// one.
int Table::require(const std::string& name, const std::string& option) const {
    const int c = find(name);
    if (c >= 0) return c;
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw InputError(path + ":" + std::to_string(headerLine) + ": no column \"" + name +
                     "\" in the header (columns: " + list + "); choose one with " + option);
}

// The row index is not checked. A column past the end of a short row reads as empty, and so does
// -1, which becomes a huge value as size_t.
const std::string& Table::cell(int i, int c) const {
    const auto& row = rows[static_cast<std::size_t>(i)];
    return static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : kEmpty;
}

Table parse_table(std::string_view text, const std::string& path) {
    Table table;
    table.path = path;
    int lineNumber = 0;
    bool haveHeader = false;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t at = text.find('\n', from);
        // The last line may lack its newline; from then ends up past the text and the loop stops.
        if (at == std::string_view::npos) at = text.size();
        const std::string_view line = trim(text.substr(from, at - from));
        from = at + 1;
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        if (!haveHeader) {
            // The header alone decides, and a tab wins over a comma: "time,x" is split at commas.
            // With neither there is a single column, and the delimiter is a tab.
            table.delimiter = line.find('\t') != std::string_view::npos ? '\t'
                              : line.find(',') != std::string_view::npos ? ','
                                                                          : '\t';
            table.names = split(line, table.delimiter);
            table.headerLine = lineNumber;
            haveHeader = true;
            continue;
        }
        auto cells = split(line, table.delimiter);
        // Only surplus cells are an error. Shorter rows are kept, as trimming the line also
        // removes the tabs of empty cells at its end.
        if (cells.size() > table.names.size())
            throw InputError(path + ":" + std::to_string(lineNumber) + ": " + std::to_string(cells.size()) +
                             " cells, but the header (line " + std::to_string(table.headerLine) + ") names " +
                             std::to_string(table.names.size()) + " columns");
        table.rows.push_back(std::move(cells));
        table.lines.push_back(lineNumber);
    }
    if (!haveHeader) throw InputError(path + ":1: empty file: no header line naming the columns");
    // A table that is returned thus has at least one sample.
    if (table.rows.empty())
        throw InputError(path + ":" + std::to_string(table.headerLine) + ": no samples after the header");
    return table;
}

Table read_table(const std::string& path) {
    // Binary mode hands the bytes over unchanged on every platform; trim deals with the '\r'.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot open the recording");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_table(text.str(), path);
}

// Both indices must exist in the table. The column is printed counting from 1.
std::string where(const Table& table, int sample, int column) {
    return table.path + ":" + std::to_string(table.lines[static_cast<std::size_t>(sample)]) + ": column " +
           std::to_string(column + 1) + " (\"" + table.names[static_cast<std::size_t>(column)] + "\")";
}

// Flags are only ever set, not cleared, so passing the same vector for several columns collects
// the samples missing in at least one of them.
std::vector<float> numeric_column(const Table& table, int column, std::vector<std::uint8_t>& missing) {
    std::vector<float> values(static_cast<std::size_t>(table.size()));
    missing.resize(values.size(), 0);
    for (int i = 0; i < table.size(); ++i) {
        const std::string& text = table.cell(i, column);
        // An empty cell is not parsed and stays NaN, so it counts as missing, just like a cell
        // that says "nan".
        float value = std::numeric_limits<float>::quiet_NaN();
        if (!text.empty() && !parse_float(text, value))
            throw InputError(where(table, i, column) + ": \"" + text + "\" is not a number");
        if (std::isnan(value)) missing[static_cast<std::size_t>(i)] = 1;
        values[static_cast<std::size_t>(i)] = value;
    }
    return values;
}

// Without a column (-1) every sample starts out valid and only the missing flags clear it. With
// validValue the mask is 1 where the cell equals it and 0 elsewhere; without it the cell's own
// byte is kept.
std::vector<std::uint8_t> mask_column(const Table& table, int column, const std::string* validValue,
                                      const std::vector<std::uint8_t>& missing) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(table.size()), 1);
    float wanted = 0.0f;
    if (validValue && !parse_float(*validValue, wanted))
        throw InputError("--valid-value \"" + *validValue + "\" is not a number");
    for (int i = 0; i < table.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (column >= 0) {
            const std::string& text = table.cell(i, column);
            float value = std::numeric_limits<float>::quiet_NaN();
            if (!text.empty() && !parse_float(text, value))
                throw InputError(where(table, i, column) + ": \"" + text + "\" is not a number");
            if (validValue) {
                // A NaN equals nothing, so an empty cell gives 0 here as well.
                mask[at] = value == wanted ? 1 : 0;
            } else if (std::isnan(value)) {
                mask[at] = 0;
            } else if (value != std::floor(value) || value < -128.0f || value > 255.0f) {
                throw InputError(where(table, i, column) + ": \"" + text +
                                 "\" is not a byte value (-128 to 255); use --valid-value to name the valid one");
            } else {
                // Negative values wrap to their unsigned byte: -1 becomes 255 and -128 becomes
                // 128.
                mask[at] = static_cast<std::uint8_t>(static_cast<int>(value) & 0xFF);
            }
        }
        // Comes last so that a missing value overrides whatever the mask column says. The size
        // test allows an empty vector, when no numeric column was read.
        if (at < missing.size() && missing[at]) mask[at] = 0;
    }
    return mask;
}

std::string format_float(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // The shortest text that reads back as the same float.
    char text[32];
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    const auto result = std::to_chars(text, text + sizeof text, x);
    return std::string(text, result.ptr);
}

}  // namespace tavix::tool
