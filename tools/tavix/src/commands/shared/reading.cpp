#include "commands/shared/reading.h"

#include <atomic>
#include <cstdio>
#include <optional>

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

// --give-up-after where given, else the default (the fit refuses one not above 0).
double writer_wait_of(std::optional<double> given) {
    return given && *given > 0 ? *given : host::kWriterWaitSeconds;
}

}  // namespace

double writer_wait(const Options& o) {
    const bool given = o.knows("give-up-after") && o.has("give-up-after");
    return writer_wait_of(given ? o.number("give-up-after") : std::nullopt);
}

LoadRequest load_request(const RecordingSettings& s) {
    LoadRequest request = s.reading;
    request.reading.writerWait = writer_wait_of(s.has("give-up-after") ? std::optional(s.fit.giveUpAfter) : std::nullopt);
    request.reading.opened = register_input;
    request.reading.say = say_once_per_run;
    return request;
}

}  // namespace tavix::tool
