#include "platform_double.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "frame/cpu_features.h"
#include "frame/platform.h"

namespace tavix::testing {
namespace {
// TAVIX_NO_AVX512 set to anything but "" or "0": the test program's run of
// the scalar code where the processor could run the AVX-512 code.
bool scalar_only_asked() {
    const char* value = std::getenv(kScalarOnlyVariable);
    return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
}

struct State {
    std::vector<Notice> notices;
    bool counterAvailable = true;
    double start = 1000.0;
    double step = 0.0;
    int readings = 0;
    double origin = 0.0;
    bool originPending = false;  // the next reading is a new clock's origin
    bool avx512 = processor_offers_avx512() && !scalar_only_asked();
};
State& state() {
    static State s;
    return s;
}
double next_reading_seconds() {
    State& s = state();
    // The origin is handed out once and leaves the reading count alone, so the script still begins
    // at reading 0.
    if (s.originPending) {
        s.originPending = false;
        return s.origin;
    }
    return s.start + s.step * s.readings++;
}
}  // namespace

void reset_platform_double() { state() = State{}; }
const std::vector<Notice>& recorded_notices() { return state().notices; }
void script_clock(double startSeconds, double secondsPerReading) {
    state().start = startSeconds;
    state().step = secondsPerReading;
    state().readings = 0;
}
void script_clock_origin(double seconds) { state().origin = seconds; }
void set_counter_available(bool available) { state().counterAvailable = available; }
int clock_readings() { return state().readings; }

}  // namespace tavix::testing

namespace tavix::platform {

void show_notice(const char* text, const char* caption) {
    testing::state().notices.push_back({text, caption});
}

// A clock asks for the frequency once, when it is made, and then takes its
// origin reading.
std::int64_t counter_frequency() {
    // Set even when the counter is reported unavailable, so a clock that falls back to tick_count
    // also gets its origin first.
    testing::state().originPending = true;
    return testing::state().counterAvailable ? testing::kCounterFrequency : 0;
}

std::int64_t counter_reading() {
    return std::llround(testing::next_reading_seconds() * static_cast<double>(testing::kCounterFrequency));
}

std::uint32_t tick_count() {
    return static_cast<std::uint32_t>(std::llround(testing::next_reading_seconds() * 1000.0));
}

bool avx512_usable() { return testing::state().avx512; }

}  // namespace tavix::platform
