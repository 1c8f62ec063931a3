/*
 * Draws a chart as one SVG string, appended front to back. render_svg first gathers the finite
 * values of series and markers into two ranges and settles them, since the steps and the two
 * mapping lambdas divide by their spans. It then writes grid, bands, series, markers, frame and
 * legend in that order, and as SVG paints in document order, later parts lie over earlier ones.
 * invalid_bands runs beforehand, in the caller, to fill the plot's shaded stretches.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavix::tool {

namespace {

constexpr double kWidth = 960, kHeight = 560;
// The margins leave a plot area 848 wide (960 - 84 - 28) and 408 high (560 - 88 - 64). The top one
// holds the title at y = 28 and the legend from y = 54.
constexpr double kLeft = 84, kRight = 28, kTop = 88, kBottom = 64;

// Works character by character, so the & of an entity just written is not escaped again.
std::string escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Labels one tick with as many decimals as its step needs: a step of 0.5 has a log10 of about
// -0.3, which floors to -1 and gives one decimal, while a step of 20 gives none.
std::string tick_label(double v, double step) {
    // Ticks are reached by repeated addition, so the one at zero may come out as a tiny negative
    // number, which would print as "-0.0".
    if (std::fabs(v) < step * 1e-6) v = 0.0;
    // The 1e-9 keeps a power of ten whose logarithm rounds to just below a whole number from
    // gaining a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Picks a step of 1, 2, 5 or 10 times a power of ten, aiming at six steps over the span. A span of
// 100 gives raw 16.7, magnitude 10 and residual 1.67, so the step is 20. The span must be above
// zero, for the logarithm.
double nice_step(double span) {
    const double raw = span / 6.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    return magnitude * (residual < 1.5 ? 1.0 : residual < 3.5 ? 2.0 : residual < 7.5 ? 5.0 : 10.0);
}

// Starts with its ends crossed, so the first finite value sets both of them.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Call once, after the last add. Without values the range becomes 0..1; a single value of 5
    // becomes 4..6, which a pad of 0.06 widens to 3.88..6.12.
    void settle(double pad) {
        if (!(low <= high)) low = 0, high = 1;
        if (high - low < 1e-12) low -= 1, high += 1;
        const double margin = (high - low) * pad;
        low -= margin;
        high += margin;
    }
};

// Legend entries are laid out in a row under the title; text widths are
// estimated from the character count.
double text_width(const std::string& text) { return 6.6 * static_cast<double>(text.size()); }

}  // namespace

// Expects x in ascending order, and reads only as many samples as the shorter vector holds.
std::vector<Band> invalid_bands(const std::vector<double>& x, const std::vector<bool>& valid) {
    std::vector<Band> bands;
    const std::size_t n = std::min(x.size(), valid.size());
    // Half the mean interval between first and last sample. For x = 0, 2, 4, 6 it is 1, so with
    // the samples at 2 and 4 invalid the band runs from 1 to 5. A lone sample has no interval and
    // takes 0.5.
    const double half = n > 1 ? (x[n - 1] - x[0]) / static_cast<double>(n - 1) / 2.0 : 0.5;
    for (std::size_t i = 0; i < n;) {
        if (valid[i]) {
            ++i;
            continue;
        }
        // j moves to the last invalid sample of the run, so neighbouring invalid samples share one
        // band.
        std::size_t j = i;
        while (j + 1 < n && !valid[j + 1]) ++j;
        bands.push_back({x[i] - half, x[j] + half});
        i = j + 1;
    }
    return bands;
}

// Page positions are in the units of the viewBox, 960 by 560, with y growing downwards.
std::string render_svg(const Plot& plot) {
    Range xs, ys;
    for (const Series& s : plot.series) {
        // x and y count separately: a sample with a NaN in y still widens the x axis. The invalid
        // bands do not widen it.
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            xs.add(s.x[i]);
            ys.add(s.y[i]);
        }
    }
    for (const Marker& m : plot.markers) xs.add(m.x), ys.add(m.y);
    // The x axis ends exactly at the data, while y gets 6% of its span on both sides to keep peaks
    // off the frame.
    xs.settle(0.0);
    ys.settle(0.06);
    const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
    const auto px = [&](double v) { return kLeft + (v - xs.low) / (xs.high - xs.low) * plotWidth; };
    // Measured from the high end, because page y grows downwards: ys.high lands at 88 and ys.low
    // at 496.
    const auto py = [&](double v) { return kTop + (ys.high - v) / (ys.high - ys.low) * plotHeight; };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    svg += "<title>" + escape(plot.title) + "</title>\n";
    svg += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" fill=\"white\"/>\n";
    svg += "<defs><clipPath id=\"plot-area\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
           num(plotWidth) + "\" height=\"" + num(plotHeight) + "\"/></clipPath></defs>\n";
    svg += "<text class=\"plot-title\" x=\"" + num(kLeft) + "\" y=\"28\" font-size=\"16\" font-weight=\"bold\">" +
           escape(plot.title) + "</text>\n";

    // Grid, ticks and tick labels.
    svg += "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    // Collected during the grid loops but written after them, as the labels belong to a group of
    // their own with another colour.
    std::string labels;
    const double xStep = nice_step(xs.high - xs.low), yStep = nice_step(ys.high - ys.low);
    // Starts at the first multiple of the step inside the axis: 20 for an axis of 3 to 100 with a
    // step of 20. The slack of 1e-9 steps keeps a last tick that rounding has pushed just past the
    // end.
    for (double v = std::ceil(xs.low / xStep) * xStep; v <= xs.high + xStep * 1e-9; v += xStep) {
        svg += "<line x1=\"" + num(px(v)) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(px(v)) + "\" y2=\"" +
               num(kTop + plotHeight) + "\"/>\n";
        labels += "<text x=\"" + num(px(v)) + "\" y=\"" + num(kTop + plotHeight + 18) + "\" text-anchor=\"middle\">" +
                  tick_label(v, xStep) + "</text>\n";
    }
    for (double v = std::ceil(ys.low / yStep) * yStep; v <= ys.high + yStep * 1e-9; v += yStep) {
        svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(py(v)) + "\" x2=\"" + num(kLeft + plotWidth) +
               "\" y2=\"" + num(py(v)) + "\"/>\n";
        labels += "<text x=\"" + num(kLeft - 8) + "\" y=\"" + num(py(v) + 4) + "\" text-anchor=\"end\">" +
                  tick_label(v, yStep) + "</text>\n";
    }
    svg += "</g>\n<g class=\"tick-labels\" fill=\"#333333\">\n" + labels + "</g>\n";

    // Everything up to the closing tag after the markers is cut at the plot area, marker labels
    // included.
    svg += "<g clip-path=\"url(#plot-area)\">\n";
    for (const Band& b : plot.invalid) {
        // Bands reach half an interval past their samples, so one at the first or last sample
        // would begin or end outside the axis. A very narrow band is still drawn one unit wide, to
        // stay visible.
        const double from = std::max(px(b.from), kLeft), to = std::min(px(b.to), kLeft + plotWidth);
        svg += "<rect class=\"invalid\" x=\"" + num(from) + "\" y=\"" + num(kTop) + "\" width=\"" +
               num(std::max(to - from, 1.0)) + "\" height=\"" + num(plotHeight) + "\" fill=\"#f4b6b6\" fill-opacity=\"0.55\"/>\n";
    }
    // Tests the padded range: data from 0 to 10 has a low end of -0.6, so the line is drawn for it
    // too.
    if (plot.zeroLine && ys.low < 0 && ys.high > 0)
        svg += "<line class=\"zero\" x1=\"" + num(kLeft) + "\" y1=\"" + num(py(0)) + "\" x2=\"" + num(kLeft + plotWidth) +
               "\" y2=\"" + num(py(0)) + "\" stroke=\"#888888\" stroke-width=\"1\"/>\n";
    for (const Series& s : plot.series) {
        if (s.kind == Series::Kind::Points) {
            svg += "<g class=\"" + s.cssClass + "\" fill=\"" + s.colour + "\">\n";
            for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
                if (!std::isfinite(s.y[i])) continue;
                svg += "<circle cx=\"" + num(px(s.x[i])) + "\" cy=\"" + num(py(s.y[i])) + "\" r=\"" + num(s.width) + "\"/>\n";
            }
            svg += "</g>\n";
            continue;
        }
        std::string d;
        // True while the previous sample was drawn. After a gap the next finite sample starts a
        // new subpath with M, so no stroke crosses the gap.
        bool pen = false;
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            if (!std::isfinite(s.y[i])) {
                pen = false;
                continue;
            }
            d += (pen ? "L" : (d.empty() ? "M" : " M")) + num(px(s.x[i])) + "," + num(py(s.y[i]));
            pen = true;
        }
        svg += "<path class=\"" + s.cssClass + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + s.colour +
               "\" stroke-width=\"" + num(s.width) + "\" stroke-linejoin=\"round\"/>\n";
    }
    for (const Marker& m : plot.markers) {
        const double mx = px(m.x), my = py(m.y);
        // Markers in the right 30% of the plot get their label on the left, where the clipping is
        // less likely to cut it.
        const bool right = mx < kLeft + plotWidth * 0.7;
        svg += "<g class=\"marker\"><circle class=\"peak\" cx=\"" + num(mx) + "\" cy=\"" + num(my) +
               "\" r=\"5\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\"/>";
        svg += "<text x=\"" + num(mx + (right ? 10 : -10)) + "\" y=\"" + num(my - 8) + "\" text-anchor=\"" +
               (right ? "start" : "end") + "\" fill=\"#d62728\">" + escape(m.label) + "</text></g>\n";
    }
    svg += "</g>\n";

    // Frame and axis titles.
    svg += "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(plotWidth) +
           "\" height=\"" + num(plotHeight) + "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    svg += "<text class=\"axis-title x-axis\" x=\"" + num(kLeft + plotWidth / 2) + "\" y=\"" + num(kHeight - 18) +
           "\" text-anchor=\"middle\">" + escape(plot.xLabel) + "</text>\n";
    svg += "<text class=\"axis-title y-axis\" transform=\"translate(22," + num(kTop + plotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + escape(plot.yLabel) + "</text>\n";

    // Legend: one row under the title, wrapping when it runs out of width.
    svg += "<g class=\"legend\">\n";
    double lx = kLeft, ly = 54;
    const auto entry = [&](const std::string& swatch, const std::string& label) {
        // Room for the swatch and its gap, the estimated text, and 18 units before the next entry:
        // 74.4 for a label of four characters.
        const double w = 30 + text_width(label) + 18;
        if (lx + w > kWidth - kRight && lx > kLeft) lx = kLeft, ly += 18;
        svg += "<g class=\"legend-entry\">" + swatch + "<text x=\"" + num(lx + 26) + "\" y=\"" + num(ly + 4) + "\">" +
               escape(label) + "</text></g>\n";
        lx += w;
    };
    for (const Series& s : plot.series) {
        if (s.label.empty()) continue;
        // Line swatches are at least 2 units thick, so that the colour of a thin line can still be
        // told.
        const std::string swatch =
            s.kind == Series::Kind::Points
                ? "<circle cx=\"" + num(lx + 10) + "\" cy=\"" + num(ly) + "\" r=\"3\" fill=\"" + s.colour + "\"/>"
                : "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(lx + 20) + "\" y2=\"" + num(ly) +
                      "\" stroke=\"" + s.colour + "\" stroke-width=\"" + num(std::max(s.width, 2.0)) + "\"/>";
        entry(swatch, s.label);
    }
    // All bands share one legend entry.
    if (!plot.invalid.empty())
        entry("<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 6) + "\" width=\"20\" height=\"12\" fill=\"#f4b6b6\"/>",
              plot.invalidLabel);
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace tavix::tool
