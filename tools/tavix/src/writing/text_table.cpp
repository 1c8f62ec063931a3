/*
 * Builds delimited text line by line in memory and moves the buffered rows to an anonymous
 * temporary file whenever they reach a size limit. The header and the comments before it stay in
 * memory, apart from the rows. Writing the body replays the temporary file and then the buffer,
 * which keeps the rows in the order they were added.
 */
#include "writing/text_table.h"

#include <cerrno>
#include <cstring>

#include "host/text/format.h"
#include "writing/output.h"

namespace tavix::tool {

using host::format_float;
using host::quoted_cell;

namespace {

constexpr std::size_t kHeldRowBytes = 1 << 20;

// An error of 0 carries no system reason, so a general text takes its place.
OutputError spool_error(int error) {
    return OutputError(std::string("a temporary file for the table: cannot write: ") +
                       (error ? std::strerror(error) : "write failed"));
}

}  // namespace

void TextTable::line(std::string& to, const std::string& first, const std::vector<std::string>& cells) const {
    // Header and rows both pass through here, so the leading column appears in both or in neither.
    if (!fileCell_.empty()) to += quoted_cell(first, delimiter_) + delimiter_;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c) to += delimiter_;
        to += quoted_cell(cells[c], delimiter_);
    }
    to += '\n';
}

void TextTable::header(const std::vector<std::string>& names) {
    header_.clear();
    line(header_, "file", names);
    if (keepCells_) names_ = names;
}

void TextTable::row(const std::vector<std::string>& cells) {
    line(body_, fileCell_, cells);
    if (keepCells_) cells_.push_back(cells);
    if (body_.size() >= kHeldRowBytes) spill();
}

void TextTable::line_as_read(const std::string& text) {
    // header() leaves at least a line end in header_, so an empty one means it has not run yet.
    std::string& to = header_.empty() ? comments_ : body_;
    to += text;
    to += '\n';
    if (body_.size() >= kHeldRowBytes) spill();
}

void TextTable::spill() {
    if (!spoolTried_) {
        spoolTried_ = true;
        spool_.reset(std::tmpfile());
    }
    // Without a temporary file body_ just keeps growing, and write_body still finds every row
    // there.
    if (!spool_) return;
    if (std::fwrite(body_.data(), 1, body_.size(), spool_.get()) != body_.size()) throw spool_error(errno);
    body_.clear();
}

void TextTable::write_body(Output& to) const {
    if (spool_) {
        std::FILE* f = spool_.get();
        // C requires a flush or a reposition between writing a stream and reading it; the seek
        // also starts the replay at the first row.
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) throw spool_error(errno);
        std::string chunk(1 << 16, '\0');
        std::size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) to.write(std::string_view(chunk.data(), n));
        if (std::ferror(f)) throw spool_error(errno);
    }
    // What is still in body_ is newer than anything spilled, so it goes last.
    to.write(body_);
}

std::string str(int v) { return std::to_string(v); }
// A NaN is a value the routine did not write or could not form: an empty cell.
std::string str(float v) { return v != v ? std::string() : format_float(v); }
std::string double_cell(double v) { return v != v ? std::string() : host::format_double(v); }
std::string flag_cell(bool v) { return v ? "1" : "0"; }

std::string fixed(double v, int decimals) {
    if (v != v) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

}  // namespace tavix::tool
