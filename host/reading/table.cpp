#include "host/reading/table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/reading/file_state.h"
#include "host/reading/held_streams.h"
#include "host/reading/tracker_export.h"

namespace tavix::host {

namespace detail {

// The bytes of a recording, from a file, a held stream or a text, with the
// number of the line the next byte is on.
class Source {
public:
    explicit Source(std::FILE* file) : file_(file) { skip_byte_order_mark(); }
    explicit Source(std::shared_ptr<HeldStream> held) : held_(std::move(held)) { skip_byte_order_mark(); }
    explicit Source(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
        skip_byte_order_mark();
    }
    // The lines of a recording that is not delimited text, each numbered as
    // the line it comes from.
    explicit Source(std::unique_ptr<LineSource> lines) : lines_(std::move(lines)) {}
    ~Source() {
        if (file_) std::fclose(file_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*at_);
    }
    int get() {
        const int c = peek();
        if (c >= 0) {
            ++at_;
            if (c == '\n') ++line;
            // The next line's number, before a record takes it.
            if (c == '\n' && lines_ && at_ == end_) refill();
        }
        return c;
    }
    bool failed() const { return file_ && std::ferror(file_); }
    std::FILE* file() const { return file_; }
    // The bytes read from the file so far.
    const ByteDigest& bytes() const { return bytes_; }

    int line = 1;

private:
    bool refill() {
        if (lines_) {
            int number = 0;
            if (!lines_->next(produced_, number)) return false;
            produced_ += '\n';
            at_ = produced_.data();
            end_ = at_ + produced_.size();
            line = number;
            return true;
        }
        if (held_) {
            const std::string_view next = held_->from(heldAt_);
            heldAt_ += next.size();
            at_ = next.data();
            end_ = at_ + next.size();
            return !next.empty();
        }
        if (!file_) return false;
        const std::size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
        bytes_.add(buffer_, n);
        at_ = buffer_;
        end_ = buffer_ + n;
        return n > 0;
    }
    void skip_byte_order_mark() {
        if (peek() != 0xEF) return;
        // The mark sits at the very start, where the buffer holds at least
        // its three bytes whenever the file does.
        if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
    }

