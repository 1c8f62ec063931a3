// A small SVG writer for the plots of tavix: one chart with axes, ticks,
// axis titles with units, a legend, line and point series, shaded bands
// where samples are invalid, and labelled markers.
#pragma once

#include <string>
#include <vector>

namespace tavix::tool {

struct Series {
    enum class Kind { Line, Points };
    Kind kind = Kind::Line;
    std::string label;     // legend text
    std::string cssClass;  // class of the element, for tests and styling
    std::string colour;
    double width = 1.5;        // stroke width, or point radius
    std::vector<double> x, y;  // a NaN in y breaks a line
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

// The invalid stretches of a series: runs of samples whose flag is false,
// each widened by half a sample interval on both sides.
std::vector<Band> invalid_bands(const std::vector<double>& x, const std::vector<bool>& valid);

}  // namespace tavix::tool
