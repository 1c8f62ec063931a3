// Pixel positions as degrees of visual angle from the screen's centre.  With
// the screen's size in pixels and centimetres and the eye's distance from it,
// each axis on its own: the angle atan(d / D) of the point's offset d from
// the centre along that axis (in centimetres) at the distance D, so that the
// centre is 0 and an edge is atan(half the screen / D) exactly.  Or, with a
// number of pixels per degree, the offset over it.  Signs as the pixels'
// (x to the right, y down).
#pragma once

#include <optional>
#include <string>

#include "host/screen_pixels.h"

namespace tavix::host {

enum class Direction { Horizontal, Vertical };

class PixelsToDegrees {
public:
    // By geometry: the screen in centimetres and the distance to it.
    PixelsToDegrees(const ScreenPixels& screen, double widthCm, double heightCm, double distanceCm);
    // By a number of pixels per degree.
    PixelsToDegrees(const ScreenPixels& screen, double pixelsPerDegree);

    double degrees(double pixels, Direction direction) const;

private:
    double centreX_, centreY_;
    double cmPerPixelX_ = 0, cmPerPixelY_ = 0, distanceCm_ = 0;
    double pixelsPerDegree_ = 0;  // 0: by geometry
};

// What is asked for: the screen in pixels (--screen-px W,H, else
// `fromFile`, the screen a tracker's export names), its size in centimetres
// with the eye's distance (--screen-cm W,H with --distance-cm D), or a
// number of pixels per degree (--px-per-deg K); none of them: no conversion.
struct DegreeOptions {
    std::optional<ScreenPixels> screen;
    std::optional<double> widthCm, heightCm, distanceCm, pixelsPerDegree;
    bool asked() const { return widthCm || distanceCm || pixelsPerDegree; }
    // InputError for a value that is not usable or a set that is not whole.
    void check() const;
    // The conversion for a recording (`path` in messages).
    PixelsToDegrees conversion(const std::optional<ScreenPixels>& fromFile, const std::string& path) const;
};

}  // namespace tavix::host
