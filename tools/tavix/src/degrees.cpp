/*
 * Turns pixel positions into degrees from the screen's centre and checks the options that say how.
 * DegreeOptions::from parses and cross-checks the options first; conversion then joins them with
 * the screen a recording may name and builds a PixelsToDegrees, whose degrees does the arithmetic
 * for one coordinate. The constructor used picks the mode: a pixelsPerDegree_ above 0 is divided
 * by, and the 0 that the geometric constructor leaves there selects the arctangent.
 */
#include "degrees.h"

#include <cmath>
#include <cstdlib>

#include "errors.h"

namespace tavix::tool {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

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
    // Each part must be read to its end: "40,30" gives 40 and 30, while "40" leaves the second
    // part empty and "40,30,2" leaves ",2" unread, so both are refused.
    if (!firstOk || !secondOk || !std::isfinite(a) || !std::isfinite(b) || !(a > 0) || !(b > 0))
        throw InputError("--" + option + " \"" + text + "\" is not a width and a height above 0 (W,H)");
    return {a, b};
}

}  // namespace

const OptionList kDegreeOptions = {
    {"screen-px", "W,H", "the screen in pixels (default: from the recording's DISPLAY_COORDS)", ""},
    {"screen-cm", "W,H", "the screen in cm: with --distance-cm, positions in pixels become degrees", ""},
    {"distance-cm", "D", "the eye's distance from the screen in cm", ""},
    {"px-per-deg", "K", "positions in pixels become degrees, K pixels each (or give --screen-cm)", ""},
};

PixelsToDegrees::PixelsToDegrees(const ScreenPixels& screen, double widthCm, double heightCm, double distanceCm)
    : centreX_(screen.left + screen.width / 2), centreY_(screen.top + screen.height / 2),
      cmPerPixelX_(widthCm / screen.width), cmPerPixelY_(heightCm / screen.height), distanceCm_(distanceCm) {}

PixelsToDegrees::PixelsToDegrees(const ScreenPixels& screen, double pixelsPerDegree)
    : centreX_(screen.left + screen.width / 2), centreY_(screen.top + screen.height / 2),
      pixelsPerDegree_(pixelsPerDegree) {}

double PixelsToDegrees::degrees(double pixels, Direction direction) const {
    const double offset = pixels - (direction == Direction::Horizontal ? centreX_ : centreY_);
    if (pixelsPerDegree_ > 0) return offset / pixelsPerDegree_;
    const double cm = offset * (direction == Direction::Horizontal ? cmPerPixelX_ : cmPerPixelY_);
    // With 1920 pixels over 48 cm seen from 60 cm, pixel 1920 lies 960 pixels or 24 cm from the
    // centre, and atan(24 / 60) is about 21.8 degrees.
    return std::atan2(cm, distanceCm_) * kDegreesPerRadian;
}

DegreeOptions DegreeOptions::from(const Options& o) {
    DegreeOptions d;
    // --screen-px stands for the whole group: where it is not known, none of the options is read
    // and asked() stays false.
    if (!o.knows("screen-px")) return d;
    if (o.has("screen-px")) {
        const auto [w, h] = pair_option(o, "screen-px");
        d.screen = ScreenPixels{0, 0, w, h};
    }
    if (o.has("screen-cm")) std::tie(d.widthCm, d.heightCm) = pair_option(o, "screen-cm");
    if (o.has("distance-cm")) {
        d.distanceCm = *o.number("distance-cm");
        if (!(*d.distanceCm > 0)) throw InputError("--distance-cm must be above 0");
    }
    if (o.has("px-per-deg")) {
        d.pixelsPerDegree = *o.number("px-per-deg");
        if (!(*d.pixelsPerDegree > 0)) throw InputError("--px-per-deg must be above 0");
    }
    // Width and height are set together, so testing the width covers both. --screen-px alone
    // passes these checks, but asked() is then still false.
    if (d.pixelsPerDegree && (d.widthCm || d.distanceCm))
        throw InputError("give --px-per-deg or --screen-cm with --distance-cm, not both");
    if (d.widthCm.has_value() != d.distanceCm.has_value())
        throw InputError("--screen-cm and --distance-cm go together: degrees need the screen's size and distance");
    return d;
}

// Call it only when asked() holds: the last return reads the width, height and distance unchecked,
// relying on the checks in from. The screen is needed even with --px-per-deg, because the offset
// is taken from its centre.
PixelsToDegrees DegreeOptions::conversion(const std::optional<ScreenPixels>& fromFile, const std::string& path) const {
    const std::optional<ScreenPixels> px = screen ? screen : fromFile;
    if (!px)
        throw InputError(path + ": degrees need the screen in pixels: give --screen-px W,H (the recording names "
                                "no DISPLAY_COORDS)");
    if (pixelsPerDegree) return PixelsToDegrees(*px, *pixelsPerDegree);
    return PixelsToDegrees(*px, *widthCm, *heightCm, *distanceCm);
}

}  // namespace tavix::tool
