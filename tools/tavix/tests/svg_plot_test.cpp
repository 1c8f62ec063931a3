// The plot writer on its own: a line collected point by point, thinned as it
// comes, draws exactly what the whole series draws; its texts are escaped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plots/svg_plot.h"

namespace tavix::tool {
namespace {

struct LineData {
    std::vector<double> x, y;
};

// Many points per pixel column, ties, a spike, and runs of NaN at the start,
// in the middle (within one column and across several) and at the end.
LineData busy_line(int n, double x0, double dx) {
    LineData d;
    for (int i = 0; i < n; ++i) {
        d.x.push_back(x0 + dx * i);
        double y = std::round(8 * std::sin(i * 0.003)) + (i % 5 == 0 ? 0.5 : 0.0);
        if (i == n / 3) y = 400;
        if (i < 7 || (i > 1000 && i < 1003) || (i > 5000 && i < 9000) || i > n - 40) y = NAN;
        d.y.push_back(y);
    }
    return d;
}

Series series_of(const std::string& name, const LineData& d) {
    Series s;
    s.label = name;
    s.cssClass = name;
    s.colour = "#123456";
    s.x = d.x;
    s.y = d.y;
    return s;
}

TEST(LineCollector, DrawsWhatTheWholeSeriesDraws) {
    // Two lines over different stretches of x, as a plot's series may be.
    const LineData a = busy_line(60000, 0, 0.5), b = busy_line(20000, -3000, 1.25);
    Plot whole;
    whole.title = "collected";
    whole.series = {series_of("a", a), series_of("b", b)};
    whole.invalid = {{100, 200}};

    Extent xs;
    for (const LineData* d : {&a, &b})
        for (const double x : d->x) xs.add(x);
    Plot collected = whole;
    collected.series.clear();
    for (const auto& [name, d] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
        LineCollector c(series_of(name, {}), xs);
        for (std::size_t i = 0; i < d->x.size(); ++i) c.add(d->x[i], d->y[i]);
        collected.series.push_back(c.finish());
        EXPECT_LT(collected.series.back().x.size(), d->x.size() / 10) << name << ": not thinned";
    }
    EXPECT_EQ(render_svg(collected), render_svg(whole));
}

// A control byte (an ESC from a file name) is no XML character: it is shown
// as \xNN, and the markup characters as entities.
TEST(RenderSvg, ShowsControlBytesOfTheTextsEscaped) {
    Plot plot;
    plot.title = "rec\x1b[2J<1>.tsv";
    plot.series = {series_of("a", {{0, 1}, {0, 1}})};
    const std::string svg = render_svg(plot);
    EXPECT_EQ(svg.find('\x1b'), std::string::npos);
    EXPECT_NE(svg.find("<title>rec\\x1B[2J&lt;1&gt;.tsv</title>"), std::string::npos);
}

}  // namespace
}  // namespace tavix::tool
