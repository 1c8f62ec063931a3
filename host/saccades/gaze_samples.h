// A recording as saccade detection reads it: positions and time stamps in
// double, the validity mask and, optionally, the trial of each sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavix::host {

struct GazeSamples {
    std::span<const double> x, y;         // degrees or pixels
    std::span<const double> time;         // stamps, as read
    double secondsPerStamp = 1e-3;        // 1 for stamps in s, 1e-3 in ms, 1e-6 in us
    std::span<const std::uint8_t> mask;   // validity bytes, read as the fits read them; empty: every sample
    std::span<const std::int32_t> trial;  // the trial of each sample; empty: all one trial

    std::size_t size() const { return x.size(); }
    // Throws std::invalid_argument unless the spans agree in length and the
    // stamp unit is finite and above 0.
    void check() const;
    // A sample counts when its mask byte is valid and its position and stamp
    // are finite: a blink's samples, as the tracker marks them, do not.
    bool usable(std::size_t i) const;
    std::int32_t trial_of(std::size_t i) const { return trial.empty() ? 0 : trial[i]; }
    // The end (one past the last sample) of the trial that holds sample
    // `first`: trials are the runs of equal trial numbers.
    std::size_t trial_end(std::size_t first) const;
};

}  // namespace tavix::host
