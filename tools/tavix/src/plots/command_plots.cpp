#include "plots/command_plots.h"

#include "host/validity.h"
#include "writing/text_table.h"

namespace tavix::tool {

using host::is_valid;

Axis time_axis(const Recording& r, Range range) {
    Axis a;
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
    Series valid = line("samples", "sample", "#1f77b4", 1.8, {}, {});
    valid.kind = Series::Kind::Points;
    std::vector<bool> flags;
    std::vector<double> fx;
    for (int k = 0; k < f.count; ++k) {
        const double x = axis.x[static_cast<std::size_t>(k * f.step)];
        const bool ok = is_valid(f.mask[static_cast<std::size_t>(k)]);
        flags.push_back(ok);
        fx.push_back(x);
        if (ok) valid.x.push_back(x), valid.y.push_back(f.samples[static_cast<std::size_t>(k)]);
    }
    std::vector<double> cx, cy;
    for (std::size_t i = 0; i < axis.x.size(); ++i) {
        cx.push_back(axis.x[i]);
        cy.push_back(f.curve(static_cast<double>(i) / f.step));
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
    p.series.push_back(std::move(valid));
    p.series.push_back(line(fitLabel, "fit", f.rejected ? "#7f7f7f" : "#d62728", 2.2, cx, cy));
    p.invalid = invalid_bands(fx, flags);
    return p;
}

}  // namespace tavix::tool
