/*
 * Turns tab-separated text from a file or standard input into a study table, or into a list of
 * recording names with their paths. TabRecords pulls bytes through a fixed buffer, joins them into
 * lines and splits those into a record's cells, testing the size caps as it goes. Both readers
 * judge the first record as the header before asking for more. Input that breaks a rule ends the
 * reading with an InputError, and no partial result is returned.
 */
#include "page/study_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "exit_status.h"
#include "host/reading/binary_input.h"
#include "host/reading/held_streams.h"
#include "host/reading/open_for_reading.h"
#include "host/reading/table.h"
#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

using host::kMaxColumns;
using host::kMaxLineBytes;
using host::kStandardInputName;

namespace {

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The records of a tab-separated file, one at a time: a cell in quotes may
// hold tabs, quotes ("") and line breaks; blank lines and lines starting
// with '#' are passed over.  Read through a buffer, under the caps.
class TabRecords {
public:
    TabRecords(const std::string& path, const std::string& what, double writerWait) : what_(what) {
        if (path == "-") {
            host::read_standard_input_as_bytes();
            file_ = stdin;
            name_ = kStandardInputName;
        } else {
            file_ = host::open_for_reading(path, writerWait);
            name_ = path;
            // For a missing file the message says enough; other failures add the system's reason,
            // so errno must be read before another call changes it.
            if (!file_)
                throw InputError(path + ": cannot open the " + what +
                                 (errno == ENOENT ? "" : std::string(": ") + std::strerror(errno)));
        }
        if (const auto identity = files::identity_of(file_)) note_input(*identity, path, what);
    }
    ~TabRecords() {
        // stdin isn't opened here and stays open. The pointer can't be null, since the constructor
        // throws when opening fails.
        if (file_ != stdin) std::fclose(file_);
    }
    TabRecords(const TabRecords&) = delete;
    TabRecords& operator=(const TabRecords&) = delete;

    const std::string& name() const { return name_; }
    std::string at(int line) const { return name_ + ":" + std::to_string(line) + ": "; }

