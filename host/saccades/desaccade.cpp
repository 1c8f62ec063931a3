/*
 * Turns detected saccades into one mark byte per sample, which can then be cleared from a mask or
 * counted over a range. The marks stay apart from the mask, so samples lost to saccades can still
 * be told from those invalid for other reasons.
 */
#include "host/saccades/desaccade.h"

#include <stdexcept>

namespace tavix::host {

std::vector<std::uint8_t> saccade_marks(const GazeSamples& samples, std::span<const Saccade> saccades,
                                        double marginMs) {
    samples.check();
    if (const auto why = refusal("margin", marginMs)) throw std::invalid_argument(*why);
    // With stamps in ms (0.001 s a stamp), a margin of 20 ms is 20 / 1000 / 0.001 = 20 stamps.
    const double margin = marginMs / 1000.0 / samples.secondsPerStamp;  // in stamps
    std::vector<std::uint8_t> marks(samples.size(), 0);
    for (const Saccade& c : saccades) {
        if (c.onset > c.offset || c.offset >= samples.size())
            throw std::invalid_argument("a saccade lies beyond the samples");
        const std::int32_t trial = samples.trial_of(c.onset);
        const double from = samples.time[c.onset] - margin, to = samples.time[c.offset] + margin;
        // Outwards from the saccade while within its trial and the margin;
        // samples without a usable stamp are passed over.
        const auto mark = [&](std::size_t n) {
            if (samples.trial_of(n) != trial) return false;
            if (!samples.usable(n)) return true;
            if (samples.time[n] < from || samples.time[n] > to) return false;
            marks[n] = 1;
            return true;
        };
        for (std::size_t n = c.onset; n <= c.offset; ++n) mark(n);
        // The test against 0 comes before the decrement takes effect on the index used, so the
        // walk ends at sample 0 without wrapping round.
        for (std::size_t n = c.onset; n-- > 0 && mark(n);) {
        }
        for (std::size_t n = c.offset + 1; n < samples.size() && mark(n); ++n) {
        }
    }
    return marks;
}

void take_out(std::span<std::uint8_t> mask, std::span<const std::uint8_t> marks) {
    if (mask.size() != marks.size()) throw std::invalid_argument("the mask and the marks must cover the same samples");
    for (std::size_t n = 0; n < mask.size(); ++n)
        if (marks[n]) mask[n] = 0;
}

std::size_t count_marked(std::span<const std::uint8_t> marks, std::size_t first, std::size_t last) {
    std::size_t count = 0;
    // The bound on the size makes empty marks, as of a recording not desaccaded, count as 0.
    for (std::size_t n = first; n <= last && n < marks.size(); ++n) count += marks[n] != 0;
    return count;
}

}  // namespace tavix::host
