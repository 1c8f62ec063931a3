/*
 * Draws a study page's pictures as SVG text: a recording's trace under its cycles' fitted sines,
 * and a strip with one mark per cycle. Table rows become CycleCurve values first, and these go to
 * the thumbnail together with the Trace. Both drawings gather data extents, build a Box from them
 * and take positions and axis labels from that Box, so the labels name the range as drawn. Later
 * SVG elements paint over earlier ones, so the order of appending is also the stacking order.
 */
#include "page/study_plots.h"

#include <cmath>
#include <cstdio>

#include "host/validity.h"
#include "page/page_text.h"

namespace tavix::tool {

using host::is_valid;

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// Data extents, made drawable, onto a box of the page.
struct Box {
    double left, top, width, height;
    Extent xs, ys;
    Box(double l, double t, double w, double h, Extent x, Extent y)
        : left(l), top(t), width(w), height(h), xs(drawable(x)), ys(drawable(y)) {}
    double px(double v) const { return page_position(v, xs, left, width); }
    // SVG's y grows downwards; the last argument turns the axis over, so that ys.high lands on the
    // upper edge, where its label is written.
    double py(double v) const { return page_position(v, ys, top, height, true); }
};

// Leaves the svg element open: the caller appends the content and the closing tag. Only the title
// is escaped, so cssClass must be plain attribute text.
std::string svg_open(const std::string& cssClass, double width, double height, const std::string& title) {
    return "<svg class=\"" + cssClass + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + coordinate(width) +
           "\" height=\"" + coordinate(height) + "\" viewBox=\"0 0 " + coordinate(width) + " " + coordinate(height) +
           "\" role=\"img\">" + "<title>" + xml_escape(title) + "</title>";
}

// A coordinate in tenths of a pixel as path data writes it: "12.3", ".3",
// "-4", with no leading zero.
std::string tenths(long v) {
    // Splits the magnitude, so that the sign is written once and survives a whole part of zero:
    // -123 gives "-12.3", -5 gives "-.5", 120 gives "12".
    const long whole = std::labs(v) / 10, tenth = std::labs(v) % 10;
    std::string text = v < 0 ? "-" : "";
    if (whole) text += std::to_string(whole);
    if (tenth) text += {'.', static_cast<char>('0' + tenth)};
    return whole || tenth ? text : "0";
}

// Path data in tenths of a pixel, each segment relative to the last point
// (about a third shorter than absolute coordinates, and with no drift: the
// steps are taken between rounded points).
class PathData {
public:
    void move(double x, double y) { step("M", x, y, 0, 0); }
    void line(double x, double y) { step("l", x, y, x_, y_); }
    const std::string& text() const { return d_; }

private:
    void step(const char* command, double x, double y, long fromX, long fromY) {
        const long px = std::lround(x * 10), py = std::lround(y * 10);
        const std::string dy = tenths(py - fromY);
        // A minus sign already separates two numbers in path data, so the comma is written only
        // without one. From (44, 16) to (46, 15.5) the steps are 20 and -5 tenths, which gives
        // "l2-.5".
        d_ += command + tenths(px - fromX) + (dy[0] == '-' ? "" : ",") + dy;
        x_ = px, y_ = py;
    }
    std::string d_;
    long x_ = 0, y_ = 0;
};

// The path of thinned points, broken where the thinner breaks the line.
void add_path(PathData& d, const std::vector<ColumnThinner::Pick>& picks, const Box& b) {
    bool pen = false;
    for (const ColumnThinner::Pick& p : picks) {
        if (p.at == ColumnThinner::kBreak) {
            // The next pick then starts a new subpath with a move, so nothing is drawn across the
            // gap.
            pen = false;
            continue;
        }
        pen ? d.line(b.px(p.x), b.py(p.y)) : d.move(b.px(p.x), b.py(p.y));
        pen = true;
    }
}

// A whole turn spans start to end, so the two must differ; drawn() sees to that for the callers
// here. With start 100, end 200 and phase 0, sample 125 is a quarter turn on and gives offset +
// amplitude. Multiplying by kTwoPi before dividing keeps the quotient in floating point.
double curve_at(const CycleCurve& c, int i) {
    if (c.kind.rejected) return c.offset;
    return c.offset + c.amplitude * std::sin(c.phase + kTwoPi * (i - c.start) / (c.end - c.start));
}

}  // namespace