    // The next record's cells and the line it starts on; false at the end.
    bool next(std::vector<std::string>& cells, int& line) {
        for (;;) {
            if (!physical_line()) return false;
            // A lone carriage return is a blank line with a CRLF ending. The '#' test sees a
            // record's first line only: lines inside an open quote are fetched by split(), which
            // keeps them.
            if (text_.empty() || text_ == "\r" || text_[0] == '#') continue;
            line = line_;
            split(cells);
            return true;
        }
    }

private:
    int byte() {
        if (at_ == filled_) {
            filled_ = std::fread(buffer_, 1, sizeof buffer_, file_);
            at_ = 0;
            if (filled_ == 0) {
                if (std::ferror(file_))
                    throw InputError(name_ + ": cannot read the " + what_ + ": " + std::strerror(errno));
                return EOF;
            }
        }
        // Counts passed-over lines too, and throws on the first byte beyond the cap, so a file of
        // exactly that size still reads.
        if (++read_ > kMaxStudyTableBytes)
            throw InputError(name_ + ": a " + what_ + " larger than " + mebibytes(kMaxStudyTableBytes) +
                             ", more than a page can show; draw a part of it");
        // Through unsigned char, a byte of 0xFF comes back as 255 and can't be taken for EOF.
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    // One line of the file into text_ (without its line break); false at
    // the end of the file.
    bool physical_line() {
        text_.clear();
        int c = byte();
        // Only an end before any byte counts as the end: a last line without a line break is still
        // handed out, and the next call returns false.
        if (c == EOF) return false;
        ++line_;
        for (; c != EOF && c != '\n'; c = byte()) {
            // Tested while the line is being read, so input without line breaks stops here and
            // isn't gathered whole.
            if (text_.size() == kMaxLineBytes)
                throw InputError(at(line_) + "a line longer than 1 MiB: this is not a " + what_);
            text_ += static_cast<char>(c);
        }
        return true;
    }

    // The record that starts in text_: split at tabs outside quotes; a
    // quote still open at the end of the line takes in the next one.
    void split(std::vector<std::string>& cells) {
        const int first = line_;
        cells.assign(1, std::string());
        bool quoted = false;
        std::size_t bytes = 0;
        for (;;) {
            for (std::size_t i = 0; i < text_.size(); ++i) {
                const char c = text_[i];
                // A doubled quote inside quotes stands for one: "a ""b""" reads as a "b". It must
                // be tested before the closing quote, which its first half resembles.
                if (quoted && c == '"' && i + 1 < text_.size() && text_[i + 1] == '"') {
                    cells.back() += '"';
                    ++i;
                } else if (c == '"' && (quoted || cells.back().empty())) {
                    // A quote opens only an empty cell, so the mark in 5" stays text.
                    quoted = !quoted;
                } else if (c == '\t' && !quoted) {
                    if (cells.size() == kMaxColumns)
                        throw InputError(at(first) + "more than " + std::to_string(kMaxColumns) +
                                         " cells: this is not a " + what_);
                    cells.emplace_back();
                } else if (c != '\r' || quoted) {
                    // A carriage return outside quotes is dropped, which takes care of CRLF
                    // endings; inside quotes it belongs to the cell.
                    cells.back() += c;
                }
            }
            bytes += text_.size() + 1;
            if (!quoted) return;
            if (!physical_line()) throw InputError(at(first) + "a quote that is never closed");
            // The cap holds for the record as a whole, since a stray quote would otherwise gather
            // line after line.
            if (bytes + text_.size() > kMaxLineBytes)
                throw InputError(at(first) + "a line longer than 1 MiB: this is not a " + what_);
            // physical_line() strips the line break, so the quoted one is put back.
            cells.back() += '\n';
        }
    }

    std::FILE* file_ = nullptr;
    std::string name_, what_, text_;
    char buffer_[1 << 16];
    std::size_t at_ = 0, filled_ = 0, read_ = 0;
    int line_ = 0;
};

}  // namespace

std::string StudyTable::cell(const StudyRow& row, const std::string& column) const {
    const auto at = std::find(columns.begin(), columns.end(), column);
    const auto c = static_cast<std::size_t>(at - columns.begin());
    return at != columns.end() && c < row.cells.size() ? row.cells[c] : std::string();
}

StudyTable read_study_table(const std::string& path, double writerWait) {
    TabRecords in(path, "study table", writerWait);
    StudyTable t;
    t.path = path;
    std::vector<std::string> cells;
    int line = 0;
    if (!in.next(cells, line)) throw InputError(in.name() + ": an empty study table");
    for (const char* needed : {"start", "end", "outcome"})
        if (std::find(cells.begin(), cells.end(), needed) == cells.end())
            throw InputError(in.at(line) + "no column \"" + needed +
                             "\": this is not a study table of tavix fit --frequency");
    if (cells.front() != "file")
        throw InputError(in.at(line) + "the first column must be \"file\", naming each row's recording");
    // The first cell is cut off the header and off each row alike, so that cells[c] of a row
    // belongs to columns[c].
    t.columns.assign(cells.begin() + 1, cells.end());
    // Each recording's cycles by trial, start and end: one that comes again
    // is the recording a second time (a table of a.tsv a.tsv).
    std::map<std::tuple<std::string, std::string, std::string, std::string>, int> seen;
    while (in.next(cells, line)) {
        // Shorter rows are let through; cell() reads their missing columns as empty.
        if (cells.size() > t.columns.size() + 1)
            throw InputError(in.at(line) + std::to_string(cells.size()) + " cells, but the header names " +
                             std::to_string(t.columns.size() + 1));
        StudyRow row{line, std::vector<std::string>(cells.begin() + 1, cells.end())};
        const std::string& file = cells.front();
        // Keys compare as text. try_emplace leaves an earlier entry as it was, so the message can
        // name the line of the first one.
        const auto [earlier, added] =
            seen.try_emplace({file, t.cell(row, "trial"), t.cell(row, "start"), t.cell(row, "end")}, line);
        if (!added)
            throw InputError(in.at(line) + "the cycle of samples " + t.cell(row, "start") + " to " +
                             t.cell(row, "end") + " of " + file + " comes again (first at line " +
                             std::to_string(earlier->second) + "): the table holds that recording twice");
        // The files vector keeps the order of first appearance, which the map, sorted by name,
        // would lose. An empty rows vector marks a new name, so the test must run before the push.
        auto& rows = t.rows[file];
        if (rows.empty()) t.files.push_back(file);
        rows.push_back(std::move(row));
    }
    return t;
}

std::vector<std::pair<std::string, std::string>> read_recording_list(const std::string& path, double writerWait) {
    TabRecords in(path, "list of recordings", writerWait);
    std::vector<std::string> cells;
    int line = 0;
    // The header must match exactly: the same two names in this order, with nothing after them.
    if (!in.next(cells, line) || cells != std::vector<std::string>{"file", "path"})
        throw InputError(in.name() + ": a list of recordings begins with the header \"file\", \"path\"");
    std::vector<std::pair<std::string, std::string>> list;
    std::map<std::string, int> named;
    while (in.next(cells, line)) {
        if (cells.size() != 2 || cells[1].empty())
            throw InputError(in.at(line) + "a line of a list of recordings holds a name and a path");
        const auto [earlier, added] = named.try_emplace(cells[0], line);
        if (!added)
            throw InputError(in.at(line) + cells[0] + " is listed again (first at line " +
                             std::to_string(earlier->second) + "): list each recording once");
        list.emplace_back(cells[0], cells[1]);
    }
    if (list.empty()) throw InputError(in.name() + ": the list names no recording");
    return list;
}

}  // namespace tavix::tool
