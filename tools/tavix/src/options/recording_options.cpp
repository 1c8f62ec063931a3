#include "options/recording_options.h"

#include <cmath>
#include <cstdlib>

#include "host/text/shown.h"
#include "options/quantities.h"

namespace tavix::tool {

namespace {

// "W,H": two finite numbers above 0.
std::pair<double, double> pair_option(const Options& o, const std::string& option) {
    const std::string text = o.text(option);
    const std::size_t comma = text.find(',');
    char* end = nullptr;
    const std::string first = text.substr(0, comma), second = comma == std::string::npos ? "" : text.substr(comma + 1);
    const double a = std::strtod(first.c_str(), &end);
    const bool firstOk = !first.empty() && *end == '\0';
    const double b = std::strtod(second.c_str(), &end);
    const bool secondOk = !second.empty() && *end == '\0';
    if (!firstOk || !secondOk || !std::isfinite(a) || !std::isfinite(b) || !(a > 0) || !(b > 0))
        throw InputError("--" + option + " \"" + text + "\" is not a width and a height above 0 (W,H)");
    return {a, b};
}

host::DegreeOptions degree_options(const Options& o) {
    host::DegreeOptions d;
    if (!o.knows("screen-px")) return d;
    if (o.has("screen-px")) {
        const auto [w, h] = pair_option(o, "screen-px");
        d.screen = host::ScreenPixels{0, 0, w, h};
    }
    if (o.has("screen-cm")) std::tie(d.widthCm, d.heightCm) = pair_option(o, "screen-cm");
    if (o.has("distance-cm")) d.distanceCm = *o.number("distance-cm");
    if (o.has("px-per-deg")) d.pixelsPerDegree = *o.number("px-per-deg");
    d.check();
    return d;
}

}  // namespace

std::string output_help(const std::string& written) {
    return "write " + written + " to FILE rather than standard output";
}

std::string delimiter_help(const std::string& written) {
    return "between cells: tab, comma, semicolon or whitespace (default: from the header)" +
           (written.empty() ? std::string() : "; " + written + " written uses it");
}

const OptionList kRecordingOptions = {
    {"output", "FILE", output_help("the table"), ""},
    {"delimiter", "D", delimiter_help("the table"), ""},
    {"decimal-comma", "", "numbers in the recordings are written 1,5 (default: as their first decimal mark shows)", ""},
    {"time-column", "NAME", "the time column; \"none\": plot by sample number", "time"},
    {"x-column", "NAME", "the x column", "x"},
    {"y-column", "NAME", "the y column", "y"},
    {"valid-column", "NAME", "the validity bytes; \"none\": every sample valid", "valid"},
    {"valid-value", "V", "a sample is valid when its valid cell equals V (default: the cell is the byte)", ""},
    {"time-unit", "U",
     std::string("unit of the time column, s, ms or us (default: from the median interval: ") + host::kTimeUnitRule +
         ")",
     ""},
    {"unit", "NAME", "unit of the positions, for labels (a tracker's export in pixels: px)", "deg"},
};

const OptionList kTrackerOptions = {
    {"eye", "EYE", "of a tracker's export of both eyes: left or right, as the x, y and pupil columns", ""},
    {"trial", "T", "of a tracker's export: the trial (its TRIALID name, or a number counting from 1)", ""},
};

const OptionList kDegreeOptions = {
    {"screen-px", "W,H", "the screen in pixels (default: from the recording's DISPLAY_COORDS)", ""},
    {"screen-cm", "W,H", "the screen in cm: with --distance-cm, positions in pixels become degrees", ""},
    {"distance-cm", "D", "the eye's distance from the screen in cm", ""},
    {"px-per-deg", "K", "positions in pixels become degrees, K pixels each (or give --screen-cm)", ""},
};

const OptionList kRangeOptions = {
    {"start", "I", "first sample (index, inclusive)", ""},
    {"end", "J", "last sample (index, inclusive)", ""},
    {"from", "T", "first time (inclusive; 0.1s, 100ms, or in the time unit); or give --start/--end", ""},
    {"to", "T", "last time (inclusive)", ""},
};

LoadRequest requested_reading(const Options& o) {
    LoadRequest request;
    request.timeColumn = o.text("time-column");
    request.validColumn = o.text("valid-column");
    if (const std::string* v = o.value("valid-value")) request.validValue = *v;
    request.timeUnit = o.text("time-unit");
    if (o.knows("delimiter"))
        if (const std::string* d = o.value("delimiter")) request.reading.delimiter = host::parse_delimiter(*d);
    request.reading.decimalComma = o.knows("decimal-comma") && o.flag("decimal-comma");
    if (o.knows("eye")) {
        request.reading.eye = o.text("eye");
        if (!request.reading.eye.empty() && request.reading.eye != "left" && request.reading.eye != "right")
            throw InputError("--eye must be left or right, not " + host::shown(request.reading.eye));
        request.reading.trial = o.text("trial");
    }
    request.xColumn = o.text("x-column");
    request.yColumn = o.text("y-column");
    request.degrees = degree_options(o);
    return request;
}

std::string unit_label(const Options& o, const Recording& r, const std::string& column) {
    return o.has("unit") ? o.text("unit") : r.unit_of(column);
}

TimeNeed range_time_need(const Options& o) {
    return o.has("from") || o.has("to") ? TimeNeed::Required : TimeNeed::None;
}

Range pick_range(const Recording& r, const Options& o, int limit) {
    const bool byTime = o.has("from") || o.has("to");
    if ((o.has("start") || o.has("end")) && byTime)
        throw InputError("give the range either as --start/--end or as --from/--to, not both");
    host::RangeRequest q;
    if (byTime) {
        q.from = time_option(o, "from", r.timeUnit);
        q.to = time_option(o, "to", r.timeUnit);
    } else {
        if (o.has("start")) q.start = *o.count("start");
        if (o.has("end")) q.end = *o.count("end");
    }
    return host::pick_range(r, q, limit);
}

}  // namespace tavix::tool