std::vector<CycleCurve> cycle_curves(const StudyRows& columns, const std::vector<std::vector<std::string>>& rows) {
    std::vector<CycleCurve> curves;
    for (const std::vector<std::string>& row : rows) {
        CycleCurve c;
        c.start = static_cast<int>(columns.number(row, "start"));
        c.end = static_cast<int>(columns.number(row, "end"));
        c.kind = outcome_kind(columns.text(row, "outcome"));
        c.amplitude = columns.number(row, "amplitude");
        c.phase = columns.number(row, "phase");
        c.offset = columns.number(row, "offset");
        curves.push_back(c);
    }
    return curves;
}

namespace {

// A thumbnail's drawing: the plot area and what the trace says of each sample.
struct Thumbnail {
    static constexpr double kW = 400, kH = 130, kLeft = 44, kTop = 16, kPlotW = 348, kPlotH = 92;
    const Trace& t;
    // The mask covers the whole recording while k counts from the first drawn sample: with first
    // 500, k 3 reads entry 503. Both y and mask must be set and reach as far as last().
    bool valid(std::size_t k) const { return is_valid((*t.mask)[static_cast<std::size_t>(t.first) + k]); }
    bool saccade(std::size_t k) const { return t.saccades && (*t.saccades)[static_cast<std::size_t>(t.first) + k]; }
    float y(std::size_t k) const { return (*t.y)[static_cast<std::size_t>(t.first) + k]; }
    // With no samples this is first - 1, and drawn() then refuses every cycle.
    int last() const { return t.first + static_cast<int>(t.x.size()) - 1; }
    // A cycle reaching outside the trace is left out whole, since lines() looks up the time of
    // each of its samples in t.x. Asking for end > start also keeps curve_at from dividing by
    // zero.
    bool drawn(const CycleCurve& c) const {
        return !c.kind.noValid && c.start >= t.first && c.end <= last() && c.end > c.start;
    }

    // Invalid stretches as shaded bands, those less than a pixel apart
    // merged: of `saccades`, the samples saccades took, else the other
    // invalid ones.
    std::string bands(const Box& b, bool saccades) const {
        const std::size_t n = t.x.size();
        // Half the mean spacing, so that a band covers each invalid sample's share of the axis:
        // five samples from 0 to 8 give 1. A lone sample has no spacing and takes 0.5.
        const double half = n > 1 ? (t.x.back() - t.x.front()) / static_cast<double>(n - 1) / 2 : 0.5;
        std::string svg;
        // NaN stands for no band open yet; from == from is false just for NaN.
        double from = NAN, to = NAN;
        const auto band = [&] {
            if (from == from)
                svg += std::string("<rect class=\"") + (saccades ? "saccade" : "invalid") + "\" x=\"" +
                       coordinate(from) + "\" y=\"" + coordinate(kTop) + "\" width=\"" +
                       coordinate(std::max(to - from, 1.0)) + "\" height=\"" + coordinate(kPlotH) + "\"/>";
        };
        for (std::size_t k = 0; k < n; ++k) {
            // The flag splits the invalid samples between the two calls; a valid sample is skipped
            // even when a saccade is marked on it.
            if (valid(k) || saccade(k) != saccades) continue;
            const double l = std::max(b.px(t.x[k] - half), kLeft), r = std::min(b.px(t.x[k] + half), kLeft + kPlotW);
            // Times are taken to ascend, so only the latest band can grow. With that band ending
            // at 100, a sample starting at 100.8 joins it and one at 101.5 opens another.
            if (from == from && l <= to + 1.0) {
                to = std::max(to, r);
            } else {
                band();
                from = l, to = r;
            }
        }
        band();
        return svg;
    }

