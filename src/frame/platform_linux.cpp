// The platform on Linux: the notice goes to standard error as one line,
// "CAPTION: TEXT", in a single write; the counter is CLOCK_MONOTONIC in
// nanoseconds.
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform.h"

namespace tavix::platform {

void show_notice(const char* text, const char* caption) {
    char line[512];
    const std::size_t captionLength = std::strlen(caption);
    const std::size_t textLength = std::strlen(text);
    if (captionLength + textLength + 3 > sizeof line) return;  // the library's texts are short
    std::size_t at = 0;
    std::memcpy(line + at, caption, captionLength);
    at += captionLength;
    line[at++] = ':';
    line[at++] = ' ';
    std::memcpy(line + at, text, textLength);
    at += textLength;
    line[at++] = '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, at);
}

std::int64_t counter_frequency() { return 1000000000; }

std::int64_t counter_reading() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint32_t tick_count() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace tavix::platform
