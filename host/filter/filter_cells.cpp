/*
 * Smooths a series through Filter_Lib after clearing the mask wherever a window touches a
 * non-finite sample; the caller's mask stays unchanged.
 */
#include "host/filter/filter_cells.h"

#include <cmath>
#include <vector>

#include "Tavix_Lib.h"

namespace tavix::host {

int filter_finite(const float* source, const std::uint8_t* mask, int count, const float* kernel, int weights,
                  float* out) {
    const FilterWindow window(weights);
    const auto n = static_cast<std::size_t>(count);
    std::vector<std::uint8_t> held = mask ? std::vector<std::uint8_t>(mask, mask + n) : std::vector<std::uint8_t>(n, 1);
    // nonFinite[i]: the non-finite samples before sample i.
    std::vector<int> nonFinite(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) nonFinite[i + 1] = nonFinite[i] + (std::isfinite(source[i]) ? 0 : 1);
    if (nonFinite[n] > 0)
        for (int i = 0; i < count; ++i) {
            // With 5 weights, position 4 covers samples 2 to 6: first = 2, end = 7, and the
            // running counts at those two indices differ when one of them is not finite.
            const int first = std::max(i - window.before, 0), end = std::min(i + window.after, count);
            if (nonFinite[static_cast<std::size_t>(end)] > nonFinite[static_cast<std::size_t>(first)])
                held[static_cast<std::size_t>(i)] = 0;
        }
    Filter_Lib(source, count, kernel, weights, out, held.data());
    return window.written(count);
}

}  // namespace tavix::host