    std::FILE* file_ = nullptr;
    ByteDigest bytes_;
    std::shared_ptr<HeldStream> held_;
    std::size_t heldAt_ = 0;  // the offset of the held bytes to come
    std::unique_ptr<LineSource> lines_;
    std::string produced_;  // the line lines_ gave last
    char buffer_[1 << 16];
    const char* at_ = buffer_;
    const char* end_ = buffer_;
};

}  // namespace detail

namespace {

using detail::Source;

struct Record {
    std::string bytes;  // the cells' text, one after another
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    int line = 0;
    std::size_t size() const { return cells.size(); }
    std::string_view cell(std::size_t c) const {
        return c < cells.size() ? std::string_view(bytes).substr(cells[c].first, cells[c].second) : std::string_view();
    }
};

std::string line_prefix(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

bool blank(int c, char delimiter) { return c == ' ' || c == '\r' || (c == '\t' && delimiter != '\t'); }

// A line as read without its line break: the CR of a CRLF goes with the LF.
void drop_carriage_return(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A line passed over, as read, without its line break.
void keep_passed(std::string& line, std::vector<std::string>* passed) {
    if (!passed) return;
    drop_carriage_return(line);
    passed->push_back(std::move(line));
}

// The next record (skipping blank lines and lines that start with '#', each
// into `passed` when given), or false at the end.  Its length is bounded by
// kMaxLineBytes; `maxCells` bounds its cells (the caller refuses a record
// that has more).
bool next_record(Source& in, char delimiter, Record& record, const std::string& path, std::size_t maxCells,
                 std::vector<std::string>* passed = nullptr) {
    record.bytes.clear();
    record.cells.clear();
    std::size_t consumed = 0;
    const auto get = [&] {
        const int c = in.get();
        if (c >= 0 && c != '\n' && ++consumed > kMaxLineBytes)
            throw InputError(line_prefix(path, record.line) + "a line longer than 1 MiB (" +
                             std::to_string(kMaxLineBytes) + " bytes): this is not a recording with one sample a line");
        return c;
    };
    std::string line;  // the line being passed over
    for (;;) {
        record.line = in.line;
        consumed = 0;
        line.clear();
        while (blank(in.peek(), delimiter)) line.push_back(static_cast<char>(get()));
        const int c = in.peek();
        if (c < 0) {
            if (!line.empty()) keep_passed(line, passed);
            return false;
        }
        if (c == '\n') {
            get();
            keep_passed(line, passed);
            continue;
        }
        if (c == '#') {
            for (int next = get(); next >= 0 && next != '\n'; next = get()) line.push_back(static_cast<char>(next));
            keep_passed(line, passed);
            continue;
        }
        break;
    }
    const auto separator = [&](int c) { return delimiter == ' ' ? c == ' ' || c == '\t' : c == delimiter; };
    for (;;) {
        while (blank(in.peek(), delimiter) && !separator(in.peek())) get();
        const std::size_t start = record.bytes.size();
        if (in.peek() == '"') {
            get();
            for (;;) {
                const int c = get();
                if (c < 0)
                    throw InputError(line_prefix(path, record.line) + "column " + std::to_string(record.size() + 1) +
                                     ": a quote that is never closed");
                if (c == '"') {
                    if (in.peek() != '"') break;
                    get();
                }
                record.bytes.push_back(static_cast<char>(c));
            }
            while (blank(in.peek(), delimiter) && !separator(in.peek())) get();
            const int next = in.peek();
            if (next >= 0 && next != '\n' && !separator(next))
                throw InputError(line_prefix(path, record.line) + "column " + std::to_string(record.size() + 1) +
                                 ": text after the closing quote; a quote inside a quoted cell is written \"\"");
        } else {
            for (int c = in.peek(); c >= 0 && c != '\n' && !separator(c); c = in.peek())
                record.bytes.push_back(static_cast<char>(get()));
            while (record.bytes.size() > start && blank(static_cast<unsigned char>(record.bytes.back()), delimiter))
                record.bytes.pop_back();
        }
        record.cells.push_back({start, record.bytes.size() - start});
        if (record.cells.size() > maxCells) record.bytes.resize(start);  // counted, not kept
        const int c = get();
        if (c < 0 || c == '\n') return true;
        if (delimiter == ' ') {
            while (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\r') get();
            if (in.peek() < 0 || in.peek() == '\n') {
                get();
                return true;
            }
        }
    }
}

enum class Parsed { Number, NotNumber, TooLarge };

// A float (or a double: a time stamp) from the whole cell.  "nan" and "inf"
// in any case, as from_chars reads them; a leading '+' is allowed.  `small`
// says the cell is below the range: it reads as the subnormal or zero it
// rounds to.
template <typename Number>
Parsed parse_number(std::string_view text, bool decimalComma, Number& value, bool& small) {
    small = false;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return Parsed::NotNumber;
    std::string held(text);  // any length: a number may carry many digits
    char* const copy = held.data();
    if (decimalComma) {
        if (text.find('.') != std::string_view::npos) return Parsed::NotNumber;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (copy[i] == ',') copy[i] = '.';
    }
    const char* end = copy + text.size();
    const auto [stop, error] = std::from_chars(copy, end, value);
    if (stop != end) return Parsed::NotNumber;
    if (error == std::errc::result_out_of_range) {
        const long double wide = std::strtold(copy, nullptr);
        if (std::fabs(wide) >= 1.0L) return Parsed::TooLarge;
        value = std::signbit(wide) || copy[0] == '-' ? -Number(0) : Number(0);
        small = true;
        return Parsed::Number;
    }
    if (error != std::errc()) return Parsed::NotNumber;
    small = std::fpclassify(value) == FP_SUBNORMAL;
    return Parsed::Number;
}

Parsed parse_float(std::string_view text, bool decimalComma, float& value, bool& small) {
    return parse_number(text, decimalComma, value, small);
}

// Reads the cell of a kept column as a float (a time stamp as a double): NaN
// when it is empty.  The decimal mark, unless given, is the first one a
// number shows: a cell such as "0,5" in a recording whose cells are not
// separated by commas sets the decimal comma for the rest of the file.
template <typename Number>
Number cell_value(Table& table, std::string_view text, int line, int column) {
    Number value = std::numeric_limits<Number>::quiet_NaN();
    if (text.empty()) return value;
    bool small = false;
    Parsed parsed = parse_number(text, table.decimalComma, value, small);
    if (!table.decimalComma && !table.decimalPointSeen && table.delimiter != ',' && parsed == Parsed::NotNumber &&
        text.find(',') != std::string_view::npos && parse_number(text, true, value, small) != Parsed::NotNumber) {
        table.decimalComma = true;
        parsed = parse_number(text, true, value, small);
    }
    if (!table.decimalComma && parsed != Parsed::NotNumber && text.find('.') != std::string_view::npos)
        table.decimalPointSeen = true;
    const auto place = [&] {
        return line_prefix(table.path, line) + "column " + std::to_string(column + 1) + " (" +
               shown(table.names[static_cast<std::size_t>(column)]) + ")";
    };
    if (parsed == Parsed::NotNumber)
        throw InputError(place() + ": " + shown(text) + " is not a number" +
                         (table.decimalComma ? " (with --decimal-comma the decimal mark is ',')"
                          : text.find(',') != std::string_view::npos && table.delimiter != ','
                              ? " (the numbers before it have a decimal point; --decimal-comma reads 1,5)"
                              : ""));
    if (parsed == Parsed::TooLarge)
        throw InputError(place() + ": " + shown(text) + " lies beyond the " +
                         (sizeof(Number) == sizeof(float)
                              ? "float range (largest " + format_float(std::numeric_limits<float>::max()) + ")"
                              : std::string("range of a double")));
    if (small && sizeof(Number) == sizeof(float))
        table.say_once(place() + ": " + shown(text) + " is below the float range and is read as " +
                       format_float(static_cast<float>(value)));
    return value;
}

// A record of more or fewer cells than the header names: a short row (a
// line cut off) is refused as a long one is, its missing cells not made
// empty ones.
void refuse_wrong_cell_count(const Table& table, const Record& record) {
    if (record.size() != table.names.size())
        throw InputError(line_prefix(table.path, record.line) + std::to_string(record.size()) +
                         (record.size() == 1 ? " cell" : " cells") + ", but the header (line " +
                         std::to_string(table.headerLine) + ") names " + std::to_string(table.names.size()) +
                         " columns");
}

}  // namespace

char delimiter_of_header(std::string_view header) {
    // A semicolon before a comma: recordings written with decimal commas
    // separate their cells by semicolons.
    for (const char c : {'\t', ';', ','})
        if (header.find(c) != std::string_view::npos) return c;
    return '\t';
}

char parse_delimiter(const std::string& name) {
    if (name == "tab") return '\t';
    if (name == "comma") return ',';
    if (name == "semicolon") return ';';
    if (name == "whitespace") return ' ';
    throw InputError("--delimiter must be tab, comma, semicolon or whitespace, not " + shown(name));
}

Table::Table() = default;
Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

int Table::find(const std::string& name) const {
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == name) return static_cast<int>(c);
    // x, y and pupil of the eye --eye names, in a table of both eyes' columns
    if (!eye.empty() && (name == "x" || name == "y" || name == "pupil")) {
        const std::string ofEye = name + "_" + eye;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == ofEye) return static_cast<int>(c);
    }
    return -1;
}

int Table::require(const std::string& name, const std::string& option) const {
    const int c = find(name);
    if (c >= 0) return c;
    // The names as messages show them, without their quotes.
    std::string plain;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string s = shown(names[i]);
        plain += (i ? ", " : "") + s.substr(1, s.size() - 2);
        if (plain.size() > 400) {
            plain += ", …";
            break;
        }
    }
    // A header read as one column whose name holds the one wanted: the
    // delimiter is one the reader does not guess.
    const bool oneColumn = names.size() == 1 && names.front().find(name) != std::string::npos;
    throw InputError(path + ":" + std::to_string(headerLine) + ": no column " + shown(name) +
                     " in the header (columns: " + plain + "); " +
                     (oneColumn ? "the header reads as one column: give its delimiter with --delimiter"
                                : "choose one with " + option + columnHint));
}

void Table::say_once(const std::string& line) {
    if (said_) return;
    said_ = true;
    if (say_)
        say_(line);
    else
        notes.push_back(line);
}

void Table::keep(int column) { ++uses_[static_cast<std::size_t>(column)]; }

void Table::keep_stamps(int column) { stamps_[static_cast<std::size_t>(column)] = true; }

void Table::read() {
    std::vector<int> kept, stamps;
    for (std::size_t c = 0; c < uses_.size(); ++c) {
        if (uses_[c] > 0) kept.push_back(static_cast<int>(c));
        if (stamps_[c]) stamps.push_back(static_cast<int>(c));
    }
    Record record;
    while (next_record(*source_, delimiter, record, path, names.size())) {
        refuse_wrong_cell_count(*this, record);
        lines.push_back(record.line);
        for (const int c : kept)
            values_[static_cast<std::size_t>(c)].push_back(
                cell_value<float>(*this, record.cell(static_cast<std::size_t>(c)), record.line, c));
        for (const int c : stamps)
            stampValues_[static_cast<std::size_t>(c)].push_back(
                cell_value<double>(*this, record.cell(static_cast<std::size_t>(c)), record.line, c));
    }
    if (source_->failed()) throw InputError(path + ": cannot read: " + std::strerror(errno));
    firstPass_.bytes = source_->bytes();
    source_.reset();
    if (lines.empty()) throw InputError(path + ":" + std::to_string(headerLine) + ": no samples after the header");
}

void Table::read_text(const std::function<void(int line, const std::vector<std::string>& cells)>& row) {
    Record record;
    std::vector<std::string> cells;
    while (next_record(*source_, delimiter, record, path, names.size())) {
        refuse_wrong_cell_count(*this, record);
        lines.push_back(record.line);
        cells.clear();
        for (std::size_t c = 0; c < record.size(); ++c) cells.emplace_back(record.cell(c));
        row(record.line, cells);
    }
    if (source_->failed()) throw InputError(path + ": cannot read: " + std::strerror(errno));
    source_.reset();
}

std::vector<float> Table::take(int column) {
    auto& uses = uses_[static_cast<std::size_t>(column)];
    auto& values = values_[static_cast<std::size_t>(column)];
    if (uses > 1) {
        --uses;
        return values;
    }
    uses = 0;
    return std::move(values);
}

Table Table::open_source(std::unique_ptr<Source> source, const std::string& path, const ReadOptions& options) {
    Table table;
    table.path = path;
    table.decimalComma = options.decimalComma;
    table.eye = options.eye;
    table.say_ = options.say;
    // The header: the first line that is neither blank nor a comment; the
    // delimiter, unless given, from what it holds.
    std::string header;
    int headerLine = 0;
    for (;;) {
        header.clear();
        headerLine = source->line;
        if (source->peek() < 0) break;
        for (int c = source->get(); c >= 0 && c != '\n'; c = source->get()) {
            header.push_back(static_cast<char>(c));
            if (header.size() > kMaxLineBytes)
                throw InputError(line_prefix(path, headerLine) + "a header line longer than 1 MiB (" +
                                 std::to_string(kMaxLineBytes) + " bytes): this is not a recording");
        }
        const std::size_t first = header.find_first_not_of(" \t\r");
        if (first != std::string::npos && header[first] != '#') break;
    }
    if (source->failed()) throw InputError(path + ": cannot read: " + std::strerror(errno));
    if (header.find_first_not_of(" \t\r") == std::string::npos)
        throw InputError(path + ":1: empty file: no header line naming the columns");
    table.delimiter = options.delimiter ? options.delimiter : delimiter_of_header(header);
    Source line(header);
    line.line = headerLine;
    Record record;
    next_record(line, table.delimiter, record, path, kMaxColumns);
    if (record.size() > kMaxColumns)
        throw InputError(line_prefix(path, headerLine) + "the header names more than " + std::to_string(kMaxColumns) +
                         " columns: this is not a recording's header");
    table.headerLine = headerLine;
    for (std::size_t c = 0; c < record.size(); ++c) {
        std::string name(record.cell(c));
        for (std::size_t earlier = 0; !name.empty() && earlier < c; ++earlier)
            if (table.names[earlier] == name)
                throw InputError(line_prefix(path, headerLine) + "column " + std::to_string(c + 1) + " and column " +
                                 std::to_string(earlier + 1) + " are both named " + shown(name) +
                                 "; name each column once");
        table.names.push_back(std::move(name));
    }
    table.uses_.assign(table.names.size(), 0);
    table.values_.resize(table.names.size());
    table.stamps_.assign(table.names.size(), false);
    table.stampValues_.resize(table.names.size());
    table.source_ = std::move(source);
    return table;
}

Table Table::open_export(const std::string& path, std::shared_ptr<HeldStream> held, const ReadOptions& options) {
    auto about = std::make_shared<TrackerExport>();
    LineSourceFactory lines = tracker_export_lines(path, std::move(held), {options.eye, options.trial}, about);
    ReadOptions asTable;
    asTable.delimiter = '\t';
    asTable.say = options.say;
    Table table = open_source(std::make_unique<Source>(lines()), path, asTable);
    table.lines_ = std::move(lines);
    table.tracker = about;
    if (about->binocular && options.eye.empty())
        table.columnHint = " (of a recording of both eyes: choose the eye with --eye left or --eye right)";
    return table;
}

Table Table::open_held(std::shared_ptr<HeldStream> held, const std::string& name, const ReadOptions& options) {
    // A tracker's export is told by its first line.
    if (is_tracker_export(held->from(0).substr(0, 4096))) return open_export(name, held, options);
    Table table = open_source(std::make_unique<Source>(held), name, options);
    table.held_ = std::move(held);
    return table;
}

Table open_table(const std::string& path, const ReadOptions& options) {
    if (path == "-") return Table::open_held(standard_input(), kStandardInputName, options);
    if (auto held = held_stream(path)) return Table::open_held(std::move(held), path, options);
    struct stat s;
    if (stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
        throw InputError(path + ": is a directory, not a recording; name a file");
    std::FILE* file = open_for_reading(path, options.writerWait);
    if (!file)
        throw InputError(path + ": cannot open the recording" +
                         (errno == ENOENT ? "" : std::string(": ") + std::strerror(errno)));
    if (options.opened) options.opened(file, path);
    // What cannot be read again (a pipe, <(...)) is held as it is read, as
    // standard input is, and told apart as a file is.
    struct stat opened;
    if (fstat(fileno(file), &opened) != 0 || !S_ISREG(opened.st_mode))
        return Table::open_held(hold_stream(file, path), path, options);
    // A tracker's export is told by its first line.
    char start[4096];
    const std::size_t n = std::fread(start, 1, sizeof start, file);
    if (is_tracker_export(std::string_view(start, n))) {
        std::fclose(file);
        return Table::open_export(path, nullptr, options);
    }
    std::rewind(file);
    const std::optional<FileState> state = state_of(file);
    Table table = Table::open_source(std::make_unique<Source>(file), path, options);
    table.firstPass_.opened = state;
    return table;
}

Table open_text(std::string_view text, const std::string& name, const ReadOptions& options) {
    return Table::open_held(std::make_shared<HeldStream>(text), name, options);
}

std::vector<float> numeric_column(Table& table, int column, std::vector<std::uint8_t>& missing) {
    std::vector<float> values = table.take(column);
    missing.resize(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::isnan(values[i])) missing[i] = 1;
    return values;
}

std::vector<double> stamp_column(Table& table, int column, std::vector<std::uint8_t>& missing) {
    std::vector<double> values = std::move(table.stampValues_[static_cast<std::size_t>(column)]);
    missing.resize(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) missing[i] = 1;
    return values;
}

float valid_value_of(const std::string& validValue) {
    float wanted = 0.0f;
    bool small = false;
    if (parse_float(validValue, false, wanted, small) != Parsed::Number)
        throw InputError("--valid-value " + shown(validValue) + " is not a number");
    return wanted;
}

std::vector<std::uint8_t> mask_column(Table& table, int column, const std::string* validValue,
                                      const std::vector<std::uint8_t>& missing) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(table.size()), 1);
    const float wanted = validValue ? valid_value_of(*validValue) : 0.0f;
    const std::vector<float> values = column >= 0 ? table.take(column) : std::vector<float>();
    for (std::size_t at = 0; at < mask.size(); ++at) {
        if (column >= 0) {
            const float value = values[at];
            if (validValue) {
                mask[at] = value == wanted ? 1 : 0;
            } else if (std::isnan(value)) {
                mask[at] = 0;
            } else if (value != std::floor(value) || value < -128.0f || value > 255.0f) {
                throw InputError(where(table, static_cast<int>(at), column) + ": " + shown(format_float(value)) +
                                 " is not a byte value (-128 to 255); use --valid-value to name the valid one");
            } else {
                mask[at] = static_cast<std::uint8_t>(static_cast<int>(value) & 0xFF);
            }
        }
        if (at < missing.size() && missing[at]) mask[at] = 0;
    }
    return mask;
}

