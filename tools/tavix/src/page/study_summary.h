// A study table read by column, and its cycles counted by outcome (the
// host library's summary says the rest: host/study/summary.h).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "host/study/summary.h"

namespace tavix::tool {

// The rows of a study table (the cells under `columns`), read by column name.
class StudyRows {
public:
    explicit StudyRows(std::vector<std::string> columns) : columns_(std::move(columns)) {}
    bool has(const std::string& column) const { return find(column) >= 0; }
    // The cell as a number: NaN when it is empty, not a number, or the
    // column is absent.
    double number(const std::vector<std::string>& row, const std::string& column) const;
    std::string text(const std::vector<std::string>& row, const std::string& column) const;
    const std::vector<std::string>& columns() const { return columns_; }

private:
    int find(const std::string& column) const;
    std::vector<std::string> columns_;
};

using host::OutcomeKind;
using host::Spread;
using host::spread_of;

// A cycle's outcome as the fits word it: "accepted", "timed out, rejected",
// "search repeats, accepted", "no valid samples", ...
inline OutcomeKind outcome_kind(const std::string& words) { return host::kind_of_words(words); }

struct OutcomeCounts {
    int cycles = 0, accepted = 0, rejected = 0, noValid = 0, repeating = 0, timedOut = 0;
    void add(const OutcomeKind& k);
};

}  // namespace tavix::tool
