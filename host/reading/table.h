// A recording as delimited text: a header line naming the columns, then one
// record per sample.  The delimiter (tab, comma, semicolon or runs of
// whitespace) is given or taken from the header (tab when it holds one, else
// semicolon, else comma, else tab), and the decimal mark from the numbers; a
// UTF-8 byte-order mark is skipped;
// lines that start with '#' and blank lines are skipped; a cell may be quoted
// as in RFC 4180 ("a, ""b""" holding the delimiter, quotes and line breaks).
//
// The file is streamed: only the columns a command keeps are held, as
// floats, with the line number of each sample, so that every error can name
// the file, the line and the column it is about.  A line longer than 1 MiB or
// a header of more than 4,096 columns is refused; cells and names in
// messages are cut to 64 characters, with bytes that do not print escaped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cstdio>

#include "host/input_error.h"
#include "host/reading/file_state.h"
#include "host/reading/held_streams.h"
#include "host/reading/line_source.h"
#include "host/reading/open_for_reading.h"
#include "host/text/format.h"
#include "host/text/shown.h"

namespace tavix::host {

inline constexpr std::size_t kMaxLineBytes = 1 << 20;
inline constexpr std::size_t kMaxColumns = 4096;

struct ReadOptions {
    char delimiter = 0;         // '\t', ',', ';', ' ' (runs of spaces and tabs), or 0: from the header
    bool decimalComma = false;  // numbers written 1,5 (then a '.' in a number is refused)
    std::string eye, trial;     // of a tracker's export (tracker_export.h)
    double writerWait = kWriterWaitSeconds;  // how long a FIFO may go without a writer (open_for_reading.h)
    // Told of every file opened as a recording (the stream just opened and
    // its path), so that the caller can keep its outputs off its inputs.
    std::function<void(std::FILE* opened, const std::string& path)> opened;
    // Told at once what the reading finds beside its result (a cell below
    // the float range, once per recording); without it, such a line goes to
    // the table's notes.
    std::function<void(const std::string& line)> say;
};

struct TrackerExport;
struct RewrittenLines;

// The delimiter of a header line: tab when it holds one, else semicolon, else
// comma, else tab (a header of one column).
char delimiter_of_header(std::string_view header);

// "tab", "comma", "semicolon" or "whitespace" as a ReadOptions delimiter.
char parse_delimiter(const std::string& name);

namespace detail {
class Source;
}

class Table {
public:
    Table();
    ~Table();
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;

    std::string path;  // as the user named it
    char delimiter = '\t';
    bool decimalComma = false;       // given, or found in the first number with a decimal mark
    bool decimalPointSeen = false;   // a number read so far has a decimal point
    int headerLine = 1;              // line number of the header
    std::vector<std::string> names;  // column names
    std::vector<int> lines;          // line number of each sample (after read())
    std::string columnHint;          // added to the message for a missing column
    std::string eye;                 // "left" or "right": x, y and pupil are x_left, ... when there is no x
    std::shared_ptr<const TrackerExport> tracker;  // what a tracker's export holds beside its samples; else null
    std::vector<std::string> notes;                // what the reading found, when no ReadOptions::say was given

    int size() const { return static_cast<int>(lines.size()); }
    bool has(const std::string& name) const { return find(name) >= 0; }
    int find(const std::string& name) const;
    // The index of a column the command needs; InputError when it is missing.
    int require(const std::string& name, const std::string& option) const;

