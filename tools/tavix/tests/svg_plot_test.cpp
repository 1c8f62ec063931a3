// The plot writers on their own: a line collected point by point, thinned as
// it comes, draws exactly what the whole series draws; its texts are
// escaped; any finite values draw a picture whose every coordinate is a
// number near the page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "page/study_plots.h"
#include "plots/svg_plot.h"
#include "xml_check.h"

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

// Texts stay text: a control byte (an ESC from a file name) or a byte that
// is no part of UTF-8 (a Latin-1 degree sign) is shown as \xNN, a C1 or
// bidirectional control as \uXXXX, the markup characters as entities.
TEST(RenderSvg, ShowsTheTextsAsText) {
    const std::pair<std::string, std::string> cases[] = {
        {"rec\x1b[2J<1>.tsv", "rec\\x1B[2J&lt;1&gt;.tsv"},
        {"x\xB0 (deg)", "x\\xB0 (deg)"},
        {"x\xC2\xB0 \xCE\xB1 \xF0\x9F\x98\x80", "x\xC2\xB0 \xCE\xB1 \xF0\x9F\x98\x80"},  // UTF-8 as it is
        {"a\xC2\x9B"
         "2Jb",
         "a\\u009B2Jb"},
        {"left\xE2\x80\xAE"
         "vst.exe",
         "left\\u202Evst.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        {"\xED\xA0\x80 \xC0\xAF \xF4\x90\x80\x80 \xE2\x82",
         "\\xED\\xA0\\x80 \\xC0\\xAF \\xF4\\x90\\x80\\x80 \\xE2\\x82"},
        {"\xEF\xBF\xBE\"", "\\uFFFE&quot;"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(xml_escape(text), shown);
        Plot plot;
        plot.title = text;
        plot.series = {series_of("a", {{0, 1}, {0, 1}})};
        std::vector<XmlElement> elements;
        EXPECT_EQ(check_xml(render_svg(plot), elements), "") << shown;
    }
}

// What a drawing must be whatever its values: well-formed, and every number
// of its coordinates, sizes and paths finite and within a few thousand
// units of the page (no NaN, no overflow of a rounded coordinate).
void expect_drawable(const std::string& svg, const std::string& what) {
    std::vector<XmlElement> elements;
    ASSERT_EQ(check_xml(svg, elements), "") << what;
    static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?|nan|inf)", std::regex::icase);
    for (const XmlElement& e : elements)
        for (const auto& [name, value] : e.attributes) {
            if (name != "x" && name != "y" && name != "x1" && name != "y1" && name != "x2" && name != "y2" &&
                name != "cx" && name != "cy" && name != "width" && name != "height" && name != "d")
                continue;
            for (auto m = std::sregex_iterator(value.begin(), value.end(), number); m != std::sregex_iterator(); ++m) {
                const double v = std::strtod(m->str().c_str(), nullptr);
                EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 1e6)
                    << what << ": <" << e.name << " " << name << "=\"" << value.substr(0, 80) << "\">";
            }
        }
}

struct FarCase {
    const char* name;
    std::vector<double> y;
    friend void PrintTo(const FarCase& c, std::ostream* os) { *os << c.name; }
};

const double kMax = std::numeric_limits<double>::max();

const FarCase kFar[] = {
    {"OneValueOf1e17", {1e17, 1e17, 1e17}},
    {"ValuesAFewUlpsApartAt1e17", {1e17, 1e17 + 16, 1e17 + 32}},
    {"BothEndsOfTheDoubleRange", {-kMax, kMax, 0}},
    {"MinusTheDoubleRangeAndSmallValues", {-1e308, 1, 2}},
    {"AllZero", {0, 0, 0}},
    {"TheLeastSubnormals", {5e-324, 1e-323, 0}},
    {"InfinitiesBesideFiniteValues", {1, INFINITY, -INFINITY, 2}},
};

class FarValues : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarValues, DrawAValidPicture) {
    const FarCase& c = GetParam();
    std::vector<double> x;
    for (std::size_t i = 0; i < c.y.size(); ++i) x.push_back(static_cast<double>(i));
    Plot plot;
    plot.series = {series_of("a", {x, c.y})};
    plot.markers = {{1, c.y[1], "peak"}};
    expect_drawable(render_svg(plot), "plot");
    Plot overTime = plot;  // the values on the x axis too
    overTime.series = {series_of("a", {c.y, x})};
    overTime.markers.clear();
    expect_drawable(render_svg(overTime), "plot along x");

    std::vector<StripPoint> points;
    Extent range;
    for (const double v : c.y) points.push_back({v, OutcomeKind{.accepted = true}, false, "cycle"}), range.add(v);
    expect_drawable(strip_svg("values", points, range, c.y[0]), "strip");

    const std::vector<float> y(c.y.begin(), c.y.end());
    const std::vector<std::uint8_t> mask(y.size(), 1);
    Trace trace{.x = x, .first = 0, .y = &y, .mask = &mask, .title = "", .xLabel = "t", .yLabel = "y"};
    const CycleCurve curve{
        .start = 0, .end = 2, .amplitude = c.y[1], .phase = 0, .offset = c.y[0], .kind = OutcomeKind{.accepted = true}};
    expect_drawable(thumbnail_svg(trace, {curve}), "thumbnail");
}

INSTANTIATE_TEST_SUITE_P(Plots, FarValues, ::testing::ValuesIn(kFar),
                         [](const auto& row) { return std::string(row.param.name); });

// Infinite values are left out of the drawing and said under it.
TEST(RenderSvg, SaysHowManyInfiniteValuesItLeavesOut) {
    Plot plot;
    plot.series = {series_of("a", {{0, 1, 2, 3}, {1, INFINITY, NAN, -INFINITY}})};
    EXPECT_NE(render_svg(plot).find(">2 values are infinite and not drawn</text>"), std::string::npos);
    LineCollector collected(series_of("a", {}), Extent{0, 3});
    for (const double y : {1.0, double{INFINITY}, 2.0}) collected.add(0, y);
    plot.series = {collected.finish()};
    EXPECT_NE(render_svg(plot).find(">1 value is infinite and not drawn</text>"), std::string::npos);
}

}  // namespace
}  // namespace tavix::tool
