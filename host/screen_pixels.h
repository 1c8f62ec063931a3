// The screen a recording's positions refer to, in pixels: given by the user,
// or by a tracker's export (its DISPLAY_COORDS).
#pragma once

namespace tavix::host {

struct ScreenPixels {
    double left = 0, top = 0;  // the first pixel's coordinates
    double width = 0, height = 0;
};

}  // namespace tavix::host
