// A small SVG writer for the plots of tavix: one chart with axes, ticks,
// axis titles with units, a legend, line and point series, shaded bands
// where samples are invalid, and labelled markers.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavix::tool {

// The span of the finite values seen.
struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
};

// Any extent made one that maps onto a page: none becomes 0..1; ends
// beyond a fraction of the double range are held there (so that the span
// and its padding stay finite); a span below 1e-12 widens by 1 on each
// side, and one that double cannot resolve (below 1e-12 of its ends'
// size, as of a single value of 1e17) widens to that about its middle.
Extent drawable(Extent e);

// Where `v` lies on a page along `e` (from drawable), onto `length` page
// units from `from` (`reversed`: from e.high down to e.low, as a y axis
// runs): finite for any finite v, and held within a hundred lengths of the
// axis for one far outside it.
double page_position(double v, const Extent& e, double from, double length, bool reversed = false);

struct Series {
    enum class Kind { Line, Points };
    Kind kind = Kind::Line;
    std::string label;     // legend text
    std::string cssClass;  // class of the element, for tests and styling
    std::string colour;
    double width = 1.5;        // stroke width, or point radius
    std::vector<double> x, y;  // a NaN in y breaks a line
    // Set by LineCollector: the points were thinned as they came, and these
    // are the extents of all of them, which the axes span.
    bool collected = false;
    Extent xExtent, yExtent;
    std::size_t infinite = 0;  // points collected with an infinite value, left out
};

struct Band {  // a stretch of the x axis whose samples are invalid
    double from, to;
};

struct Marker {
    double x, y;
    std::string label;
};

struct Plot {
    std::string title;
    std::string xLabel, yLabel;  // with their units, "time (ms)"
    std::vector<Series> series;
    std::vector<Band> invalid;
    std::string invalidLabel = "invalid samples";
    std::vector<Marker> markers;
    bool zeroLine = false;  // a line at y = 0
};

std::string render_svg(const Plot& plot);

// Text for XML and HTML, with & < > and " as entities.
std::string xml_escape(const std::string& text);

// The invalid stretches of a series: runs of samples whose flag is false,
// each widened by half a sample interval on both sides.
std::vector<Band> invalid_bands(const std::vector<double>& x, const std::vector<bool>& valid);

// The points of a line worth drawing, taken one at a time: within each
// pixel column the first, the lowest, the highest and the last, in their
// order, so that a line of millions of samples keeps every spike at a few
// points per column.  A point that is not finite breaks the line.
class ColumnThinner {
public:
    static constexpr std::size_t kBreak = static_cast<std::size_t>(-1);
    struct Pick {
        std::size_t at;  // kBreak: the line breaks here
        double x, y;
    };
    // `axis`: the x axis as drawn, from its left edge to its right, over
    // `columns` pixel columns (0: the width of render_svg's plots).
    explicit ColumnThinner(Extent axis, double columns = 0);
    void add(double x, double y);
    std::vector<Pick> finish();

private:
    void flush();

    Extent axis_;
    double columns_;
    std::vector<Pick> kept_;
    std::size_t count_ = 0;
    bool open_ = false;
    double column_ = 0;
    Pick picks_[4] = {};  // first, lowest, highest, last
};

// A line series built point by point that keeps only the points render_svg
// draws of it, for a plot whose x axis spans `xs` (the extent of every x of
// the plot), so that a line of millions of samples is never held whole.
// The plot drawn is the one the whole series would give.
class LineCollector {
public:
    LineCollector(Series s, Extent xs);
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;
    void add(double x, double y);
    Series finish();

private:
    Series s_;
    ColumnThinner thinner_;
};

}  // namespace tavix::tool