    // Before read(): column c is to be held (once per later numeric_column
    // or mask_column of it).
    void keep(int column);
    // Before read(): column c holds time stamps, to be held as doubles (once,
    // by stamp_column).
    void keep_stamps(int column);
    // Reads every sample: InputError for a line too long, more cells than
    // the header names, or a kept cell that is not a number.
    void read();
    // Instead of read(): hands `row` each record's line and its cells as
    // text (as many as it holds, at most as many as the header names);
    // InputError for a line too long or more cells than the header names.
    void read_text(const std::function<void(int line, const std::vector<std::string>& cells)>& row);
    // Says `line` through ReadOptions::say, else into notes; the first time
    // it is called only.
    void say_once(const std::string& line);

private:
    friend std::vector<float> numeric_column(Table&, int, std::vector<std::uint8_t>&);
    friend std::vector<double> stamp_column(Table&, int, std::vector<std::uint8_t>&);
    friend std::vector<std::uint8_t> mask_column(Table&, int, const std::string*, const std::vector<std::uint8_t>&);
    friend void rewrite_table(const Table&, const std::map<int, const std::vector<float>*>&, const RewrittenLines&);
    friend Table open_table(const std::string&, const ReadOptions&);
    friend Table open_text(std::string_view, const std::string&, const ReadOptions&);
    std::vector<float> take(int column);
    static Table open_source(std::unique_ptr<detail::Source> source, const std::string& path,
                             const ReadOptions& options);
    // A tracker's export from its file (`held` null) or a held stream.
    static Table open_export(const std::string& path, std::shared_ptr<HeldStream> held, const ReadOptions& options);
    static Table open_held(std::shared_ptr<HeldStream> held, const std::string& name, const ReadOptions& options);

    std::function<void(const std::string&)> say_;
    bool said_ = false;
    std::unique_ptr<detail::Source> source_;
    std::shared_ptr<HeldStream> held_;  // of a stream or a built-in recording: its bytes
    LineSourceFactory lines_;  // the lines of a recording that is not delimited text
    std::vector<int> uses_;    // per column: keeps not yet taken
    std::vector<std::vector<float>> values_;
    std::vector<bool> stamps_;  // per column: held as doubles
    std::vector<std::vector<double>> stampValues_;
    FilePass firstPass_;  // of a regular file: what the first pass read
};

// Opens the recording and reads its header: InputError when it cannot be
// opened, is a directory, or has no header or a header that names a column
// twice.
Table open_table(const std::string& path, const ReadOptions& options = {});
// The same for a recording held as text (`name` in messages), a tracker's
// export when its first line says so.
Table open_text(std::string_view text, const std::string& name, const ReadOptions& options = {});

// A kept numeric column.  An empty cell or a NaN is a missing value: it reads
// as NaN and marks its sample in `missing`.  A cell below the float range is
// read as the float it rounds to (a subnormal or zero), said once (through
// ReadOptions::say); one beyond it is an InputError.
std::vector<float> numeric_column(Table& table, int column, std::vector<std::uint8_t>& missing);

// A column of time stamps (kept by keep_stamps), as doubles: an empty cell
// or one that is not finite is NaN and marks its sample in `missing`.
std::vector<double> stamp_column(Table& table, int column, std::vector<std::uint8_t>& missing);

// The number a valid cell equals, as --valid-value gives it; InputError
// when it is not a number.
float valid_value_of(const std::string& validValue);

// The validity mask.  With no column (-1) every sample is valid (1).
// Otherwise each (kept) cell must be a byte value, -128 to 255, passed to the
// library as it is; with `validValue` set, a sample is valid (1) when its
// cell equals that value and invalid (0) otherwise.  Missing values of the
// data columns (`missing`) make their samples 0 either way.
std::vector<std::uint8_t> mask_column(Table& table, int column, const std::string* validValue,
                                      const std::vector<std::uint8_t>& missing);

// The lines of a recording read again, in the order of the file.
struct RewrittenLines {
    std::function<void(const std::vector<std::string>& names)> header;
    std::function<void(const std::vector<std::string>& cells)> sample;
    // A comment or blank line, as read, without its line break.
    std::function<void(const std::string& line)> asRead;
};

// Reads the recording again and hands `emit` its header's names, the cells
// of each sample (as many as the header names) and every comment and blank
// line in its place; the non-empty cells of the replaced columns (by index)
// are given by the floats of their samples (with a decimal comma when the
// recording has one).  A tracker's export gives its header and samples only.
void rewrite_table(const Table& table, const std::map<int, const std::vector<float>*>& replaced,
                   const RewrittenLines& emit);

// The place of a cell in error messages: "FILE:LINE: column N (\"name\")".
std::string where(const Table& table, int sample, int column);

}  // namespace tavix::host
