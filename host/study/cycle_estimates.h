// What a host knows of one cycle before it fits it: the count of valid
// samples, their mean as the library forms it, and the amplitude and phase
// estimates of offset + a * sin(phase + 2 pi k / cycles), the one-cycle
// Fourier component of the valid samples about that mean.  tavix and the
// Python binding start their fits from these.
#pragma once

#include <cstdint>
#include <span>

namespace tavix::host {

struct CycleEstimates {
    int valid = 0;        // samples whose mask byte is valid
    float mean = 0;       // their mean, as a rejected fit writes it (meaningless without a valid sample)
    float amplitude = 0;  // 2 |component| / valid
    float phase = 0;      // the component's angle
};

// Over samples[k] with a valid mask byte; the stretch spans one period from
// k = 0 to samples.size() - 1 (at least two samples).
CycleEstimates estimate_cycle(std::span<const float> samples, std::span<const std::uint8_t> mask);

}  // namespace tavix::host
