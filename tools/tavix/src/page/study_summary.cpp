#include "page/study_summary.h"

#include <algorithm>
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
    return cell.empty() || *end ? NAN : v;
}

OutcomeKind outcome_kind(const std::string& words) {
    const auto starts = [&](const char* s) { return words.rfind(s, 0) == 0; };
    OutcomeKind k;
    k.noValid = words == "no valid samples";
    k.rejected = words.find("rejected") != std::string::npos;
    k.accepted = !k.noValid && !k.rejected;
    k.repeating = starts("search repeats");
    k.timedOut = starts("timed out");
    return k;
}

void OutcomeCounts::add(const OutcomeKind& k) {
    ++cycles;
    accepted += k.accepted;
    rejected += k.rejected;
    noValid += k.noValid;
    repeating += k.repeating;
    timedOut += k.timedOut;
}

Spread spread_of(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    Spread s;
    s.count = static_cast<int>(values.size());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const auto quartile = [&](double p) {
        const double h = static_cast<double>(n - 1) * p;
        const std::size_t below = static_cast<std::size_t>(h);
        if (below + 1 >= n) return values[n - 1];
        const double a = values[below], b = values[below + 1], f = h - static_cast<double>(below);
        // The two forms agree where b - a is finite; the second holds ends
        // near the double range (1e308 and -1e308).
        return std::isfinite(b - a) ? a + f * (b - a) : (1 - f) * a + f * b;
    };
    const auto mean = [](double a, double b) { return std::isfinite(a + b) ? (a + b) / 2.0 : a / 2 + b / 2; };
    s.median = n % 2 ? values[n / 2] : mean(values[n / 2 - 1], values[n / 2]);
    s.lower = quartile(0.25);
    s.upper = quartile(0.75);
    return s;
}

}  // namespace tavix::tool
