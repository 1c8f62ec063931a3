#include "commands/shared/reading.h"

#include <atomic>
#include <cstdio>

#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

namespace {

// A file the reader opens is an input of the run: no output may replace it.
void register_input(std::FILE* opened, const std::string& path) {
    if (const auto identity = files::identity_of(opened)) note_input(*identity, path);
}

void say_once_per_run(const std::string& line) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "tavix: %s (said once per run)\n", host::printable(line).c_str());
}

}  // namespace

double writer_wait(const Options& o) {
    if (!o.knows("give-up-after") || !o.has("give-up-after")) return host::kWriterWaitSeconds;
    const double seconds = *o.number("give-up-after");
    return seconds > 0 ? seconds : host::kWriterWaitSeconds;  // the fit refuses it
}

LoadRequest load_request(const Options& o) {
    LoadRequest request = requested_reading(o);
    request.reading.writerWait = writer_wait(o);
    request.reading.opened = register_input;
    request.reading.say = say_once_per_run;
    return request;
}

}  // namespace tavix::tool