namespace {

// The lines before the header as read, then the header: taken as the first
// pass took them, by line (a line of blanks before its '#' is a comment there
// whatever the delimiter).
void pass_to_header(Source& in, const Table& table, const RewrittenLines& emit) {
    std::string line;
    while (in.peek() >= 0) {
        const int number = in.line;
        line.clear();
        for (int c = in.get(); c >= 0 && c != '\n'; c = in.get()) {
            line.push_back(static_cast<char>(c));
            if (line.size() > kMaxLineBytes) break;  // not the line the first pass read
        }
        if (number >= table.headerLine) {
            emit.header(table.names);
            return;
        }
        drop_carriage_return(line);
        emit.asRead(line);
    }
    recording_changed(table.path, "its lines differ from those read first");
}

}  // namespace

void rewrite_table(const Table& table, const std::map<int, const std::vector<float>*>& replaced,
                   const RewrittenLines& emit) {
    std::unique_ptr<Source> source;
    if (table.lines_) {
        source = std::make_unique<Source>(table.lines_());
    } else if (table.held_) {
        source = std::make_unique<Source>(table.held_);
    } else {
        // Not opened when it is no regular file now: a FIFO would wait for a writer.
        struct stat s;
        if (stat(table.path.c_str(), &s) != 0 || !S_ISREG(s.st_mode))
            recording_changed(table.path, "it is no longer a regular file");
        std::FILE* file = std::fopen(table.path.c_str(), "rb");
        if (!file) throw InputError(table.path + ": cannot open the recording again: " + std::strerror(errno));
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, std::fclose);
        check_opened_again(table.firstPass_, file, table.path);
        source = std::make_unique<Source>(closing.release());
    }
    std::vector<std::string> cells, passed;
    const auto pass_on = [&] {
        for (const std::string& line : passed) emit.asRead(line);
        passed.clear();
    };
    pass_to_header(*source, table, emit);
    Record record;
    std::size_t sample = 0;
    while (next_record(*source, table.delimiter, record, table.path, table.names.size(), &passed)) {
        pass_on();
        if (sample >= table.lines.size() || record.line != table.lines[sample])
            recording_changed(table.path, "its lines differ from those read first");
        cells.clear();
        for (std::size_t c = 0; c < table.names.size(); ++c) {
            const std::string_view cell = record.cell(c);
            const auto it = replaced.find(static_cast<int>(c));
            if (it == replaced.end() || cell.empty()) {
                cells.emplace_back(cell);
                continue;
            }
            std::string value = format_float((*it->second)[sample]);
            if (table.decimalComma) std::replace(value.begin(), value.end(), '.', ',');  // as the recording writes them
            cells.push_back(std::move(value));
        }
        emit.sample(cells);
        ++sample;
    }
    pass_on();
    if (sample != table.lines.size()) recording_changed(table.path, "its lines differ from those read first");
    if (source->file())
        check_read_again(table.firstPass_, {.opened = {}, .bytes = source->bytes()}, source->file(), table.path);
}

std::string where(const Table& table, int sample, int column) {
    return table.path + ":" + std::to_string(table.lines[static_cast<std::size_t>(sample)]) + ": column " +
           std::to_string(column + 1) + " (" + shown(table.names[static_cast<std::size_t>(column)]) + ")";
}

}  // namespace tavix::host
