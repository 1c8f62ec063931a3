#include "elapsed_clock.h"

#include "platform.h"

namespace tavix {

namespace {
// The period is kept as a double, rounded once from the extended quotient.
double seconds_per_count(std::int64_t frequency) {
    return static_cast<double>(1.0L / static_cast<ext>(frequency));
}
}  // namespace

ElapsedClock::ElapsedClock() {
    const std::int64_t frequency = platform::counter_frequency();
    secondsPerCount_ = frequency > 0 ? seconds_per_count(frequency) : 0.0;
    if (uses_counter())
        originCount_ = platform::counter_reading();
    else
        originTick_ = platform::tick_count();
}

ext ElapsedClock::read() const {
    if (uses_counter()) return static_cast<ext>(platform::counter_reading() - originCount_) * wide(secondsPerCount_);
    // Unsigned: the difference is right across the tick count's wrap at 2^32.
    const std::uint32_t milliseconds = platform::tick_count() - originTick_;
    return static_cast<ext>(milliseconds) * wide(0.001);
}

ext elapsed_seconds() {
    // A function-local static: concurrent first uses calibrate once, without
    // a race, and every later reading uses the same calibration and origin.
    static const ElapsedClock clock;
    return clock.read();
}

}  // namespace tavix
