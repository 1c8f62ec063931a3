// The elapsed-time clock of the fits: seconds since an arbitrary origin.
#pragma once

#include <cstdint>

#include "numeric.h"

namespace tavix {

class ElapsedClock {
public:
    // Asks the platform once whether it has a performance counter.
    ElapsedClock();

    // Seconds as an extended value: counter x (1 / frequency), or, without a
    // counter, the millisecond tick count x 0.001.
    ext read() const;

    bool uses_counter() const { return secondsPerCount_ > 0.0; }

private:
    double secondsPerCount_;  // 0.0: no counter, use the tick count
};

// The library's clock, calibrated on its first use and kept until unload.
ext elapsed_seconds();

}  // namespace tavix
