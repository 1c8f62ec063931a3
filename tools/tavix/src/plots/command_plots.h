// The pieces of plots several commands share: the x axis from the time
// column, a line series, and the plot of one fit.
#pragma once

#include <string>
#include <vector>

#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/study/fit.h"
#include "plots/svg_plot.h"

namespace tavix::tool {

// The x axis of a plot: the time column when there is one, else the sample number.
struct Axis {
    std::vector<double> x;
    std::string label;
    Extent extent() const;
};
Axis time_axis(const host::Recording& r, host::Range range);

Series line(std::string label, std::string cssClass, std::string colour, double width, std::vector<double> x,
            std::vector<double> y);

// The samples of a fit (invalid ones as shaded bands) and its curve.
// `unit` labels the values, `routine` names the fit in the title.
Plot fit_plot(const host::FitResult& f, const host::Recording& r, const std::string& unit, const std::string& column,
              const std::string& routine);

}  // namespace tavix::tool
