/*
 * Builds an SVG page as one string from a Plot. A Frame is worked out first from the extents of
 * all series and markers, and every later step places its data through it. Series are reduced to a
 * few points per page column by ColumnThinner, so the output size follows the page width and not
 * the data. LineCollector does the same reduction while the data arrive, keeping the extents and
 * the count of infinite values that the reduced points no longer show; render_svg then joins the
 * pieces in painting order.
 */
#include "plots/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "host/text/shown.h"

namespace tavix::tool {

namespace {

constexpr double kWidth = 960, kHeight = 560;
// These margins leave a plot area 848 wide and 408 high.
constexpr double kLeft = 84, kRight = 28, kTop = 88, kBottom = 64;

// Text as XML character data or an attribute's value: & < > and " as
// entities, and every character as the tools show text (host/text/shown.h).
std::string escape(const std::string& text) {
    std::string out;
    for (std::string_view rest = text; !rest.empty();) {
        switch (rest.front()) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // show_character appends the shown form and returns how much of the input it used,
            // while the entities above each use one byte.
            default: rest.remove_prefix(host::show_character(rest, out)); continue;
        }
        rest.remove_prefix(1);
    }
    return out;
}

// Two decimals are enough for page units. The clamp in page_position keeps a placed x within 84 +
// 100 * 848 = 84884, well inside the buffer.
std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A tick's value with the decimals its step needs; in the %g form, with
// the significant digits the step needs, where that would be too long (a
// value of 1e17, a step of 1e-30).
std::string tick_label(double v, double step) {
    // Repeated adding leaves a tiny remainder where a tick should be zero, and rounding up a small
    // negative start gives -0.0; both are labelled as plain 0.
    if (std::fabs(v) < step * 1e-6) v = 0.0;
    // A step of 0.2 has log10 of about -0.7, floor -1, so one decimal; a step of 50 gives none.
    // The 1e-9 keeps a power of ten such as 0.001 from slipping to the next lower integer by
    // rounding.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double size = std::max(std::fabs(v), step);
    char text[64];
    if (size < 1e15 && decimals <= 24) {
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    } else {
        // Enough digits to tell neighbouring ticks apart: for 1.2e17 with a step of 2e16 the ratio
        // is 6, so two digits, "1.2e+17".
        const int digits = static_cast<int>(std::ceil(std::log10(size / step))) + 1;
        std::snprintf(text, sizeof text, "%.*g", std::clamp(digits, 1, 17), v);
    }
    return text;
}

// Rounds a sixth of the span to 1, 2, 5 or 10 times a power of ten, which gives roughly four to
// ten steps. A span of 10 has a raw step of 1.67 and gets 2. The span must be above zero because
// of the logarithm; drawable sees to that.
double nice_step(double span) {
    const double raw = span / 6.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    return magnitude * (residual < 1.5 ? 1.0 : residual < 3.5 ? 2.0 : residual < 7.5 ? 5.0 : 10.0);
}

// Room around the data: a drawable span widened by `pad` of itself on
// each side.
Extent settled(Extent e, double pad) {
    // Made drawable before the margin is taken, since a span of zero would get no margin. With a
    // pad of 0.06, 0 to 10 becomes -0.6 to 10.6.
    e = drawable(e);
    const double margin = (e.high - e.low) * pad;
    e.low -= margin;
    e.high += margin;
    return e;
}

constexpr double kPlotWidth = kWidth - kLeft - kRight;

double page_x(double v, const Extent& axis) { return page_position(v, axis, kLeft, kPlotWidth); }

// Legend entries are laid out in a row under the title; text widths are
// estimated from the character count.
double text_width(const std::string& text) { return 6.6 * static_cast<double>(text.size()); }

}  // namespace

// Returns a finite span with high above low, so that callers can divide by it and take its
// logarithm.
Extent drawable(Extent e) {
    constexpr double kMost = std::numeric_limits<double>::max() / 8;  // twice it, padded, stays finite
    // Written as a negation so that a NaN end is caught as well as a reversed span; both become 0
    // to 1.
    if (!(e.low <= e.high)) e.low = 0, e.high = 1;
    e.low = std::clamp(e.low, -kMost, kMost);
    e.high = std::clamp(e.high, -kMost, kMost);
    // A constant value gets a span of 2 around it: 5 becomes 4 to 6.
    if (e.high - e.low < 1e-12) e.low -= 1, e.high += 1;
    // For large values that is still too narrow for distinct ticks in a double, so the span is at
    // least 1e-12 of the size: a constant 1e15 ends up as 1e15 plus and minus 500.
    const double least = 1e-12 * std::max(std::fabs(e.low), std::fabs(e.high));
    if (e.high - e.low < least) {
        const double middle = e.low / 2 + e.high / 2;
        e.low = middle - least / 2;
        e.high = middle + least / 2;
    }
    return e;
}

