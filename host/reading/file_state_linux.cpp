/*
 * Takes a file's identity, size and times from the open descriptor, so a rename of the path cannot
 * mislead it.
 */
#include <sys/stat.h>

#include "host/reading/file_state.h"

namespace tavix::host {

std::optional<FileState> state_of(std::FILE* stream) {
    struct stat s;
    if (fstat(fileno(stream), &s) != 0) return std::nullopt;
    // One count of nanoseconds: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileState{static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
                     static_cast<std::uint64_t>(s.st_size), nanoseconds(s.st_mtim), nanoseconds(s.st_ctim)};
}

}  // namespace tavix::host
