// tavix xcorr: CrossCorrelate of two series, the lag curve and its peak.
#include <algorithm>
#include <cmath>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/pair.h"
#include "host/correlation/lag_correlation.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

// The sample a lag curve refused (host::cross_correlation), as bad input
// naming its line and column.
[[noreturn]] void refuse_not_finite(const Recording& r, const std::string& column, int sample) {
    // Correlates two series over a range of lags and reports where the curve peaks, next to
    // Pearson's r computed for the same lags. run_xcorr loads the pair, cuts the lag window to
    // what the range allows, and has host::cross_correlation do the arithmetic; a sample it could
    // not take ends the run here with the cell's place in the file. The comments, table and plot
    // are then all drawn from that one result. Both curves start at lag -lags, so the value for
    // lag j sits at index j + lags throughout.
    throw InputError(r.table.path + ":" + str(r.table.lines[static_cast<std::size_t>(sample)]) + ": column " +
                     str(r.table.find(column) + 1) + " (" + shown(column) + "): sample " + str(sample) +
                     " is not finite (an empty, NaN or infinite cell): CrossCorrelate takes every sample (it has "
                     "no mask) and one such makes every lag's correlation NaN; give --mask-nan to count such "
                     "samples as the mean of the others");
}

void run_xcorr(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const Pair p = load_pair(o, files, TimeNeed::IfPresent, false, result);
    const Range range = pick_range(p.first, o, p.size());
    // The range returned for the second recording is dropped: the first one's range is applied to
    // both series.
    if (p.twoFiles) pick_range(p.second, o, p.size());
    const int n = range.count();
    const std::int32_t maxLag = *o.count("max-lag");
    // At most half the range is used as lag: 50 samples with --max-lag 100 give 25, so lags -25 to
    // 24 and 50 curve values. A single sample gives 0 and is refused. The curve is indexed with
    // this number below, so it has to agree with the cut cross_correlation makes from maxLag and
    // n.
    const int lags = std::min(maxLag, n / 2);
    if (lags < 1)
        throw InputError(p.first.table.path + ": samples " + str(range.first) + " to " + str(range.last) +
                         " are too few for a lag window; give at least 2");
    const float normaliser = *o.single("normaliser");
    const bool circular = o.flag("circular");
    const host::LagCurves c =
        host::cross_correlation(p.seriesA().data() + range.first, p.seriesB().data() + range.first, n, maxLag, circular, n,
                                normaliser, o.flag("mask-nan"));
    // A negative index means that every sample was usable. Otherwise it counts from the start of
    // the range: index 7 in a range from 200 is sample 207. Both tests come before the curve is
    // used.
    if (c.notFiniteA >= 0) refuse_not_finite(p.first, p.a, range.first + c.notFiniteA);
    // With a single file both columns live in the first recording, so the message has to take its
    // path and line from there.
    if (c.notFiniteB >= 0) refuse_not_finite(p.twoFiles ? p.second : p.first, p.b, range.first + c.notFiniteB);
    const std::vector<float>& curve = c.curve;
    const std::vector<double>& pearson = c.pearson;
    const int peak = c.peak, pearsonPeak = c.pearsonPeak;
    // The sample interval from the time column, for lags in time.
    const std::vector<double>& time = p.first.time;
    const bool hasTime = !time.empty() && n > 1;
    // The mean interval over the range, not the first one: 101 samples spanning 1000 ms have 100
    // intervals of 10 ms. One sample has no interval, which is why hasTime asks for n > 1.
    const double interval = hasTime ? (static_cast<double>(time[static_cast<std::size_t>(range.last)]) -
                                       time[static_cast<std::size_t>(range.first)]) /
                                          (n - 1)
                                    : 1.0;
    const std::string& unit = p.first.timeUnit;
    TextTable& t = result.table;
    // Read before the NaN test, so peak has to be a lag of the window even when the curve has no
    // usable peak.
    const float peakValue = curve[static_cast<std::size_t>(peak + lags)];
    // Only NaN differs from itself. A single number in the curve is enough for the peak to be
    // reported.
    const bool curveIsNaN = std::all_of(curve.begin(), curve.end(), [](float v) { return v != v; });
    if (curveIsNaN) {
        result.noResult.push_back(p.first.table.path + ": no lag curve: every lag's correlation is NaN (\"" + p.a +
                                  "\" or \"" + p.b + "\" does not vary over samples " + str(range.first) + " to " +
                                  str(range.last) + "); no peak");
    } else if (peak == -lags || peak == lags - 1) {
        // The window is lopsided: with 100 lags its edges are -100 and 99. The peak is still
        // written to the table and comments; this only adds the warning.
        result.noResult.push_back(p.first.table.path + ": the peak lies at the edge of the lag window (lag " +
                                  str(peak) + " of " + str(-lags) + " to " + str(lags - 1) +
                                  "): the true peak may lie beyond it; widen --max-lag or check the recordings");
    }
    // Lag 3 at an interval of 10 ms reads "3 samples (30.000 ms)", and just "3 samples" without a
    // time column.
    const auto lag_text = [&](int lag) {
        return str(lag) + " samples" + (hasTime ? " (" + fixed(lag * interval, 3) + " " + unit + ")" : "");
    };
    if (curveIsNaN)
        t.comment("no peak: the lag curve is NaN");
    else
        t.comment("peak lag " + lag_text(peak) + ", correlation " + str(peakValue) + "; positive: " + p.b +
                  " follows " + p.a);
    // lags itself is one past the last lag, so it can stand for "no peak found" without clashing
    // with a real one. It has to be ruled out before indexing, as lags + lags is past the end.
    const bool pearsonFound = pearsonPeak != lags;
    if (pearsonFound) {
        const std::string r = double_cell(pearson[static_cast<std::size_t>(pearsonPeak + lags)]);
        t.comment("Pearson's r over each lag's overlapping pairs peaks at lag " + lag_text(pearsonPeak) + ", r " + r);
        // The two peaks are compared only when both exist; a NaN curve has already been reported
        // as no result.
        if (!curveIsNaN && pearsonPeak != peak)
            result.findings.push_back(
                {"the routine's peak lag is not that of Pearson's r over each lag's overlapping pairs",
                 p.first.table.path + " (the routine's lag " + str(peak) + ", Pearson's r's " + str(pearsonPeak) + ")",
                 circular ? ""
                          : "the routine divides each lag's sum of products by one norm of the whole series, not by "
                            "its count of pairs, which favours short lags; the pearson_r column holds r of every lag"});
    }
    std::vector<std::string> header{"lag"};
    if (hasTime) header.push_back("lag_" + unit);
    header.push_back("correlation");
    header.push_back("peak");
    header.push_back("pearson_r");
    t.header(header);
    std::vector<double> lx, ly;
    // Runs from -lags up to but not including lags, matching the 2 * lags values of the curve.
    for (int j = -lags; j < lags; ++j) {
        const float v = curve[static_cast<std::size_t>(j + lags)];
        std::vector<std::string> row{str(j)};
        if (hasTime) row.push_back(fixed(j * interval, 3));
        row.push_back(str(v));
        // peak still holds some lag when the curve is NaN, so the flag is held back and no row is
        // marked.
        row.push_back(j == peak && !curveIsNaN ? "1" : "0");
        row.push_back(double_cell(pearson[static_cast<std::size_t>(j + lags)]));
        t.row(row);
        // The same x values serve both plotted curves: time where there is an interval, plain
        // sample counts otherwise.
        lx.push_back(hasTime ? j * interval : j);
        ly.push_back(v);
    }
    if (!o.has("plot")) return;
    Plot pl;
    pl.title = std::string("CrossCorrelate of ") + p.a + " and " + p.b + ", samples " + str(range.first) + " to " +
               str(range.last) + (o.flag("circular") ? ", circular" : "");
    pl.xLabel = hasTime ? "lag (" + unit + "), positive: " + p.b + " follows " + p.a
                        : "lag (samples), positive: " + p.b + " follows " + p.a;
    // A normaliser of 0 is labelled like 1; any other value is named on the axis because it sets
    // the scale of the curve.
    pl.yLabel = normaliser == 1.0f || normaliser == 0.0f ? "correlation (normalised)"
                                                         : "correlation (sum of products / " + str(normaliser) + ")";
    pl.series.push_back(line("lag curve", "lag-curve", "#1f77b4", 2.0, lx, ly));
    std::vector<double> pr(pearson.begin(), pearson.end());
    pl.series.push_back(line("Pearson's r over each lag's pairs", "pearson", "#ff7f0e", 1.2, lx, pr));
    // A NaN peak has no height to put a marker at, so the plot then shows just the lines.
    if (!curveIsNaN)
        pl.markers.push_back({hasTime ? peak * interval : peak, peakValue,
                              "peak: lag " + str(peak) +
                                  (hasTime ? " (" + fixed(peak * interval, 1) + " " + unit + ")" : "") + ", " +
                                  fixed(peakValue, 3)});
    pl.zeroLine = true;
    result.plot = render_svg(pl);
}

}  // namespace

Command xcorr_command() {
    return {
        .name = "xcorr",
        .summary = "CrossCorrelate: lag curve and peak lag of --a and --b",
        .files = Command::Files::OneOrTwo,
        .options = join({kRecordingOptions,
                         kRangeOptions,
                         kPairOptions,
                         {{"max-lag", "N", "the lag window, -N to N-1 samples", "100", 1},
                          {"circular", "", "wrap the series around rather than padding with zeros", ""},
                          {"mask-nan", "",
                           "count an empty, NaN or infinite sample as the mean of its series' others (default: "
                           "refused)",
                           ""},
                          {"normaliser", "V", "divide the sums of products by V (1: normalised)", "1"}}}),
        .plots = true,
        .run = run_xcorr,
        .unused = {"valid-column", "valid-value", "unit"},
    };
}

}  // namespace tavix::tool
