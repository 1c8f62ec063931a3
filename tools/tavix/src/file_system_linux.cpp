// The file system and the process on Linux (POSIX calls).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_system.h"

namespace tavix::tool::files {

namespace {

// Answers questions about files through stat and its relatives, and supports writing by way of a
// temporary that is later renamed onto its target. Device and inode together identify a file, so
// two names for one file compare equal. Failures come back as return values, some with the
// system's errno text. The signal handler reaches the list of temporaries through two file-wide
// pointers, which guard_temporaries sets.
Identity identity(const struct stat& s) {
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

// A signal handler receives only the signal number, so the list has to be reachable from here. The
// caller keeps ownership, and both arrays must outlive the guard.
const char* const* guardedNames = nullptr;
const volatile int* guardedCount = nullptr;

extern "C" void remove_temporaries_and_die(int signal) {
    if (guardedNames && guardedCount)
        for (int i = 0; i < *guardedCount; ++i)
            if (guardedNames[i]) unlink(guardedNames[i]);
    ::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs, so it takes effect on return, now with the
    // default action: the parent sees a death by that signal, not an ordinary exit.
    raise(signal);
}

}  // namespace

std::optional<Status> status(const std::string& path, std::string& error) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        // A file that does not exist leaves error untouched, so callers need to pass it in empty
        // to tell absence from failure.
        if (errno != ENOENT) error = std::strerror(errno);
        return std::nullopt;
    }
    const Kind kind = S_ISREG(s.st_mode) ? Kind::Regular : S_ISDIR(s.st_mode) ? Kind::Directory : Kind::Other;
    // Judged by the permission bits alone; may_write asks about the current user instead.
    const bool readOnly = (s.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return Status{kind, identity(s), static_cast<unsigned>(s.st_mode & 07777), readOnly,
                  static_cast<unsigned>(s.st_nlink)};
}

std::optional<Identity> identity_of(std::FILE* stream) {
    struct stat s;
    if (fstat(fileno(stream), &s) != 0) return std::nullopt;
    return identity(s);
}

bool may_write(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

std::string resolve_links(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::FILE* create_temporary(const std::string& target, std::string& name, std::string& error) {
    std::string pattern = target + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        // errno is copied first, since close and unlink may overwrite it.
        error = std::strerror(errno);
        close(fd);
        unlink(pattern.c_str());
        return nullptr;
    }
    name = pattern;
    return stream;
}

void set_mode(std::FILE* temporary, std::optional<unsigned> replacedMode) {
    mode_t mode = 0;
    if (replacedMode) {
        mode = static_cast<mode_t>(*replacedMode);
    } else {
        // What creat() would give a new file: 0666 less the umask.
        const mode_t mask = umask(0);
        // The umask can be read only by setting it, so it is put back at once. A umask of 022
        // gives 0644.
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, hence the explicit mode.
    [[maybe_unused]] const int ignored = fchmod(fileno(temporary), mode);
}

// fflush comes first: fsync sees only what has left the stream's own buffer.
bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

bool replace(const std::string& temporary, const std::string& target, std::string& error) {
    if (rename(temporary.c_str(), target.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void guard_temporaries(const char* const* names, const volatile int* count) {
    // The pointers are set before the handlers are installed, so an early signal already finds the
    // list.
    guardedNames = names;
    guardedCount = count;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

}  // namespace tavix::tool::files
