#include "host/study/cycle_estimates.h"

#include <cmath>

#include "host/validity.h"

namespace tavix::host {

CycleEstimates estimate_cycle(std::span<const float> samples, std::span<const std::uint8_t> mask) {
    CycleEstimates e;
    // The mean as the library forms it (a float sum rounded at every
    // addition, divided in extended precision): a rejected fit writes it.
    float sum = 0.0f;
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (is_valid(mask[k])) {
            ++e.valid;
            sum = static_cast<float>(static_cast<long double>(sum) + samples[k]);
        }
    if (e.valid == 0) return e;
    e.mean = static_cast<float>(static_cast<long double>(sum) / e.valid);

    // Float deviations from the mean, summed in double in index order
    // against the C library's sine and cosine of 2 pi k / cycles.
    const int cycles = static_cast<int>(samples.size()) - 1;
    double s = 0.0, c = 0.0;
    for (int k = 0; k <= cycles; ++k) {
        if (!is_valid(mask[static_cast<std::size_t>(k)])) continue;
        const double angle = 2.0 * 3.14159265358979323846 * k / cycles;
        const float deviation = samples[static_cast<std::size_t>(k)] - e.mean;
        s += deviation * std::sin(angle);
        c += deviation * std::cos(angle);
    }
    e.amplitude = static_cast<float>(2.0 * std::hypot(s, c) / e.valid);
    e.phase = static_cast<float>(std::atan2(c, s));
    return e;
}

}  // namespace tavix::host
