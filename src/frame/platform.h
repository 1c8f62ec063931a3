// What the platform supplies to the library: the notice box, the raw clock
// sources and whether AVX-512 may be used.  The build links one implementation per platform
// (platform_linux.cpp, platform_windows.cpp); the tests link a double.
#pragma once

#include <cstdint>

namespace tavix::platform {

// Shows a modal notice with a single OK button and returns once it has been
// dismissed; the answer is ignored.
void show_notice(const char* text, const char* caption);

// The frequency of the high-resolution performance counter in counts per
// second, or 0 when there is no such counter.
std::int64_t counter_frequency();

// The current reading of the performance counter.
std::int64_t counter_reading();

// Milliseconds since an arbitrary origin, wrapping at 2^32.
std::uint32_t tick_count();

// Whether AVX-512 F, BW, DQ and VL may be used: the processor has them and
// the system saves their registers.  The answer cannot change while the
// process runs; the real layers ask once, on the first question.  No result
// depends on it.
bool avx512_usable();

}  // namespace tavix::platform
