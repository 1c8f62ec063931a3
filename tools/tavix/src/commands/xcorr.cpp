// tavix xcorr: CrossCorrelate of two series, the lag curve and its peak.
#include <algorithm>
#include <cmath>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/pair.h"
#include "plots/command_plots.h"

namespace tavix::tool {

namespace {

void run_xcorr(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    const Pair p = load_pair(o, files, TimeNeed::IfPresent, false, result);
    const Range range = pick_range(p.first, o, p.size());
    if (p.twoFiles) pick_range(p.second, o, p.size());
    const int n = range.count();
    const std::int32_t maxLag = *o.count("max-lag");
    const int lags = std::min(maxLag, n / 2);
    if (lags < 1)
        throw InputError(p.first.table.path + ": samples " + str(range.first) + " to " + str(range.last) +
                         " are too few for a lag window; give at least 2");
    const float normaliser = *o.single("normaliser");
    std::vector<float> curve(static_cast<std::size_t>(2 * lags));
    const int peak = CrossCorrelate(p.seriesA().data() + range.first, n, p.seriesB().data() + range.first, n, maxLag,
                                    o.flag("circular") ? 1 : 0, normaliser, curve.data());
    // The sample interval from the time column, for lags in time.
    const std::vector<double>& time = p.first.time;
    const bool hasTime = !time.empty() && n > 1;
    const double interval = hasTime ? (static_cast<double>(time[static_cast<std::size_t>(range.last)]) -
                                       time[static_cast<std::size_t>(range.first)]) /
                                          (n - 1)
                                    : 1.0;
    const std::string& unit = p.first.timeUnit;
    TextTable& t = result.table;
    const float peakValue = curve[static_cast<std::size_t>(peak + lags)];
    const bool curveIsNaN = std::all_of(curve.begin(), curve.end(), [](float v) { return v != v; });
    if (curveIsNaN) {
        result.noResult.push_back(
            p.first.table.path +
            ": no lag curve: every lag's correlation is NaN (a NaN or infinite sample in samples " + str(range.first) +
            " to " + str(range.last) + " of \"" + p.a + "\" or \"" + p.b + "\"); no peak");
    } else if (peak == -lags || peak == lags - 1) {
        result.noResult.push_back(p.first.table.path + ": the peak lies at the edge of the lag window (lag " +
                                  str(peak) + " of " + str(-lags) + " to " + str(lags - 1) +
                                  "): the true peak may lie beyond it; widen --max-lag or check the recordings");
    }
    if (curveIsNaN)
        t.comment("no peak: the lag curve is NaN");
    else
        t.comment("peak lag " + str(peak) + " samples" +
                  (hasTime ? " (" + fixed(peak * interval, 3) + " " + unit + ")" : "") + ", correlation " +
                  str(peakValue) + "; positive: " + p.b + " follows " + p.a);
    std::vector<std::string> header{"lag"};
    if (hasTime) header.push_back("lag_" + unit);
    header.push_back("correlation");
    header.push_back("peak");
    t.header(header);
    std::vector<double> lx, ly;
    for (int j = -lags; j < lags; ++j) {
        const float v = curve[static_cast<std::size_t>(j + lags)];
        std::vector<std::string> row{str(j)};
        if (hasTime) row.push_back(fixed(j * interval, 3));
        row.push_back(str(v));
        row.push_back(j == peak && !curveIsNaN ? "1" : "0");
        t.row(row);
        lx.push_back(hasTime ? j * interval : j);
        ly.push_back(v);
    }
    if (!o.has("plot")) return;
    Plot pl;
    pl.title = std::string("CrossCorrelate of ") + p.a + " and " + p.b + ", samples " + str(range.first) + " to " +
               str(range.last) + (o.flag("circular") ? ", circular" : "");
    pl.xLabel = hasTime ? "lag (" + unit + "), positive: " + p.b + " follows " + p.a
                        : "lag (samples), positive: " + p.b + " follows " + p.a;
    pl.yLabel = normaliser == 1.0f || normaliser == 0.0f ? "correlation (normalised)"
                                                         : "correlation (sum of products / " + str(normaliser) + ")";
    pl.series.push_back(line("lag curve", "lag-curve", "#1f77b4", 2.0, lx, ly));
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
                          {"normaliser", "V", "divide the sums of products by V (1: normalised)", "1"}}}),
        .plots = true,
        .run = run_xcorr,
        .unused = {"valid-column", "valid-value", "unit"},
    };
}

}  // namespace tavix::tool