// Maps linearly: 5 on an axis of 0 to 10, from 84 over 848, lands at 508. Reversed is for the y
// axis, as SVG counts y downwards.
double page_position(double v, const Extent& e, double from, double length, bool reversed) {
    constexpr double kFar = 100;  // axis lengths
    double along = (reversed ? e.high - v : v - e.low) / (e.high - e.low);
    // The negated comparison also sends a NaN to the lower limit, so the result is a finite number
    // that can be printed. Far-off points stay outside the plot area and are clipped.
    if (!(along > -kFar)) along = -kFar;  // an overflow to -inf, too
    if (!(along < kFar)) along = kFar;
    return from + along * length;
}

std::string xml_escape(const std::string& text) { return escape(text); }

// Each run of invalid samples becomes one band reaching half a mean spacing beyond its ends. At x
// = 0, 1, 2, 3, 4 with samples 1 and 2 invalid, the band is 0.5 to 2.5. A lone sample gets 0.5 on
// each side, and the longer of the two vectors is cut to the shorter.
std::vector<Band> invalid_bands(const std::vector<double>& x, const std::vector<bool>& valid) {
    std::vector<Band> bands;
    const std::size_t n = std::min(x.size(), valid.size());
    const double half = n > 1 ? (x[n - 1] - x[0]) / static_cast<double>(n - 1) / 2.0 : 0.5;
    for (std::size_t i = 0; i < n;) {
        if (valid[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < n && !valid[j + 1]) ++j;
        bands.push_back({x[i] - half, x[j] + half});
        i = j + 1;
    }
    return bands;
}

namespace {

// Where the data lie on the page.
struct Frame {
    Extent xs, ys;
    double width = kPlotWidth, height = kHeight - kTop - kBottom;
    double px(double v) const { return page_x(v, xs); }
    double py(double v) const { return page_position(v, ys, kTop, height, true); }
};

void add_extent(Extent& to, const Extent& e) { to.add(e.low), to.add(e.high); }

Frame frame_for(const Plot& plot) {
    Frame f;
    for (const Series& s : plot.series) {
        // A collected series brings the extents of everything it was given, so its reduced points
        // need no scan.
        if (s.collected) {
            add_extent(f.xs, s.xExtent);
            add_extent(f.ys, s.yExtent);
            continue;
        }
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            f.xs.add(s.x[i]);
            f.ys.add(s.y[i]);
        }
    }
    for (const Marker& m : plot.markers) f.xs.add(m.x), f.ys.add(m.y);
    // The x axis gets no margin, so the data reach both sides; y gets 6 percent so that peaks stay
    // clear of the frame.
    f.xs = settled(f.xs, 0.0);
    f.ys = settled(f.ys, 0.06);
    return f;
}

// Applied to collected series too: their columns were laid out on their own extent, while the
// frame may span other series as well. Their NaN entries become breaks again here.
std::vector<ColumnThinner::Pick> thinned(const Series& s, const Frame& f) {
    ColumnThinner thinner(f.xs);
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i) thinner.add(s.x[i], s.y[i]);
    return thinner.finish();
}

std::string svg_start(const Plot& plot, const Frame& f) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    svg += "<title>" + escape(plot.title) + "</title>\n";
    svg += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" fill=\"white\"/>\n";
    // render_svg refers to this clip path by its id, so the two names must stay equal.
    svg += "<defs><clipPath id=\"plot-area\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
           num(f.width) + "\" height=\"" + num(f.height) + "\"/></clipPath></defs>\n";
    svg += "<text class=\"plot-title\" x=\"" + num(kLeft) + "\" y=\"28\" font-size=\"16\" font-weight=\"bold\">" +
           escape(plot.title) + "</text>\n";
    return svg;
}

