// tavix corr: CorrCoefficient_Lib of two series.
#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "command.h"
#include "pair.h"

namespace tavix::tool {

namespace {

// How far the routine's r (float sums) may lie from r in double before
// tavix says so.
constexpr double kDoubleAgreement = 1e-3;

// Pearson's r of the samples whose mask byte is not 0, in double about the
// means (NaN when a series does not vary).
double r_in_double(const std::vector<float>& a, const std::vector<float>& b, const std::vector<std::uint8_t>& mask,
                   Range range) {
    double sumA = 0, sumB = 0;
    int n = 0;
    for (int i = range.first; i <= range.last; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (mask[at] == 0) continue;
        sumA += a[at];
        sumB += b[at];
        ++n;
    }
    if (n == 0) return NAN;
    const double meanA = sumA / n, meanB = sumB / n;
    double aa = 0, bb = 0, ab = 0;
    for (int i = range.first; i <= range.last; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (mask[at] == 0) continue;
        const double da = a[at] - meanA, db = b[at] - meanB;
        aa += da * da;
        bb += db * db;
        ab += da * db;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : NAN;
}

void run_corr(const Options& o, const std::vector<std::string>& files, Report& report) {
    const Pair p = load_pair(o, files, range_time_need(o), true, report);
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());  // the bounds must lie in both
    std::vector<std::uint8_t> mask(p.first.mask);
    if (p.twoFiles)
        for (int i = 0; i < p.size(); ++i)
            if (p.second.mask[static_cast<std::size_t>(i)] == 0) mask[static_cast<std::size_t>(i)] = 0;
    // The routine counts every sample whose mask byte is not 0.
    int valid = 0;
    bool variesA = false, variesB = false;
    const std::vector<float>& a = p.seriesA();
    const std::vector<float>& b = p.seriesB();
    for (int i = range.first, first = -1; i <= range.last; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (mask[at] == 0) continue;
        ++valid;
        if (first < 0) first = i;
        variesA = variesA || a[at] != a[static_cast<std::size_t>(first)];
        variesB = variesB || b[at] != b[static_cast<std::size_t>(first)];
    }
    float r = CorrCoefficient_Lib(a.data(), b.data(), mask.data(), range.first, range.last);
    // The routine answers 0 after its notice; the tool says which.
    const std::string where = "samples " + str(range.first) + " to " + str(range.last);
    std::string why;
    if (range.last < 2 || range.last - range.first < 2)
        why = where + " are too few: the routine needs an end of 2 or more and three samples";
    else if (valid == 0)
        why = "no valid pair of samples in " + where;
    else if (!variesA || !variesB)
        why = "\"" + (variesA ? p.b : p.a) + "\" does not vary over the valid samples of " + where;
    if (!why.empty() && r == 0.0f) {
        report.noResult.push_back(p.first.table.path + ": no correlation: " + why + " (r left empty)");
        r = NAN;
    }
    // The routine's float sums lose digits on series far from their means;
    // the result stays the routine's, and stderr says how far it lies.
    const double exact = r_in_double(a, b, mask, range);
    if (!std::isnan(r) && std::isfinite(exact) && std::fabs(r - exact) > kDoubleAgreement) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "r = %.4f from the routine's float sums lies %.3g from r formed in double, %.4f",
                      static_cast<double>(r), std::fabs(r - exact), exact);
        report.notes.push_back(p.first.table.path + ": " + text +
                               ": the series lie far from their means for float sums; removing the mean first "
                               "(tavix translate, or subtracting it) helps");
    }
    TextTable& t = report.table;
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
