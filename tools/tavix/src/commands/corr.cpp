// tavix corr: CorrCoefficient_Lib of two series.
#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/pair.h"
#include "host/correlation/correlation_check.h"

namespace tavix::tool {

namespace {

// Correlates two series, taken from one recording or from two, over one shared range and writes a
// single row with r. The same data, mask and bounds go first to host::check_correlation, then to
// the library routine, so the check can explain a 0 or measure how far r lies from the value
// formed in double. A result without meaning becomes an empty cell with a reason in noResult,
// while an imprecise one is kept and gets a note.
void run_corr(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const Pair p = load_pair(o, files, range_time_need(o), true, result);
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());  // the bounds must lie in both
    // Works on a copy, so the first recording's own mask stays as loaded. With two files a pair
    // counts only when both samples are valid: a 0 in either mask clears it.
    std::vector<std::uint8_t> mask(p.first.mask);
    if (p.twoFiles)
        for (int i = 0; i < p.size(); ++i)
            if (p.second.mask[static_cast<std::size_t>(i)] == 0) mask[static_cast<std::size_t>(i)] = 0;
    const std::vector<float>& a = p.seriesA();
    const std::vector<float>& b = p.seriesB();
    const host::CorrelationCheck check =
        host::check_correlation(a.data(), b.data(), mask.data(), range.first, range.last);
    const int valid = check.valid;
    float r = CorrCoefficient_Lib(a.data(), b.data(), mask.data(), range.first, range.last);
    // The routine answers 0 after its notice; the tool says which.
    const std::string where = "samples " + str(range.first) + " to " + str(range.last);
    std::string why;
    // Both bounds belong to the range, so 0 to 2 is the shortest one accepted. The first reason
    // that applies wins, and a missing pair is reported before a series that does not vary.
    if (range.last < 2 || range.last - range.first < 2)
        why = where + " are too few: the routine needs an end of 2 or more and three samples";
    else if (valid == 0)
        why = "no valid pair of samples in " + where;
    else if (!check.variesA || !check.variesB)
        why = "\"" + (check.variesA ? p.b : p.a) + "\" does not vary over the valid samples of " + where;
    // Both conditions are needed: a 0 with no reason against it is a genuine lack of correlation
    // and stays in the table.
    if (!why.empty() && r == 0.0f) {
        result.noResult.push_back(p.first.table.path + ": no correlation: " + why + " (r left empty)");
        r = NAN;
    }
    // The routine's float sums lose digits on series far from their means;
    // the result stays the routine's, and stderr says how far it lies.
    if (check.far_from_double(r)) {
        const double exact = check.inDouble;
        char text[160];
        std::snprintf(text, sizeof text,
                      "r = %.4f from the routine's float sums lies %.3g from r formed in double, %.4f",
                      static_cast<double>(r), std::fabs(r - exact), exact);
        result.notes.push_back(p.first.table.path + ": " + text +
                               ": the series lie far from their means for float sums; removing the mean first "
                               "(tavix translate, or subtracting it) helps");
    }
    TextTable& t = result.table;
    t.header({"a", "b", "start", "end", "valid", "r"});
    t.row({p.a, p.b, str(range.first), str(range.last), str(valid), str(r)});
}

}  // namespace

Command corr_command() {
    return {
        .name = "corr",
        .summary = "CorrCoefficient_Lib: r of --a and --b (two columns, or one column of two recordings)",
        .files = Command::Files::OneOrTwo,
        .options = join({kRecordingOptions, kRangeOptions, kPairOptions}),
        .run = run_corr,
        .unused = {"unit"},
    };
}

}  // namespace tavix::tool
