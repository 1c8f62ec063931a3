/*
 * Turns a fit and its recording into a Plot: the x axis comes from the time column or sample
 * numbers, the valid samples become points, the curve a line, and the invalid samples bands. Both
 * series go through a LineCollector, which needs the whole x extent before the first point, so the
 * axis is built first.
 */
#include "plots/command_plots.h"

#include "host/validity.h"
#include "writing/text_table.h"

namespace tavix::tool {

using host::FitResult;
using host::is_valid;
using host::Range;
using host::Recording;

// Entry 0 belongs to sample range.first, and both ends are included: 100 to 109 gives ten entries.
// A non-empty time column must reach range.last.
Axis time_axis(const Recording& r, Range range) {
    Axis a;
    a.x.reserve(static_cast<std::size_t>(range.last - range.first + 1));
    for (int i = range.first; i <= range.last; ++i)
        a.x.push_back(r.time.empty() ? i : r.time[static_cast<std::size_t>(i)]);
    a.label = r.time.empty() ? "sample" : "time (" + r.timeUnit + ")";
    return a;
}

Extent Axis::extent() const {
    Extent e;
    for (const double v : x) e.add(v);
    return e;
}

Series line(std::string label, std::string cssClass, std::string colour, double width, std::vector<double> x,
            std::vector<double> y) {
    Series s;
    s.label = std::move(label);
    s.cssClass = std::move(cssClass);
    s.colour = std::move(colour);
    s.width = width;
    s.x = std::move(x);
    s.y = std::move(y);
    return s;
}

Plot fit_plot(const FitResult& f, const Recording& r, const std::string& unit, const std::string& column,
              const std::string& routine) {
    const Axis axis = time_axis(r, {f.first, f.last});
    const Extent xs = axis.extent();  // the curve's, which spans every sample's
    // The samples and the curve are thinned as they come (a fit of
    // millions of samples holds only the points drawn).
    Series samples = line("samples", "sample", "#1f77b4", 1.8, {}, {});
    samples.kind = Series::Kind::Points;
    LineCollector valid(std::move(samples), xs);
    std::vector<bool> flags;
    std::vector<double> decimated;  // the stretch's times, when it takes every step-th sample
    for (int k = 0; k < f.count; ++k) {
        // Sample k of the fit lies k * step entries into the axis: with a step of 3, k = 2 reads
        // entry 6.
        const double x = axis.x[static_cast<std::size_t>(k * f.step)];
        const bool ok = is_valid(f.mask[static_cast<std::size_t>(k)]);
        flags.push_back(ok);
        if (f.step > 1) decimated.push_back(x);
        // Invalid samples are left out of the points and survive only as flags, from which the
        // bands are made.
        if (ok) valid.add(x, f.samples[static_cast<std::size_t>(k)]);
    }
    const std::string fitLabel = f.noValid ? std::string("no fit: no valid samples")
                                 : f.rejected
                                     ? "fit rejected: flat line at the mean, " + fixed(f.mean, 3) + " " + unit
                                     : "fitted sine: amplitude " + fixed(f.amplitude, 3) + " " + unit + ", phase " +
                                           fixed(f.phase, 3) + " rad, offset " + fixed(f.offset, 3) + " " + unit;
    Plot p;
    p.title = routine + " on " + column + ", samples " + str(f.first) + " to " + str(f.last) +
              (f.step > 1 ? " (every " + str(f.step) + ")" : "") + ": " + f.outcome();
    p.xLabel = axis.label;
    p.yLabel = column + " (" + unit + ")";
    p.series.push_back(valid.finish());
    LineCollector curve(line(fitLabel, "fit", f.rejected ? "#7f7f7f" : "#d62728", 2.2, {}, {}), xs);
    // The curve is drawn at every recorded position, but its argument counts fitted samples: with
    // a step of 3, entry 6 is 2.0 and entry 7 about 2.33.
    for (std::size_t i = 0; i < axis.x.size(); ++i) curve.add(axis.x[i], f.curve(static_cast<double>(i) / f.step));
    p.series.push_back(curve.finish());
    // Positions and flags are paired by index, so a stepped fit must pass its own decimated times,
    // not the full axis.
    p.invalid = invalid_bands(f.step > 1 ? decimated : axis.x, flags);
    return p;
}

}  // namespace tavix::tool
