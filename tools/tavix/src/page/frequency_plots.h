// What a study by group and frequency answers, drawn: gain and phase lag
// (in milliseconds and in degrees) against the target's frequency, one line
// of medians with their quartiles for each value of one grouping column
// (each condition), a point for each value of another behind it (each
// subject), from the summary (host/study/summary.h); and the summary as a
// table.
#pragma once

#include <string>
#include <vector>

#include "host/study/summary.h"

namespace tavix::tool {

struct FrequencyPlots {
    std::vector<std::string> groups;  // the grouping columns
    const std::vector<host::SummaryRow>* summary = nullptr;
    std::string lines, points;  // grouping columns; empty: one line of every recording, no points
};

// Whether there is a question by frequency or group to draw: more than one
// frequency, or a grouping column.
bool worth_drawing(const FrequencyPlots& p);

// The section: the three plots and the summary table.
std::string frequency_section(const FrequencyPlots& p);

}  // namespace tavix::tool