    // The valid samples as one thinned line, and every cycle's fitted sine
    // (a rejected one's flat line apart).
    std::string lines(const Box& b, const std::vector<CycleCurve>& cycles) const {
        // Each column of two pixels draws its samples' first, lowest, highest
        // and last value: the trace as drawn, at half the bytes of one a pixel.
        ColumnThinner position(b.xs, kPlotW / 2);
        for (std::size_t k = 0; k < t.x.size(); ++k) position.add(t.x[k], valid(k) ? y(k) : NAN);
        PathData samples, fitted, flat;
        add_path(samples, position.finish(), b);
        for (const CycleCurve& c : cycles) {
            if (!drawn(c)) continue;
            // Each cycle gets its own thinner, and add_path starts with the pen up, so
            // neighbouring cycles that share a path are not joined.
            ColumnThinner curve(b.xs, kPlotW / 2);
            for (int i = c.start; i <= c.end; ++i)
                curve.add(t.x[static_cast<std::size_t>(i - t.first)], curve_at(c, i));
            add_path(c.kind.rejected ? flat : fitted, curve.finish(), b);
        }
        std::string svg = "<path class=\"position\" d=\"" + samples.text() + "\"/>";
        svg += "<path class=\"fit\" d=\"" + fitted.text() + "\"/>";
        if (!flat.text().empty()) svg += "<path class=\"fit rejected\" d=\"" + flat.text() + "\"/>";
        return svg;
    }
};

}  // namespace

std::string thumbnail_svg(const Trace& t, const std::vector<CycleCurve>& cycles) {
    using T = Thumbnail;
    const Thumbnail th{t};
    Extent xs, ys;
    for (std::size_t k = 0; k < t.x.size(); ++k) {
        xs.add(t.x[k]);
        // Invalid positions don't stretch the y axis, while every sample counts for the x axis, so
        // gaps keep their width.
        if (th.valid(k)) ys.add(th.y(k));
    }
    // The curves must lie within the box as well. For the extent a cycle is read in steps of a
    // sixteenth, rounded down: 100 samples give a step of 6, and a cycle shorter than 32 is read
    // sample by sample.
    for (const CycleCurve& c : cycles)
        if (th.drawn(c))
            for (int i = c.start; i <= c.end; i += std::max(1, (c.end - c.start) / 16)) ys.add(curve_at(c, i));
    const Box b(T::kLeft, T::kTop, T::kPlotW, T::kPlotH, xs, ys);

    std::string svg = svg_open("thumbnail", T::kW, T::kH,
                               (t.title.empty() ? "" : t.title + ": ") + "position and fitted sines" +
                                   (t.saccades ? ", the samples saccades took shaded" : ""));
    if (!t.title.empty()) svg += svg_text(T::kLeft, 11, "start", t.title);
    svg += "<rect class=\"frame\" x=\"" + coordinate(T::kLeft) + "\" y=\"" + coordinate(T::kTop) + "\" width=\"" +
           coordinate(T::kPlotW) + "\" height=\"" + coordinate(T::kPlotH) + "\"/>";
    svg += th.bands(b, false) + th.bands(b, true) + th.lines(b, cycles);
    const double middle = T::kTop + T::kPlotH / 2;
    svg += svg_text(T::kLeft - 4, T::kTop + 8, "end", axis_label(b.ys.high)) +
           svg_text(T::kLeft - 4, T::kTop + T::kPlotH, "end", axis_label(b.ys.low)) +
           svg_text(T::kLeft, T::kH - 8, "start", axis_label(b.xs.low)) +
           svg_text(T::kLeft + T::kPlotW, T::kH - 8, "end", axis_label(b.xs.high)) +
           svg_text(T::kLeft + T::kPlotW / 2, T::kH - 8, "middle", t.xLabel) + "<text x=\"10\" y=\"" +
           coordinate(middle) + "\" text-anchor=\"middle\" transform=\"rotate(-90 10 " + coordinate(middle) + ")\">" +
           xml_escape(t.yLabel) + "</text>";
    return svg + "</svg>";
}

