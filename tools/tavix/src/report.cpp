#include "report.h"

#include <cstdio>

#include "table.h"

namespace tavix::tool {

void TextTable::line(std::string& to, const std::string& first, const std::vector<std::string>& cells) const {
    // header passes "file" as first, and this test keeps its column count in step with that of the
    // rows.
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
}

void TextTable::row(const std::vector<std::string>& cells) { line(body_, fileCell_, cells); }

std::string str(int v) { return std::to_string(v); }
// A NaN is a value the routine did not write or could not form: an empty cell.
std::string str(float v) { return v != v ? std::string() : format_float(v); }

std::string fixed(double v, int decimals) {
    // Only a NaN is unequal to itself; it becomes an empty cell.
    if (v != v) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

}  // namespace tavix::tool
