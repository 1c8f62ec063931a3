// The platform on Windows: MessageBoxA, the performance counter,
// GetTickCount, and AVX-512 where the system says it supports it
// (IsProcessorFeaturePresent) and the processor has each part the library
// uses.
#include <windows.h>

#include "cpu_features.h"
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

// The system's word first: a system that does not report AVX-512 (an older
// one, or one whose host hides it) keeps the scalar code even where XGETBV
// shows the state enabled.
bool avx512_usable() {
    static const bool usable =
        IsProcessorFeaturePresent(PF_AVX512F_INSTRUCTIONS_AVAILABLE) && processor_offers_avx512();
    return usable;
}

}  // namespace tavix::platform