std::string strip_svg(const std::string& title, const std::vector<StripPoint>& points, Extent range, double median) {
    constexpr double kW = 220, kH = 120, kLeft = 44, kTop = 18, kPlotW = 168, kPlotH = 80;
    Extent cycles;
    // Half a cycle of room on either side: four points span 0.5 to 4.5, which keeps the first and
    // last marks off the frame's edges.
    cycles.add(0.5);
    cycles.add(static_cast<double>(points.size()) + 0.5);
    const Box b(kLeft, kTop, kPlotW, kPlotH, cycles, range);
    std::string svg = svg_open("strip", kW, kH, title) + svg_text(kLeft, 12, "start", title);
    svg += "<rect class=\"frame\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(kTop) + "\" width=\"" +
           coordinate(kPlotW) + "\" height=\"" + coordinate(kPlotH) + "\"/>";
    if (std::isfinite(median))
        svg += "<line class=\"median\" x1=\"" + coordinate(kLeft) + "\" y1=\"" + coordinate(b.py(median)) + "\" x2=\"" +
               coordinate(kLeft + kPlotW) + "\" y2=\"" + coordinate(b.py(median)) + "\"><title>median " +
               axis_label(median) + "</title></line>";
    // Each cycle a dot (no line joins them: a strip of many cycles is much of
    // the page, and its dots show the spread as well).
    std::string marks;
    for (std::size_t c = 0; c < points.size(); ++c) {
        const StripPoint& p = points[c];
        const double x = b.px(static_cast<double>(c + 1));
        const std::string hover = "<title>" + xml_escape(p.name) + ": ";
        if (p.kind.rejected || p.kind.noValid) {
            const double y = kTop + kPlotH - 4;
            marks += p.kind.rejected
                         ? "<path class=\"rejected\" d=\"M" + coordinate(x - 3) + "," + coordinate(y - 3) +
                               "l6,6m0,-6l-6,6\">" + hover + "rejected</title></path>"
                         : "<rect class=\"no-valid\" x=\"" + coordinate(x - 1) + "\" y=\"" + coordinate(y - 4) +
                               "\" width=\"2\" height=\"8\">" + hover + "no valid samples</title></rect>";
        }
        // No dot without a finite value, nor for a rejected cycle that has one; a far cycle then
        // gets its ring near the upper edge, at a fixed height.
        if (!std::isfinite(p.value) || p.kind.rejected) {
            if (p.far)
                marks += "<circle class=\"far left-out\" cx=\"" + coordinate(x) + "\" cy=\"" + coordinate(kTop + 6) +
                         "\">" + hover + "far from the least-squares sine, left out</title></circle>";
            continue;
        }
        // The range comes from the caller and may not hold this value: the dot is then pinned to
        // the nearer edge, while the hover text keeps the true number.
        const double y = b.py(std::min(std::max(p.value, b.ys.low), b.ys.high));
        // A value's dot: its colour and radius from the page's style.
        marks += std::string(p.far ? "<circle class=\"far\"" : "<circle") + " cx=\"" + coordinate(x) + "\" cy=\"" +
                 coordinate(y) + "\">" + hover + axis_label(p.value) +
                 (p.far ? " (far from the least-squares sine)" : "") + "</title></circle>";
    }
    svg += marks;
    svg += svg_text(kLeft - 4, kTop + 8, "end", axis_label(b.ys.high)) +
           svg_text(kLeft - 4, kTop + kPlotH, "end", axis_label(b.ys.low));
    // A label under every k-th cycle, about eight in all.
    const std::size_t every = std::max<std::size_t>(1, (points.size() + 7) / 8);
    for (std::size_t c = 0; c < points.size(); c += every)
        svg += svg_text(b.px(static_cast<double>(c + 1)), kTop + kPlotH + 11, "middle", std::to_string(c + 1));
    svg += svg_text(kLeft + kPlotW / 2, kH - 4, "middle", "cycle");
    return svg + "</svg>";
}

}  // namespace tavix::tool