// A drawable span holds a few nice steps, each far above its values'
// resolution; the count is bounded all the same.
constexpr int kMostTicks = 64;

std::string grid_and_ticks(const Frame& f) {
    std::string svg = "<g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n", labels;
    const double xStep = nice_step(f.xs.high - f.xs.low), yStep = nice_step(f.ys.high - f.ys.low);
    int ticks = 0;
    // Starts at the first multiple of the step not below the axis start: -0.6 to 10.6 with a step
    // of 2 gives 0, 2, up to 10. The small allowance keeps a last tick that accumulated rounding
    // has pushed just past the end.
    for (double v = std::ceil(f.xs.low / xStep) * xStep; v <= f.xs.high + xStep * 1e-9 && ticks < kMostTicks;
         v += xStep, ++ticks) {
        svg += "<line x1=\"" + num(f.px(v)) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(f.px(v)) + "\" y2=\"" +
               num(kTop + f.height) + "\"/>\n";
        labels += "<text x=\"" + num(f.px(v)) + "\" y=\"" + num(kTop + f.height + 18) + "\" text-anchor=\"middle\">" +
                  tick_label(v, xStep) + "</text>\n";
    }
    ticks = 0;
    for (double v = std::ceil(f.ys.low / yStep) * yStep; v <= f.ys.high + yStep * 1e-9 && ticks < kMostTicks;
         v += yStep, ++ticks) {
        svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(f.py(v)) + "\" x2=\"" + num(kLeft + f.width) + "\" y2=\"" +
               num(f.py(v)) + "\"/>\n";
        labels += "<text x=\"" + num(kLeft - 8) + "\" y=\"" + num(f.py(v) + 4) + "\" text-anchor=\"end\">" +
                  tick_label(v, yStep) + "</text>\n";
    }
    return svg + "</g>\n<g class=\"tick-labels\" fill=\"#333333\">\n" + labels + "</g>\n";
}

// Invalid stretches as shaded bands, those less than a pixel apart merged.
std::string bands(const Plot& plot, const Frame& f) {
    std::vector<std::pair<double, double>> spans;
    for (const Band& b : plot.invalid) {
        // Cut to the plot area first; a band wholly outside then has its end before its start and
        // is dropped. Merging compares with the last span alone, so it relies on the bands coming
        // in ascending x.
        const double from = std::max(f.px(b.from), kLeft), to = std::min(f.px(b.to), kLeft + f.width);
        if (!(to >= from)) continue;
        if (!spans.empty() && from <= spans.back().second + 1.0)
            spans.back().second = std::max(spans.back().second, to);
        else
            spans.push_back({from, to});
    }
    std::string svg;
    // A width of at least 1 keeps a single invalid sample visible among very many.
    for (const auto& [from, to] : spans)
        svg += "<rect class=\"invalid\" x=\"" + num(from) + "\" y=\"" + num(kTop) + "\" width=\"" +
               num(std::max(to - from, 1.0)) + "\" height=\"" + num(f.height) +
               "\" fill=\"#f4b6b6\" fill-opacity=\"0.55\"/>\n";
    return svg;
}

std::string series_svg(const Series& s, const Frame& f) {
    const std::vector<ColumnThinner::Pick> kept = thinned(s, f);
    std::string svg;
    if (s.kind == Series::Kind::Points) {
        svg += "<g class=\"" + s.cssClass + "\" fill=\"" + s.colour + "\">\n";
        for (const ColumnThinner::Pick& p : kept)
            if (p.at != ColumnThinner::kBreak)
                svg += "<circle cx=\"" + num(f.px(p.x)) + "\" cy=\"" + num(f.py(p.y)) + "\" r=\"" + num(s.width) +
                       "\"/>\n";
        return svg + "</g>\n";
    }
    std::string d;
    // The pen is up at the start and after a break, so the next point begins a new subpath and no
    // line crosses the gap, as in "M84.00,300.00L85.00,298.00 M90.00,310.00".
    bool pen = false;
    for (const ColumnThinner::Pick& p : kept) {
        if (p.at == ColumnThinner::kBreak) {
            pen = false;
            continue;
        }
        d += (pen ? "L" : (d.empty() ? "M" : " M")) + num(f.px(p.x)) + "," + num(f.py(p.y));
        pen = true;
    }
    return "<path class=\"" + s.cssClass + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + s.colour +
           "\" stroke-width=\"" + num(s.width) + "\" stroke-linejoin=\"round\"/>\n";
}

