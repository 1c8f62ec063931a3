// The platform on Linux: a notice goes to the calling thread's notice sink
// when the host has set one (tavix_set_notice_sink), and otherwise to
// standard error as one line, "CAPTION: TEXT", in a single write; the
// counter is CLOCK_MONOTONIC in nanoseconds; AVX-512 is what the C library
// reports usable.
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "Tavix_Lib.h"
#include "c_library_avx512_linux.h"
#include "notice_sink_linux.h"
#include "platform.h"

namespace {

// The host's choice for its own thread, as the host's errno or floating-point
// control word is: set only by the host, read only by a notice, and never
// changed by a routine.  Constant-initialised with a trivial destructor, so a
// thread that never sets it costs nothing and no thread-exit hook is needed.
thread_local tavix::platform::NoticeSink threadNoticeSink{nullptr, nullptr};

void write_notice_line(const char* text, const char* caption) {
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

}  // namespace

TAVIX_API(void) tavix_set_notice_sink(tavix_notice_sink sink, void* context) { threadNoticeSink = {sink, context}; }

namespace tavix::platform {

NoticeSink exchange_notice_sink(NoticeSink sink) {
    const NoticeSink replaced = threadNoticeSink;
    threadNoticeSink = sink;
    return replaced;
}

void show_notice(const char* text, const char* caption) {
    const NoticeSink current = threadNoticeSink;
    if (current.sink != nullptr) {
        current.sink(text, caption, current.context);
        return;
    }
    write_notice_line(text, caption);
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

bool avx512_usable() {
    static const bool usable = c_library_reports_avx512();
    return usable;
}

}  // namespace tavix::platform
