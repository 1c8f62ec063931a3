/*
 * Renders a study's summary rows as one HTML section: SVG plots against frequency, a legend and a
 * table. frequency_section picks the quantities through plotted and hands each to plot_svg, which
 * has drawn select the rows for the lines and for the points behind them. The plots and the legend
 * both take their lines from line_values, so a line has the same colour in each. Everything here
 * reads the summary through the pointer in FrequencyPlots, which must not be null; worth_drawing
 * is the function that tests for that.
 */
#include "page/frequency_plots.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "page/page_text.h"
#include "plots/svg_plot.h"

namespace tavix::tool {

using host::Spread;
using host::SummaryRow;

namespace {

// One measure to draw and tabulate. The pointer to member picks its Spread out of a row, so the
// same plotting and table code serves them all. The id becomes part of the plot's element id and
// is also what quantities and plotted select by. An empty unit means none is written.
struct Quantity {
    const char* id;
    const char* title;
    const char* unit;
    Spread SummaryRow::*spread;
    int decimals;
};
// In the summary table's order (summary_columns).
constexpr Quantity kQuantities[] = {{"gain", "gain", "", &SummaryRow::gain, 3},
                                    {"lag-ms", "phase lag", "ms", &SummaryRow::lagMs, 1},
                                    {"lag-deg", "phase lag", "deg", &SummaryRow::lagDegrees, 1},
                                    {"velocity-gain", "velocity gain", "", &SummaryRow::velocityGain, 3},
                                    {"velocity-lag-ms", "velocity phase lag", "ms", &SummaryRow::velocityLagMs, 1}};

// Judged by the first row alone, so the rows of one summary are taken to agree. An empty summary
// counts as not desaccaded.
bool desaccaded(const FrequencyPlots& p) { return !p.summary->empty() && p.summary->front().velocity; }

// The quantities of the summary: the velocity's of a desaccaded study only.
std::vector<const Quantity*> quantities(const FrequencyPlots& p) {
    std::vector<const Quantity*> list;
    // rfind from position 0 tests for a prefix: the ids that begin with "velocity" are the ones
    // left out without desaccaded velocities, so a new velocity quantity needs that prefix too.
    for (const Quantity& q : kQuantities)
        if (desaccaded(p) || std::string(q.id).rfind("velocity", 0) != 0) list.push_back(&q);
    return list;
}

// The plots, each velocity's beside its position's.
std::vector<const Quantity*> plotted(const FrequencyPlots& p) {
    // Follows the list of ids below, not the order of kQuantities. Ids that quantities left out
    // find no match, which leaves gain, lag-ms and lag-deg. A quantity added to kQuantities
    // appears in the table but gets no plot until its id is added here.
    std::vector<const Quantity*> list;
    for (const char* id : {"gain", "velocity-gain", "lag-ms", "velocity-lag-ms", "lag-deg"})
        for (const Quantity* q : quantities(p))
            if (std::string(q->id) == id) list.push_back(q);
    return list;
}
// Taken in the order of the lines and reused from the start: a ninth line has the first one's
// colour.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                    "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};

int column_of(const std::vector<std::string>& groups, const std::string& name) {
    const auto at = std::find(groups.begin(), groups.end(), name);
    return at == groups.end() ? -1 : static_cast<int>(at - groups.begin());
}

// A median of the summary as drawn: its line's value, its point's (empty
// for a line's own median), and its row.
struct Drawn {
    // The row points into the summary, which must outlive the list.
    std::string line, point;
    const SummaryRow* row;
};

// The grouping a pair of columns makes, named as the summary names it (in
// the manifest's order).
std::string pair_name(const FrequencyPlots& p) {
    const int a = column_of(p.groups, p.lines), b = column_of(p.groups, p.points);
    // With groups subject, condition, lines condition and points subject, a is 1 and b is 0, so
    // the name is "subject+condition" whichever of the two is drawn as lines.
    return a < b ? p.lines + "+" + p.points : p.points + "+" + p.lines;
}

std::vector<Drawn> drawn(const FrequencyPlots& p, bool points) {
    const int line = column_of(p.groups, p.lines), point = column_of(p.groups, p.points);
    // Without this the index of -1 would be used on row.values below.
    if (points && point < 0) return {};
    // Chooses the grouping whose rows are wanted. For lines by condition and points by subject,
    // the medians come from the rows by "condition" and the points from those by the pair. Without
    // a lines column they come from "all" and from "subject".
    const std::string by = !points ? (line < 0 ? "all" : p.lines) : line < 0 ? p.points : pair_name(p);
    std::vector<Drawn> list;
    for (const SummaryRow& row : *p.summary) {
        if (row.by != by) continue;
        list.push_back({line < 0 ? "all" : row.values[static_cast<std::size_t>(line)],
                        points ? row.values[static_cast<std::size_t>(point)] : "", &row});
    }
    return list;
}

std::vector<std::string> line_values(const std::vector<Drawn>& medians) {
    // Keeps the order of first appearance in the summary; a line's place in this list decides its
    // colour.
    std::vector<std::string> values;
    for (const Drawn& d : medians)
        if (std::find(values.begin(), values.end(), d.line) == values.end()) values.push_back(d.line);
    return values;
}

// Frequencies along x: at equal steps of their logarithm when they span a
// factor of 3 or more, else of their value.
struct FrequencyAxis {
    double low, high;
    bool logarithmic;
    double left, width;
    double x(double f) const {
        // A single frequency goes in the middle; the formula below would divide 0 by 0.
        if (high <= low) return left + width / 2;
        // t runs from 0 at low to 1 at high, and the 0.08 and 0.84 keep a margin of 8% at both
        // ends. From 0.5 to 2 Hz, logarithmic, with left 56 and width 260, 1 Hz has t = log 2 /
        // log 4 = 0.5 and lands at 56 + 260 * 0.5 = 186.
        const double t = logarithmic ? std::log(f / low) / std::log(high / low) : (f - low) / (high - low);
        return left + width * (0.08 + 0.84 * t);
    }
};

// The title is escaped here, but data goes in as it is: the caller escapes its values and begins
// it with a space.
std::string circle(const std::string& cssClass, double x, double y, double r, const std::string& colour,
                   const std::string& data, const std::string& title) {
    return "<circle class=\"" + cssClass + "\" cx=\"" + coordinate(x) + "\" cy=\"" + coordinate(y) + "\" r=\"" +
           coordinate(r) + "\" fill=\"" + colour + "\"" + data + "><title>" + xml_escape(title) + "</title></circle>";
}

std::string value_text(double v, const Quantity& q) {
    return fixed(v, q.decimals) + (*q.unit ? std::string(" ") + q.unit : std::string());
}

std::string plot_svg(const FrequencyPlots& p, const Quantity& q) {
    constexpr double kW = 330, kH = 230, kLeft = 56, kTop = 22, kPlotW = 260, kPlotH = 160;
    const std::vector<Drawn> medians = drawn(p, false), points = drawn(p, true);
    const std::vector<std::string> lines = line_values(medians);
    Extent ys, fs;
    for (const std::vector<Drawn>* set : {&medians, &points})
        for (const Drawn& d : *set) {
            const Spread& s = d.row->*q.spread;
            // The quartiles count towards the height as well as the medians, and the points as
            // well as the lines, so one scale fits all that is drawn.
            for (const double v : {s.median, s.lower, s.upper}) ys.add(v);
            if (std::isfinite(s.median)) fs.add(d.row->frequency);
        }
    const Extent y = drawable(ys);
    // The test for a positive low comes first because both the ratio and the logarithm need it.
    // 0.5 to 2 Hz is a factor of 4 and logarithmic; 1 to 2 Hz is a factor of 2 and linear.
    const bool logarithmic = fs.low > 0 && fs.high / fs.low >= 3;
    const FrequencyAxis x{fs.low, fs.high, logarithmic, kLeft, kPlotW};
    const auto py = [&](double v) { return page_position(v, y, kTop, kPlotH, true); };
    std::string svg =
        "<svg class=\"frequency-plot\" id=\"" + std::string(q.id) +
        "-plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + coordinate(kW) + "\" height=\"" + coordinate(kH) +
        "\" viewBox=\"0 0 " + coordinate(kW) + " " + coordinate(kH) + "\" role=\"img\"><title>" + q.title +
        (*q.unit ? std::string(" (") + q.unit + ")" : std::string()) + " against the target's frequency</title>";
    svg += svg_text(kLeft, 14, "start", std::string(q.title) + (*q.unit ? std::string(" (") + q.unit + ")" : ""));
    svg += "<rect class=\"frame\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(kTop) + "\" width=\"" +
           coordinate(kPlotW) + "\" height=\"" + coordinate(kPlotH) + "\"/>";
    svg += svg_text(kLeft - 4, kTop + 8, "end", axis_label(y.high)) +
           svg_text(kLeft - 4, kTop + kPlotH, "end", axis_label(y.low));
    // A set, so that a frequency shared by several lines is labelled once.
    std::set<double> frequencies;
    for (const Drawn& d : medians) frequencies.insert(d.row->frequency);
    for (const double f : frequencies) svg += svg_text(x.x(f), kTop + kPlotH + 14, "middle", axis_label(f));
    svg += svg_text(kLeft + kPlotW / 2, kH - 6, "middle", "target frequency (Hz)");
    const auto colour = [&](const std::string& line) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        // A point whose line is not among the medians gets the index lines.size(), which the
        // remainder still brings within the table.
        return kColours[static_cast<std::size_t>(at - lines.begin()) % std::size(kColours)];
    };
    // Each point behind the lines, then each line's quartiles, path and medians.
    for (const Drawn& d : points) {
        const Spread& s = d.row->*q.spread;
        if (!std::isfinite(s.median)) continue;
        svg += circle("point", x.x(d.row->frequency), py(s.median), 2.2, colour(d.line),
                      " fill-opacity=\".45\" data-line=\"" + xml_escape(d.line) + "\" data-point=\"" +
                          xml_escape(d.point) + "\" data-frequency=\"" + exact(d.row->frequency) + "\" data-value=\"" +
                          exact(s.median) + "\"",
                      d.point + (d.line == "all" ? "" : ", " + d.line) + ", " + axis_label(d.row->frequency) +
                          " Hz: median " + value_text(s.median, q) + " over " + std::to_string(s.count) + " cycles");
    }
    for (const std::string& line : lines) {
        // Gathered apart from svg so that the path follows all the line's quartile bars. It joins
        // the medians in the order of the summary's rows, so those need to come in order of
        // frequency to run from left to right. A median that is not finite is skipped and its
        // neighbours are joined directly.
        std::string path;
        for (const Drawn& d : medians) {
            const Spread& s = d.row->*q.spread;
            if (d.line != line || !std::isfinite(s.median)) continue;
            const double px = x.x(d.row->frequency);
            path += path.empty() ? 'M' : 'L';
            path += coordinate(px) + "," + coordinate(py(s.median));
            svg += "<line class=\"quartiles\" x1=\"" + coordinate(px) + "\" y1=\"" + coordinate(py(s.lower)) +
                   "\" x2=\"" + coordinate(px) + "\" y2=\"" + coordinate(py(s.upper)) + "\" stroke=\"" + colour(line) +
                   "\"/>";
        }
        svg += "<path class=\"line\" d=\"" + path + "\" stroke=\"" + colour(line) + "\"/>";
        // A second walk over the same medians: SVG paints later elements over earlier ones, so the
        // circles lie on top of the path and can be hovered over.
        for (const Drawn& d : medians) {
            const Spread& s = d.row->*q.spread;
            if (d.line != line || !std::isfinite(s.median)) continue;
            svg += circle("median", x.x(d.row->frequency), py(s.median), 3.5, colour(line),
                          " data-line=\"" + xml_escape(line) + "\" data-frequency=\"" + exact(d.row->frequency) +
                              "\" data-value=\"" + exact(s.median) + "\" data-q1=\"" + exact(s.lower) +
                              "\" data-q3=\"" + exact(s.upper) + "\"",
                          line + ", " + axis_label(d.row->frequency) + " Hz: median " + value_text(s.median, q) +
                              ", quartiles " + value_text(s.lower, q) + " to " + value_text(s.upper, q) + " over " +
                              std::to_string(s.count) + " cycles");
        }
    }
    return svg + "</svg>";
}

std::string legend(const FrequencyPlots& p) {
    // The same call as in plot_svg, so that index k here means the same line and colour there.
    const std::vector<std::string> lines = line_values(drawn(p, false));
    std::string html = "<ul class=\"legend\">";
    for (std::size_t k = 0; k < lines.size(); ++k)
        html +=
            "<li><svg width=\"18\" height=\"10\" aria-hidden=\"true\"><line x1=\"0\" y1=\"5\" x2=\"18\" y2=\"5\" "
            "stroke=\"" +
            std::string(kColours[k % std::size(kColours)]) + "\" stroke-width=\"2\"/></svg>" +
            (p.lines.empty() ? "every recording" : xml_escape(p.lines + " " + lines[k])) + "</li>";
    // The condition under which drawn returns points at all.
    if (column_of(p.groups, p.points) >= 0)
        html += "<li class=\"notes\">faint points: each " + xml_escape(p.points) + "'s median</li>";
    return html + "</ul>";
}

std::string summary_table(const FrequencyPlots& p) {
    std::string html = "<table class=\"summary-table\" id=\"summary-table\"><thead><tr>";
    for (const std::string& c : host::summary_columns(p.groups, desaccaded(p)))
        html += "<th>" + xml_escape(c) + "</th>";
    html += "</tr></thead><tbody>";
    for (const SummaryRow& row : *p.summary) {
        // The cells must follow the order of host::summary_columns, which made the header. With
        // two grouping columns a row has 1 + 2 + 1 + 7 cells and then three for each quantity: 20
        // with three quantities, 26 with the velocity's two. HTML lets the closing tags of cells
        // and rows be left out.
        html += "<tr><td>" + xml_escape(row.by);
        for (const std::string& v : row.values) html += "<td>" + xml_escape(v);
        html += "<td>" + exact(row.frequency);
        for (const int n : {row.recordings, row.cycles, row.accepted, row.rejected, row.noValid, row.far, row.leftOut})
            html += "<td>" + std::to_string(n);
        for (const Quantity* q : quantities(p)) {
            const Spread& s = row.*q->spread;
            // A value that is not finite leaves its cell empty, which keeps the later cells under
            // their headings. The table shows one decimal more than the plots' hover text.
            for (const double v : {s.median, s.lower, s.upper})
                html += "<td>" + (std::isfinite(v) ? fixed(v, q->decimals + 1) : std::string());
        }
    }
    return html + "</tbody></table>";
}

}  // namespace

