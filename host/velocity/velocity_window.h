// The quotients CalcVelocity_Lib averages into one position: for a window
// magnitude w of 2 or more, position i of n (w <= i <= n - 1 - w) takes the
// mean of indices i + h - w .. i + h - 1 (h = w / 2) whose mask byte is not
// 0; every other position keeps its own quotient (of samples i - 1 and i).
#pragma once

#include <cstdint>

namespace tavix::host {

struct VelocityWindow {
    bool averaged;
    int first, last;  // the quotients averaged, when averaged
};

// The routine ignores the sign; the most negative value, like 0 and 1,
// turns the averaging off.
inline std::int64_t window_width(std::int32_t window) {
    return window == INT32_MIN ? 0 : window < 0 ? -std::int64_t{window} : window;
}
inline bool averages(std::int32_t window) { return window_width(window) >= 2; }

inline VelocityWindow velocity_window(std::int32_t window, int i, int n) {
    const std::int64_t width = window_width(window);
    const std::int64_t half = width / 2;
    if (width < 2 || i < width || i > std::int64_t{n} - 1 - width) return {false, i, i};
    return {true, static_cast<int>(i + half - width), static_cast<int>(i + half - 1)};
}

}  // namespace tavix::host
