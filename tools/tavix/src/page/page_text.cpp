/*
 * Formats numbers and labels as text for the page's markup, independent of any state.
 */
#include "page/page_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "plots/svg_plot.h"

namespace tavix::tool {

std::string exact(double v) {
    // The shortest text that reads back as the same double; 40 characters hold the longest.
    if (!std::isfinite(v)) return "";
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string axis_label(double v) {
    char text[32];
    // Rounding leftovers near zero, such as 1e-17, are labelled "0".
    std::snprintf(text, sizeof text, "%.4g", std::fabs(v) < 5e-13 ? 0.0 : v);
    return text;
}

std::string coordinate(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string svg_text(double x, double y, const std::string& anchor, const std::string& text) {
    return "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" text-anchor=\"" + anchor + "\">" +
           xml_escape(text) + "</text>";
}

}  // namespace tavix::tool