bool worth_drawing(const FrequencyPlots& p) {
    if (!p.summary) return false;
    std::set<double> frequencies;
    for (const SummaryRow& row : *p.summary) frequencies.insert(row.frequency);
    // Frequencies count as different when their doubles differ at all. One grouping column is
    // enough even at a single frequency.
    return !p.groups.empty() || frequencies.size() > 1;
}

// Dereferences the summary without a test, so call it once worth_drawing has returned true.
std::string frequency_section(const FrequencyPlots& p) {
    std::string html =
        "<section id=\"by-frequency\" data-lines=\"" + xml_escape(p.lines) + "\" data-points=\"" +
        xml_escape(p.points) +
        "\"><h2>Gain and phase lag against frequency</h2><p class=\"notes\">Each line "
        "joins the medians of " +
        (p.lines.empty() ? std::string("every recording's cycles") : "the cycles of one " + xml_escape(p.lines)) +
        " at each target frequency, with their quartiles as a bar; medians over the cycles whose gain was formed "
        "(both fits accepted, far cycles left out)" +
        (desaccaded(p) ? std::string("; the velocity gain, of the eye's desaccaded velocity over the target's, over "
                                     "every cycle where it was formed")
                       : std::string()) +
        ". Hover over a point for its value.</p><div class=\"plots\">";
    for (const Quantity* q : plotted(p)) html += plot_svg(p, *q);
    html += "</div>" + legend(p);
    // Every grouping's rows, folded away when they are many.
    html += std::string("<details") + (p.summary->size() <= 12 ? " open" : "") +
            "><summary>Summary by group and "
            "frequency (" +
            std::to_string(p.summary->size()) +
            " rows: every recording, each grouping column, each "
            "pair of them)</summary>" +
            summary_table(p) + "</details>";
    return html + "</section>";
}

}  // namespace tavix::tool
