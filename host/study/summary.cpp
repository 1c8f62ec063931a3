/*
 * Turns a study's cycles into the rows and cells of its summary table. summarize() sorts the
 * cycles' indices into cells by grouping values and frequency, and summarize_cell() counts each
 * cell's outcomes through kind_of() and reduces its gains and lags through spread_of().
 * summary_columns() and summary_cells() lay out the heading and the cells separately, so a column
 * added, moved or dropped in one must change in the other too. Outcomes that arrive as words are
 * first matched to an Outcome by outcome_of_words().
 */
#include "host/study/summary.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/text/format.h"

namespace tavix::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cycles of one grouping: which grouping columns it holds fixed.
struct Grouping {
    std::string by;
    std::vector<int> columns;
};

// For the names a, b and c the list is all, a, b, c, a+b, a+c, b+c: the order of the summary's
// blocks. The second index starts after the first, so no pair comes twice and no column is paired
// with itself.
std::vector<Grouping> groupings(const std::vector<std::string>& names) {
    std::vector<Grouping> list{{"all", {}}};
    for (int g = 0; g < static_cast<int>(names.size()); ++g) list.push_back({names[static_cast<std::size_t>(g)], {g}});
    for (int a = 0; a < static_cast<int>(names.size()); ++a)
        for (int b = a + 1; b < static_cast<int>(names.size()); ++b)
            list.push_back({names[static_cast<std::size_t>(a)] + "+" + names[static_cast<std::size_t>(b)], {a, b}});
    return list;
}

SummaryRow summarize_cell(const SummaryInput& in, const std::vector<std::size_t>& cycles) {
    SummaryRow row;
    std::set<int> recordings;
    std::vector<double> gains, lagMs, lagDegrees;
    for (const std::size_t k : cycles) {
        const SummaryCycle& c = in.cycles[k];
        const OutcomeKind kind = kind_of(c.outcome);
        recordings.insert(c.recording);
        ++row.cycles;
        row.accepted += kind.accepted;
        row.rejected += kind.rejected;
        row.noValid += kind.noValid;
        row.far += c.far;
        if (!kind.accepted) continue;
        // Such a cycle stays in the accepted count but enters none of the three spreads; it counts
        // as left out only when it is far.
        if (!std::isfinite(c.gain)) {
            row.leftOut += c.far;
            continue;
        }
        gains.push_back(c.gain);
        lagMs.push_back(c.lagMs);
        lagDegrees.push_back(static_cast<double>(c.phaseLag) * 180.0 / kPi);
    }
    row.recordings = static_cast<int>(recordings.size());
    row.velocity = in.velocity;
    // A second pass over the same cycles, because the loop above skips those not accepted, while a
    // velocity gain counts whatever the fit's outcome. Its lag comes in radians only, so it is
    // converted here.
    if (in.velocity) {
        std::vector<double> velocityGains, velocityLags;
        for (const std::size_t k : cycles) {
            const SummaryCycle& c = in.cycles[k];
            if (!std::isfinite(c.velocityGain)) continue;
            velocityGains.push_back(c.velocityGain);
            velocityLags.push_back(lag_in_ms(c.velocityPhaseLag, c.frequency));
        }
        row.velocityGain = spread_of(velocityGains);
        row.velocityLagMs = spread_of(velocityLags);
    }
    row.gain = spread_of(gains);
    row.lagMs = spread_of(lagMs);
    row.lagDegrees = spread_of(lagDegrees);
    return row;
}

}  // namespace

std::optional<Outcome> outcome_of_words(const std::string& words) {
    // The loop relies on the outcomes being numbered from 0 without gaps up to Abandoned: one
    // numbered after it would not be found. Abandoned alone also matches as a prefix, since its
    // words may go on with a reason in brackets.
    for (int k = 0; k <= static_cast<int>(Outcome::Abandoned); ++k) {
        const auto o = static_cast<Outcome>(k);
        const std::string name = outcome_words(o);
        if (words == name || (o == Outcome::Abandoned && words.rfind(name + " (", 0) == 0)) return o;
    }
    return std::nullopt;
}

Outcome counted_outcome(const std::string& words) { return outcome_of_words(words).value_or(Outcome::Abandoned); }

OutcomeKind kind_of(Outcome o) {
    OutcomeKind k;
    k.noValid = o == Outcome::NoValidSamples;
    k.accepted = o == Outcome::Accepted || o == Outcome::TimedOutAccepted || o == Outcome::RepeatsAccepted;
    k.rejected = !k.accepted && !k.noValid;
    k.repeating = o == Outcome::RepeatsAccepted || o == Outcome::RepeatsRejected;
    k.timedOut = o == Outcome::TimedOutAccepted || o == Outcome::TimedOutRejected;
    return k;
}

// Unlike counted_outcome(), which turns unknown words into Abandoned and so into a rejected cycle,
// this leaves all flags false for them.
OutcomeKind kind_of_words(const std::string& words) {
    const std::optional<Outcome> o = outcome_of_words(words);
    return o ? kind_of(*o) : OutcomeKind{};
}

