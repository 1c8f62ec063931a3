// What a study's cycles say by group: for each grouping (every recording
// together, each grouping column, and each pair of them) and each of its
// values and target frequencies, the cycles counted by outcome and the
// median and quartiles of the gain and the phase lag (in milliseconds and
// degrees) over the cycles whose gain was formed.  The tool's summary and
// page and the Python binding's summary all come from here.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/study/fit.h"

namespace tavix::host {

// The outcome its words name ("search repeats, accepted", "abandoned (a
// pass would ...)"); nullopt for words that are none of them.
std::optional<Outcome> outcome_of_words(const std::string& words);

// The outcome a summary counts for a cycle's words: words that name none
// (an abandoned fit's own) count as abandoned.
Outcome counted_outcome(const std::string& words);

// An outcome as a study counts it.
struct OutcomeKind {
    bool accepted = false;
    bool rejected = false;  // rejected, or abandoned: no sine
    bool noValid = false;
    bool repeating = false, timedOut = false;  // how the search ended, beside accepted or rejected
};
OutcomeKind kind_of(Outcome outcome);
// Of words that name no outcome: none of the kinds.
OutcomeKind kind_of_words(const std::string& words);

// The median and the quartiles of the finite values (each quartile
// interpolated linearly between the order statistics around it; the median
// of an even count the mean of the middle two); NaN with no value.
struct Spread {
    int count = 0;
    double median = NAN, lower = NAN, upper = NAN;
};
Spread spread_of(std::vector<double> values);

// One cycle of a study, as the summary takes it.
struct SummaryCycle {
    int recording = 0;       // its recording, an index into SummaryInput::groups
    double frequency = NAN;  // the target's, in hertz
    Outcome outcome = Outcome::NoValidSamples;
    bool far = false;      // its fit lies far from the least-squares sine
    float gain = NAN;      // NaN where none was formed
    float phaseLag = NAN;  // radians
    float lagMs = NAN;     // milliseconds
    // Of a desaccaded study with a target: the velocity gain and its phase
    // lag (radians), NaN where none was formed.
    float velocityGain = NAN, velocityPhaseLag = NAN;
};

struct SummaryInput {
    std::vector<std::string> groupNames;
    std::vector<std::vector<std::string>> groups;  // each recording's grouping cells, in groupNames' order
    std::vector<SummaryCycle> cycles;
    bool velocity = false;  // the study was desaccaded, with a target: its velocity gains are summed up too
};

struct SummaryRow {
    // "all", a grouping column's name, or two joined by '+'.
    std::string by;
    std::vector<std::string> values;  // per grouping column: its value, empty where not grouped by it
    double frequency = NAN;
    int recordings = 0, cycles = 0, accepted = 0, rejected = 0, noValid = 0, far = 0;
    // Accepted far cycles whose gain was left out (as far cycles are, unless
    // asked to keep them).
    int leftOut = 0;
    Spread gain, lagMs, lagDegrees;
    // With SummaryInput::velocity: over every cycle whose velocity gain was
    // formed, whatever its fit's outcome (the velocity gain is no fit's).
    bool velocity = false;
    Spread velocityGain, velocityLagMs;
};

// The rows: by "all", then by each grouping column, then by each pair of
// them, each value in the order it first appears and each frequency
// ascending.
std::vector<SummaryRow> summarize(const SummaryInput& input);

// The summary table's columns: by, the grouping columns, frequency, the
// counts and the spreads (gain_median, gain_q1, gain_q3, lag_ms_..., lag_deg_...,
// and with `velocity` velocity_gain_... and velocity_lag_ms_...).
std::vector<std::string> summary_columns(const std::vector<std::string>& groupNames, bool velocity = false);

// The summary's rows as the cells of its table (summary_columns): counts
// as whole numbers, the rest as format_double writes them, empty where not
// finite.  tavix's --summary and the Python binding's summary are these.
std::vector<std::vector<std::string>> summary_cells(const std::vector<SummaryRow>& rows);

// The lag in milliseconds of a phase lag (radians) at a frequency (hertz),
// rounded to float: NaN where either is not finite.
float lag_in_ms(float phaseLag, double frequency);

}  // namespace tavix::host