std::string markers(const Plot& plot, const Frame& f) {
    std::string svg;
    for (const Marker& m : plot.markers) {
        const double mx = f.px(m.x), my = f.py(m.y);
        // A marker in the right-hand 30 percent of the plot has its label on the left, so that the
        // text does not run out of the clipped area.
        const bool right = mx < kLeft + f.width * 0.7;
        svg += "<g class=\"marker\"><circle class=\"peak\" cx=\"" + num(mx) + "\" cy=\"" + num(my) +
               "\" r=\"5\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\"/>";
        svg += "<text x=\"" + num(mx + (right ? 10 : -10)) + "\" y=\"" + num(my - 8) + "\" text-anchor=\"" +
               (right ? "start" : "end") + "\" fill=\"#d62728\">" + escape(m.label) + "</text></g>\n";
    }
    return svg;
}

std::string frame_and_titles(const Plot& plot, const Frame& f) {
    std::string svg = "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(f.width) +
                      "\" height=\"" + num(f.height) + "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    svg += "<text class=\"axis-title x-axis\" x=\"" + num(kLeft + f.width / 2) + "\" y=\"" + num(kHeight - 18) +
           "\" text-anchor=\"middle\">" + escape(plot.xLabel) + "</text>\n";
    svg += "<text class=\"axis-title y-axis\" transform=\"translate(22," + num(kTop + f.height / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + escape(plot.yLabel) + "</text>\n";
    return svg;
}

// One row under the title, wrapping when it runs out of width; an entry's
// swatch is drawn where its text goes, after the wrap.
std::string legend(const Plot& plot) {
    std::string svg = "<g class=\"legend\">\n";
    double lx = kLeft, ly = 54;
    const auto entry = [&](const std::string& label, const auto& swatch) {
        // 30 covers the swatch and its gap, 18 the space to the next entry: a ten-character label
        // takes 30 + 66 + 18 = 114.
        const double w = 30 + text_width(label) + 18;
        // An entry too wide for any row stays where it is if the row is still empty, as wrapping
        // would not help it.
        if (lx + w > kWidth - kRight && lx > kLeft) lx = kLeft, ly += 18;
        svg += "<g class=\"legend-entry\">" + swatch(lx, ly) + "<text x=\"" + num(lx + 26) + "\" y=\"" + num(ly + 4) +
               "\">" + escape(label) + "</text></g>\n";
        lx += w;
    };
    for (const Series& s : plot.series) {
        if (s.label.empty()) continue;
        entry(s.label, [&](double x, double y) {
            return s.kind == Series::Kind::Points
                       ? "<circle cx=\"" + num(x + 10) + "\" cy=\"" + num(y) + "\" r=\"3\" fill=\"" + s.colour + "\"/>"
                       : "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 20) + "\" y2=\"" + num(y) +
                             "\" stroke=\"" + s.colour + "\" stroke-width=\"" + num(std::max(s.width, 2.0)) + "\"/>";
        });
    }
    if (!plot.invalid.empty())
        entry(plot.invalidLabel, [](double x, double y) {
            return "<rect x=\"" + num(x) + "\" y=\"" + num(y - 6) + "\" width=\"20\" height=\"12\" fill=\"#f4b6b6\"/>";
        });
    return svg + "</g>\n";
}

}  // namespace

// Keeps at most the first, lowest, highest and last point of each stretch within one column, so a
// drawn line keeps its vertical reach and its joins to the neighbouring columns. A column count of
// zero or less means the plot's own width.
ColumnThinner::ColumnThinner(Extent axis, double columns) : axis_(axis), columns_(columns > 0 ? columns : kPlotWidth) {}

void ColumnThinner::flush() {
    if (!open_) return;
    // Back in order of arrival, so that the line runs through them as the data did. One point may
    // fill several roles; its copies are now neighbours and only one is kept, so rising values 3,
    // 4, 5 leave just 3 and 5.
    std::sort(picks_, picks_ + 4, [](const Pick& a, const Pick& b) { return a.at < b.at; });
    for (int k = 0; k < 4; ++k)
        if (k == 0 || picks_[k].at != picks_[k - 1].at) kept_.push_back(picks_[k]);
    open_ = false;
}