Spread spread_of(std::vector<double> values) {
    // NaN has to go before the sort, whose comparison gives no valid order with NaN among the
    // values.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    Spread s;
    s.count = static_cast<int>(values.size());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For the values 1, 2, 3, 4 the lower quartile has h = 3 * 0.25 = 0.75, so it lies between 1
    // and 2 at 1.75; the upper has h = 2.25 and gives 3.25. A single value has no neighbour above
    // and is returned itself.
    const auto quartile = [&](double p) {
        const double h = static_cast<double>(n - 1) * p;
        const std::size_t below = static_cast<std::size_t>(h);
        if (below + 1 >= n) return values[n - 1];
        const double a = values[below], b = values[below + 1], f = h - static_cast<double>(below);
        // The two forms agree where b - a is finite; the second holds ends
        // near the double range (1e308 and -1e308).
        return std::isfinite(b - a) ? a + f * (b - a) : (1 - f) * a + f * b;
    };
    // Halving before adding keeps the mean finite where the sum overflows, as for 1e308 and 1e308.
    const auto mean = [](double a, double b) { return std::isfinite(a + b) ? (a + b) / 2.0 : a / 2 + b / 2; };
    s.median = n % 2 ? values[n / 2] : mean(values[n / 2 - 1], values[n / 2]);
    s.lower = quartile(0.25);
    s.upper = quartile(0.75);
    return s;
}

std::vector<SummaryRow> summarize(const SummaryInput& in) {
    std::vector<SummaryRow> rows;
    for (const Grouping& g : groupings(in.groupNames)) {
        // The cells of this grouping, each value in the order first seen.
        std::vector<std::vector<std::string>> order;
        // The inner map keeps the frequencies ascending and tells them apart by exact value:
        // cycles share a cell only when their frequencies are equal to the last bit.
        std::map<std::vector<std::string>, std::map<double, std::vector<std::size_t>>> cells;
        for (std::size_t k = 0; k < in.cycles.size(); ++k) {
            const SummaryCycle& c = in.cycles[k];
            std::vector<std::string> key;
            for (const int column : g.columns)
                key.push_back(in.groups[static_cast<std::size_t>(c.recording)][static_cast<std::size_t>(column)]);
            auto& byFrequency = cells[key];
            // cells[key] has just made an empty entry if the key is new, so emptiness marks its
            // first cycle. The test must come before the push_back below, or the key would never
            // enter the order.
            if (byFrequency.empty()) order.push_back(key);
            byFrequency[c.frequency].push_back(k);
        }
        for (const auto& key : order)
            for (const auto& [frequency, cycles] : cells[key]) {
                SummaryRow row = summarize_cell(in, cycles);
                row.by = g.by;
                row.values.assign(in.groupNames.size(), std::string());
                for (std::size_t k = 0; k < g.columns.size(); ++k)
                    row.values[static_cast<std::size_t>(g.columns[k])] = key[k];
                row.frequency = frequency;
                rows.push_back(std::move(row));
            }
    }
    return rows;
}

std::vector<std::string> summary_columns(const std::vector<std::string>& groupNames, bool velocity) {
    std::vector<std::string> names{"by"};
    names.insert(names.end(), groupNames.begin(), groupNames.end());
    names.insert(names.end(),
                 {"frequency", "recordings", "cycles", "accepted", "rejected", "no_valid", "far", "left_out"});
    for (const char* quantity : {"gain", "lag_ms", "lag_deg", "velocity_gain", "velocity_lag_ms"}) {
        if (!velocity && std::string(quantity).rfind("velocity", 0) == 0) continue;
        for (const char* statistic : {"_median", "_q1", "_q3"}) names.push_back(std::string(quantity) + statistic);
    }
    return names;
}

std::vector<std::vector<std::string>> summary_cells(const std::vector<SummaryRow>& rows) {
    const auto number = [](double v) { return std::isfinite(v) ? format_double(v) : std::string(); };
    std::vector<std::vector<std::string>> table;
    for (const SummaryRow& row : rows) {
        std::vector<std::string> cells{row.by};
        cells.insert(cells.end(), row.values.begin(), row.values.end());
        cells.push_back(number(row.frequency));
        for (const int n : {row.recordings, row.cycles, row.accepted, row.rejected, row.noValid, row.far, row.leftOut})
            cells.push_back(std::to_string(n));
        // Same order and same velocity rule as summary_columns(). With two grouping columns and no
        // velocity a row has 1 + 2 + 8 + 9 = 20 cells; with velocity, 26.
        for (const Spread* spread : {&row.gain, &row.lagMs, &row.lagDegrees, &row.velocityGain, &row.velocityLagMs}) {
            if (!row.velocity && (spread == &row.velocityGain || spread == &row.velocityLagMs)) continue;
            for (const double v : {spread->median, spread->lower, spread->upper}) cells.push_back(number(v));
        }
        table.push_back(std::move(cells));
    }
    return table;
}

float lag_in_ms(float phaseLag, double frequency) {
    // A frequency of 0 or below gives NaN as well, which keeps the division below defined. A lag
    // of pi at 0.5 Hz is half of a 2 s period, so 1000 ms.
    if (!std::isfinite(phaseLag) || !std::isfinite(frequency) || !(frequency > 0)) return NAN;
    return static_cast<float>(static_cast<double>(phaseLag) * 1000.0 / (2.0 * kPi * frequency));
}

}  // namespace tavix::host
