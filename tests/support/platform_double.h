// A platform layer for the tests, linked in place of the real one: it
// records every notice, scripts the clock and says whether AVX-512 may be
// used.
#pragma once

#include <string>
#include <vector>

namespace tavix::testing {

struct Notice {
    std::string text;
    std::string caption;
    bool operator==(const Notice&) const = default;
};

// Counts per second of the scripted performance counter: a power of two, so
// that 1 / frequency and the scripted readings are exact.
inline constexpr long long kCounterFrequency = 1LL << 20;

// The environment variable that, set to anything but "" or "0", has the
// double report AVX-512 unusable from the start of the test program (its
// runs of the scalar code); the library itself reads no environment.
inline constexpr const char* kScalarOnlyVariable = "TAVIX_NO_AVX512";

// No notices, a counter, readings starting at 1000 s and not advancing, an
// origin of 0 s, and AVX-512 as the processor offers it unless
// kScalarOnlyVariable forbids it.
void reset_platform_double();

const std::vector<Notice>& recorded_notices();

// Reading n (from 0 after this call) shows start + n x step seconds.
void script_clock(double startSeconds, double secondsPerReading);

// The reading an ElapsedClock takes as its origin when it is made (the
// library's own clock is made on its first use in the process); it is not a
// scripted reading and is not counted by clock_readings().  With the default
// of 0 s a clock reads the scripted readings as they are.
void script_clock_origin(double seconds);

// Whether the platform reports a performance counter (read by an
// ElapsedClock when it is constructed).
void set_counter_available(bool available);

// Clock readings (counter or tick count) since the last reset or script.
int clock_readings();

}  // namespace tavix::testing
