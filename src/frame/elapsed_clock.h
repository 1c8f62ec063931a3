// The elapsed-time clock of the fits: seconds since the clock was made.
#pragma once

#include <cstdint>

#include "numeric.h"

namespace tavix {

class ElapsedClock {
public:
    // Asks the platform once whether it has a performance counter, and takes
    // the reading that is its origin.
    ElapsedClock();

    // Seconds since the origin as an extended value: counts since the origin
    // x (1 / frequency), or, without a counter, milliseconds since the origin
    // (the 32-bit tick count, across its wrap) x 0.001.  Counting from the
    // origin keeps the readings small: the fits keep their start reading as
    // a float, which near a raw reading of 200 days' uptime would hold only
    // whole seconds.
    ext read() const;

    bool uses_counter() const { return secondsPerCount_ > 0.0; }

private:
    double secondsPerCount_;  // 0.0: no counter, use the tick count
    std::int64_t originCount_ = 0;
    std::uint32_t originTick_ = 0;
};

// The library's clock, made on its first use in the process and kept until
// unload: its readings count from that first use.
ext elapsed_seconds();

}  // namespace tavix
