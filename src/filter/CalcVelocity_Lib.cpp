#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

// Velocity from position and time, in place.  First the difference quotient
// of every pair of neighbours whose mask bytes, read as signed 8-bit values,
// are both at least 1; elsewhere the caller's value stays.  Then, for a window
// magnitude w of 2 or more, positions w to count - 1 - w become the mean of
// the samples with a non-zero mask byte among indices r + h - w .. r + h - 1
// (h = w / 2): for an odd width the window reaches one sample further back
// than forward.  Every mean reads the quotients, never another mean, so the
// means are collected in a zero-filled temporary of count + 1 floats whose
// entries 0 .. count - 2 are copied in before and back after.  velocity[0]
// and velocity[count - 1] are never written.
TAVIX_API(void) CalcVelocity_Lib(float* velocity, const float* position, const float* timeStamps,
                                 int32_t count, const uint8_t* mask, int32_t window) {
    ModelFpScope fp;

    // The sign of the window is ignored.  The most negative value has no
    // positive magnitude and, like 0 and 1, turns the averaging off.
    const std::int32_t width = window == INT32_MIN ? 0 : (window < 0 ? -window : window);
    const std::int32_t half = width / 2;
    const std::int64_t lastAveraged = std::int64_t{count} - 1 - width;

    // With fewer than 2w + 1 samples no position is averaged, and copying
    // into the temporary and back would change nothing, so no temporary is
    // obtained.  That covers a count below 1 with a width of 2 or more, where
    // those copies would have a negative length: there is nothing to
    // differentiate or average, and the routine reads and writes nothing.
    const bool averaging = width >= 2 && lastAveraged >= width;

    // The temporary is the only memory the library obtains, and it is
    // obtained before anything is written: when it cannot be had, the routine
    // returns at once and velocity keeps exactly the caller's values, never a
    // half-finished result.
    float* temporary = nullptr;
    if (averaging) {
        temporary = static_cast<float*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(float)));
        if (temporary == nullptr) return;
    }

    for (std::int32_t i = 1; i < count; ++i) {
        if (signed_byte(mask[i]) >= 1 && signed_byte(mask[i - 1]) >= 1)
            velocity[i] = to_float((wide(position[i]) - wide(position[i - 1])) /
                                   (wide(timeStamps[i]) - wide(timeStamps[i - 1])));
    }
    if (!averaging) return;

    const std::size_t copied = static_cast<std::size_t>(count) - 1;  // entries 0 .. count - 2
    std::memcpy(temporary, velocity, copied * sizeof(float));
    for (std::int64_t r = width; r <= lastAveraged; ++r) {
        float sum = 0.0f;
        std::int32_t n = 0;
        // From the highest index of the window down to the lowest.
        const std::int64_t highest = r + half - 1;
        const std::int64_t lowest = r + half - width;
        for (std::int64_t k = highest; k >= lowest; --k) {
            if (mask[k] != 0) {
                ++n;
                sum = to_float(wide(velocity[k]) + wide(sum));
            }
        }
        if (n > 0) temporary[r] = to_float(wide(sum) / wide(n));
    }
    std::memcpy(velocity, temporary, copied * sizeof(float));
    std::free(temporary);
}
