// The platform on Windows: MessageBoxA, the performance counter and
// GetTickCount.
#include <windows.h>

#include "platform.h"

namespace tavix::platform {

void show_notice(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

std::int64_t counter_frequency() {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart;
}

std::int64_t counter_reading() {
    LARGE_INTEGER reading;
    QueryPerformanceCounter(&reading);
    return reading.QuadPart;
}

std::uint32_t tick_count() { return GetTickCount(); }

}  // namespace tavix::platform
