/*
 * Reads table cells by column name, where an absent column and a short row both come out as empty
 * text, and tallies outcomes.
 */
#include "page/study_summary.h"

#include <cstdlib>

namespace tavix::tool {

int StudyRows::find(const std::string& column) const {
    for (std::size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c] == column) return static_cast<int>(c);
    return -1;
}

std::string StudyRows::text(const std::vector<std::string>& row, const std::string& column) const {
    const int c = find(column);
    return c >= 0 && static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : std::string();
}

double StudyRows::number(const std::vector<std::string>& row, const std::string& column) const {
    const std::string cell = text(row, column);
    char* end = nullptr;
    const double v = std::strtod(cell.c_str(), &end);
    // strtod leaves end on the first character it can't use, so "1.5x" is refused; an empty cell
    // would pass that test and is checked by itself.
    return cell.empty() || *end ? NAN : v;
}

void OutcomeCounts::add(const OutcomeKind& k) {
    ++cycles;
    accepted += k.accepted;
    rejected += k.rejected;
    noValid += k.noValid;
    repeating += k.repeating;
    timedOut += k.timedOut;
}

}  // namespace tavix::tool
