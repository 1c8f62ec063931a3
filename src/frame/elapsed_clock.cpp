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
}

ext ElapsedClock::read() const {
    if (uses_counter()) return static_cast<ext>(platform::counter_reading()) * wide(secondsPerCount_);
    return static_cast<ext>(platform::tick_count()) * wide(0.001);
}

ext elapsed_seconds() {
    // A function-local static: concurrent first uses calibrate once, without
    // a race, and every later reading uses the same calibration.
    static const ElapsedClock clock;
    return clock.read();
}

}  // namespace tavix
