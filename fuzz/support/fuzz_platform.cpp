// The platform layer of the fuzz targets: notices are dropped, not shown
// (the correlation routine raises one for every short range), and the
// counter is the monotonic clock in nanoseconds from the start of the process, so
// that the fits' float start time stays exact whatever the machine's uptime;
// AVX-512 as the processor offers it.
#include <time.h>

#include <cstdint>

#include "frame/cpu_features.h"
#include "frame/platform.h"

namespace tavix::platform {
namespace {
std::int64_t monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
const std::int64_t origin = monotonic_nanoseconds();
}  // namespace

void show_notice(const char*, const char*) {}

std::int64_t counter_frequency() { return 1000000000; }

std::int64_t counter_reading() { return monotonic_nanoseconds() - origin + 1000000000; }

std::uint32_t tick_count() { return static_cast<std::uint32_t>((monotonic_nanoseconds() - origin) / 1000000 + 1000); }

bool avx512_usable() {
    static const bool usable = processor_offers_avx512();
    return usable;
}

}  // namespace tavix::platform
