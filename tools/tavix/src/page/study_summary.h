// What a study's table says as a whole: its cycles counted by outcome, and
// the middle and spread of a column's values.
#pragma once

#include <cmath>
#include <string>
#include <vector>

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

// A cycle's outcome as the fits word it: "accepted", "timed out, rejected",
// "search repeats, accepted", "no valid samples", ...
struct OutcomeKind {
    bool accepted = false, rejected = false, noValid = false;
    bool repeating = false, timedOut = false;  // how the search ended, beside accepted or rejected
};
OutcomeKind outcome_kind(const std::string& words);

struct OutcomeCounts {
    int cycles = 0, accepted = 0, rejected = 0, noValid = 0, repeating = 0, timedOut = 0;
    void add(const OutcomeKind& k);
};

// The median and the quartiles of the finite values (each quartile
// interpolated linearly between the order statistics around it; the median
// of an even count the mean of the middle two); NaN with no value.
struct Spread {
    int count = 0;
    double median = NAN, lower = NAN, upper = NAN;
};
Spread spread_of(std::vector<double> values);

}  // namespace tavix::tool