void ColumnThinner::add(double x, double y) {
    const Pick p{count_++, x, y};
    if (!std::isfinite(y) || !std::isfinite(x)) {
        flush();
        // A run of gaps leaves one break, and a gap before the first point leaves none.
        if (!kept_.empty() && kept_.back().at != kBreak) kept_.push_back({kBreak, NAN, NAN});
        return;
    }
    // Only a change of column closes the stretch, so points should arrive in x order for the
    // reduction to work well; points that jump back and forth are kept, not lost.
    const double c = std::floor(kLeft + (x - axis_.low) / (axis_.high - axis_.low) * columns_);
    if (!open_ || c != column_) {
        flush();
        open_ = true;
        column_ = c;
        // The first point takes all four roles; slot 0 then stays, 1 and 2 follow the lowest and
        // highest, and 3 the latest.
        std::fill(picks_, picks_ + 4, p);
        return;
    }
    if (y < picks_[1].y) picks_[1] = p;
    if (y > picks_[2].y) picks_[2] = p;
    picks_[3] = p;
}

// Closes the last stretch, which no later point would do, and moves the points out, so call it
// once, after the last add.
std::vector<ColumnThinner::Pick> ColumnThinner::finish() {
    flush();
    return std::move(kept_);
}

// The extent must be known beforehand and cover the x values to come, as it fixes the columns.
// Points already in the series are discarded.
LineCollector::LineCollector(Series s, Extent xs) : s_(std::move(s)), thinner_(settled(xs, 0.0)) {
    s_.x.clear();
    s_.y.clear();
}

void LineCollector::add(double x, double y) {
    // Counted before thinning, because the thinner turns an infinite value into a break that looks
    // just like a NaN gap. A point infinite in both x and y counts once.
    s_.infinite += std::isinf(x) || std::isinf(y);
    s_.xExtent.add(x);
    s_.yExtent.add(y);
    thinner_.add(x, y);
}

Series LineCollector::finish() {
    for (const ColumnThinner::Pick& p : thinner_.finish()) {
        s_.x.push_back(p.x);
        s_.y.push_back(p.y);
    }
    // Tells frame_for and left_out to rely on the recorded extents and count instead of the
    // reduced points.
    s_.collected = true;
    return std::move(s_);
}

namespace {

// Infinite values cannot be drawn (a NaN is a gap): said under the plot.
std::string left_out(const Plot& plot) {
    std::size_t infinite = 0;
    for (const Series& s : plot.series) {
        // A collected series brings its count along; the others are scanned here.
        infinite += s.infinite;
        if (s.collected) continue;
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i)
            infinite += std::isinf(s.x[i]) || std::isinf(s.y[i]);
    }
    for (const Marker& m : plot.markers) infinite += std::isinf(m.x) || std::isinf(m.y);
    if (infinite == 0) return "";
    return "<text class=\"left-out\" x=\"" + num(kLeft) + "\" y=\"" + num(kHeight - 4) + "\" fill=\"#b22222\">" +
           std::to_string(infinite) + (infinite == 1 ? " value is" : " values are") +
           " infinite and not drawn</text>\n";
}

}  // namespace

// SVG paints in document order, so the grid lies lowest, then the bands, the zero line, the series
// and the markers. The frame, titles and legend come after the clipped group, since the clip would
// cut off what lies outside the plot area.
std::string render_svg(const Plot& plot) {
    const Frame f = frame_for(plot);
    std::string svg = svg_start(plot, f) + grid_and_ticks(f);
    svg += "<g clip-path=\"url(#plot-area)\">\n" + bands(plot, f);
    if (plot.zeroLine && f.ys.low < 0 && f.ys.high > 0)
        svg += "<line class=\"zero\" x1=\"" + num(kLeft) + "\" y1=\"" + num(f.py(0)) + "\" x2=\"" +
               num(kLeft + f.width) + "\" y2=\"" + num(f.py(0)) + "\" stroke=\"#888888\" stroke-width=\"1\"/>\n";
    for (const Series& s : plot.series) svg += series_svg(s, f);
    svg += markers(plot, f) + "</g>\n";
    svg += frame_and_titles(plot, f) + legend(plot) + left_out(plot) + "</svg>\n";
    return svg;
}

}  // namespace tavix::tool
