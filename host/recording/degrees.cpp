#include "host/recording/degrees.h"

#include <cmath>

#include "host/input_error.h"

namespace tavix::host {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

}  // namespace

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

double PixelsToDegrees::degrees(double pixels, Direction direction) const {
    const double offset = pixels - (direction == Direction::Horizontal ? centreX_ : centreY_);
    if (pixelsPerDegree_ > 0) return offset / pixelsPerDegree_;
    const double cm = offset * (direction == Direction::Horizontal ? cmPerPixelX_ : cmPerPixelY_);
    return std::atan2(cm, distanceCm_) * kDegreesPerRadian;
}

void DegreeOptions::check() const {
    if (distanceCm && !(*distanceCm > 0)) throw InputError("--distance-cm must be above 0");
    if (pixelsPerDegree && !(*pixelsPerDegree > 0)) throw InputError("--px-per-deg must be above 0");
    if (pixelsPerDegree && (widthCm || distanceCm))
        throw InputError("give --px-per-deg or --screen-cm with --distance-cm, not both");
    if (widthCm.has_value() != distanceCm.has_value())
        throw InputError("--screen-cm and --distance-cm go together: degrees need the screen's size and distance");
}

PixelsToDegrees DegreeOptions::conversion(const std::optional<ScreenPixels>& fromFile, const std::string& path) const {
    const std::optional<ScreenPixels> px = screen ? screen : fromFile;
    if (!px)
        throw InputError(path +
                         ": degrees need the screen in pixels: give --screen-px W,H (the recording names "
                         "no DISPLAY_COORDS)");
    if (pixelsPerDegree) return PixelsToDegrees(*px, *pixelsPerDegree);
    return PixelsToDegrees(*px, *widthCm, *heightCm, *distanceCm);
}

}  // namespace tavix::host
