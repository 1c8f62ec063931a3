// The two series corr and xcorr compare: two columns of one recording, or
// one column (or --a and --b) of two recordings.
#pragma once

#include <string>
#include <vector>

#include "commands/job_result.h"
#include "commands/shared/reading.h"
#include "options/options.h"

namespace tavix::tool {

struct Pair {
    Recording first, second;
    bool twoFiles = false;
    std::string a, b;
    const std::vector<float>& seriesA() const { return first[a]; }
    const std::vector<float>& seriesB() const { return (twoFiles ? second : first)[b]; }
    int size() const;
};

// --a and --b.
extern const OptionList kPairOptions;

// Loads both; their notes go to `result`, and so does the cut to a common
// length when the recordings differ and no range end was given.
Pair load_pair(const Options& o, const std::vector<std::string>& files, TimeNeed time, bool mask, JobResult& result);

}  // namespace tavix::tool
