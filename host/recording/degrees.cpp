/*
 * Converts pixel positions to degrees from the screen's centre, either by geometry or by a fixed
 * number of pixels per degree. DegreeOptions::check() refuses unusable or mixed options,
 * conversion() then settles the screen and builds a PixelsToDegrees, and degrees() does the
 * arithmetic for one axis at a time. check() has to come first, as conversion() reads the optional
 * values without testing them.
 */
#include "host/recording/degrees.h"

#include <cmath>
#include <limits>

#include "host/input_error.h"
#include "host/text/format.h"

namespace tavix::host {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// A screen whose size and centre are finite: with any other, no position
// would convert to a finite angle.
bool finite_screen(const ScreenPixels& s) {
    // A NaN or infinite size already makes the centre not finite; the last two tests refuse zero
    // and negative sizes.
    return std::isfinite(s.left + s.width / 2) && std::isfinite(s.top + s.height / 2) && s.width > 0 && s.height > 0;
}

}  // namespace

// pixelsPerDegree_ stays 0, which sends degrees() to the geometry. A screen 1920 pixels and 48 cm
// wide has 0.025 cm per pixel.
PixelsToDegrees::PixelsToDegrees(const ScreenPixels& screen, double widthCm, double heightCm, double distanceCm)
    : centreX_(screen.left + screen.width / 2),
      centreY_(screen.top + screen.height / 2),
      cmPerPixelX_(widthCm / screen.width),
      cmPerPixelY_(heightCm / screen.height),
      distanceCm_(distanceCm) {}

PixelsToDegrees::PixelsToDegrees(const ScreenPixels& screen, double pixelsPerDegree)
    : centreX_(screen.left + screen.width / 2),
      centreY_(screen.top + screen.height / 2),
      pixelsPerDegree_(pixelsPerDegree) {}

// On that screen, from left 0 and at 60 cm, pixel 1920 is 960 from the centre, so 24 cm, and
// atan(24 / 60) is about 21.8 degrees. At 40 pixels per degree it would be 960 / 40 = 24.
double PixelsToDegrees::degrees(double pixels, Direction direction) const {
    const double offset = pixels - (direction == Direction::Horizontal ? centreX_ : centreY_);
    if (pixelsPerDegree_ > 0) return offset / pixelsPerDegree_;
    const double cm = offset * (direction == Direction::Horizontal ? cmPerPixelX_ : cmPerPixelY_);
    return std::atan2(cm, distanceCm_) * kDegreesPerRadian;
}

void DegreeOptions::check() const {
    // Written as !(x > 0) so that NaN is refused as well.
    if (distanceCm && !(*distanceCm > 0)) throw InputError("--distance-cm must be above 0");
    if (pixelsPerDegree && !(*pixelsPerDegree > 0)) throw InputError("--px-per-deg must be above 0");
    // A pixel from the centre must be a finite float of degrees, or hardly a
    // position would be.
    if (pixelsPerDegree && !(1.0 / *pixelsPerDegree <= std::numeric_limits<float>::max()))
        throw InputError("--px-per-deg " + format_double(*pixelsPerDegree) +
                         " makes one pixel more degrees than a float holds: no position would be finite");
    if (pixelsPerDegree && (widthCm || distanceCm))
        throw InputError("give --px-per-deg or --screen-cm with --distance-cm, not both");
    if (widthCm.has_value() != distanceCm.has_value())
        throw InputError("--screen-cm and --distance-cm go together: degrees need the screen's size and distance");
}

PixelsToDegrees DegreeOptions::conversion(const std::optional<ScreenPixels>& fromFile, const std::string& path) const {
    // A screen given as an option goes before the one the recording names.
    const std::optional<ScreenPixels> px = screen ? screen : fromFile;
    if (!px)
        throw InputError(path +
                         ": degrees need the screen in pixels: give --screen-px W,H (the recording names "
                         "no DISPLAY_COORDS)");
    if (!finite_screen(*px))
        throw InputError(path + ": its DISPLAY_COORDS give a screen of " + format_double(px->width) + " x " +
                         format_double(px->height) + " pixels from (" + format_double(px->left) + ", " +
                         format_double(px->top) +
                         "), whose centre is not finite: no position would be; give --screen-px W,H");
    if (pixelsPerDegree) return PixelsToDegrees(*px, *pixelsPerDegree);
    // Reached only without pixelsPerDegree, so width, height and distance must all be set.
    return PixelsToDegrees(*px, *widthCm, *heightCm, *distanceCm);
}

}  // namespace tavix::host
