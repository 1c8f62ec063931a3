// The file system and the process on Linux (POSIX calls).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "writing/file_system.h"

namespace tavix::tool::files {

namespace {

Identity identity(const struct stat& s) {
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

// The temporaries a signal removes: fixed storage, read by the handler.  A
// temporary is named relative to its directory, held open, so that it is
// found even after the directory was moved.
struct Slot {
    volatile sig_atomic_t used;
    int directory;
    char name[NAME_MAX + 1];
};
constexpr int kSlots = 64;
Slot slots[kSlots];
std::mutex slotsLock;

// The signals that end the run: those a user or the system sends, and
// those of a fault in the process itself.
constexpr int kSent[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGPIPE};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
// What a fault signal did before the guard (the default, or a sanitizer's
// report), done once the temporaries are gone.
struct sigaction beforeTheGuard[NSIG];

extern "C" void remove_temporaries_and_die(int signal) {
    for (Slot& s : slots)
        if (s.used) unlinkat(s.directory, s.name, 0);
    struct sigaction then {};
    then.sa_handler = SIG_DFL;
    for (const int fault : kFaults)
        if (signal == fault && beforeTheGuard[signal].sa_handler != SIG_IGN) then = beforeTheGuard[signal];
    sigaction(signal, &then, nullptr);
    // Blocked while the handler runs: taken as it returns (a fault comes
    // back at its instruction), so the process ends as without the guard.
    raise(signal);
}

std::string parent_of(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void free_slot(int slot) {
    const std::lock_guard<std::mutex> hold(slotsLock);
    slots[slot].used = 0;
    close(slots[slot].directory);
}

}  // namespace

std::optional<Status> status(const std::string& path, std::string& error) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        if (errno != ENOENT) error = std::strerror(errno);
        return std::nullopt;
    }
    const Kind kind = S_ISREG(s.st_mode) ? Kind::Regular : S_ISDIR(s.st_mode) ? Kind::Directory : Kind::Other;
    const bool readOnly = (s.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return Status{
        kind,     identity(s), static_cast<unsigned>(s.st_mode & 07777), readOnly, static_cast<unsigned>(s.st_nlink),
        s.st_uid, s.st_gid};
}

std::optional<Identity> identity_of(std::FILE* stream) {
    struct stat s;
    if (fstat(fileno(stream), &s) != 0) return std::nullopt;
    return identity(s);
}

bool is_regular_file(std::FILE* stream) {
    struct stat s;
    return fstat(fileno(stream), &s) == 0 && S_ISREG(s.st_mode);
}

std::string claim_standard_streams() {
    std::string problem;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0) {
            if (fd == STDOUT_FILENO) problem = "it is closed";
            const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (held >= 0 && held != fd) close(held);  // not the lowest free descriptor: leave it
        } else if (fd == STDOUT_FILENO && (flags & O_ACCMODE) == O_RDONLY) {
            problem = "it is open for reading only";
        }
    }
    return problem;
}

bool may_write(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

std::string resolve_links(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

Temporary create_temporary(const std::string& target, std::string& error, bool& noSpace) {
    noSpace = false;
    const auto fail = [&](int code) {
        error = std::strerror(code);
        noSpace = code == ENOSPC || code == EDQUOT;
        return Temporary{};
    };
    const int directory = open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return fail(errno);
    const std::lock_guard<std::mutex> hold(slotsLock);
    int slot = 0;
    while (slot < kSlots && slots[slot].used) ++slot;
    if (slot == kSlots) {
        close(directory);
        return fail(EMFILE);
    }
    Slot& s = slots[slot];
    s.directory = directory;
    int fd = -1;
    std::random_device entropy;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(entropy()));
        std::string name = name_of(target);
        name.resize(std::min<std::size_t>(name.size(), NAME_MAX - std::strlen(suffix)));
        name += suffix;
        // Named in the slot before it exists, so that a signal never finds
        // it made but not yet named.
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.used = 1;
        fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) s.used = 0;  // another file's name, or none made
        if (fd < 0 && errno != EEXIST) break;
    }
    std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!stream) {
        const int code = errno;
        if (fd >= 0) {
            close(fd);
            unlinkat(directory, s.name, 0);
            s.used = 0;
        }
        close(directory);
        return fail(code);
    }
    return {slot, stream};
}

void set_mode(std::FILE* temporary, std::optional<unsigned> replacedMode) {
    mode_t mode = 0;
    if (replacedMode) {
        mode = static_cast<mode_t>(*replacedMode);
    } else {
        // What creat() would give a new file: 0666 less the umask.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    [[maybe_unused]] const int ignored = fchmod(fileno(temporary), mode);
}

bool keep_owner(std::FILE* temporary, const Status& replaced, std::string& error) {
    struct stat s;
    if (fstat(fileno(temporary), &s) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (s.st_uid == replaced.owner && s.st_gid == replaced.group) return true;
    if (fchown(fileno(temporary), replaced.owner, replaced.group) == 0) return true;
    if (s.st_uid != replaced.owner)
        error = "the file belongs to another user (uid " + std::to_string(replaced.owner) +
                "), and a replacement would be yours; name another file";
    else
        error = "the file's group (gid " + std::to_string(replaced.group) +
                ") cannot be given to a replacement by you; name another file";
    return false;
}

namespace {

// The names of a file's extended attributes (a list of strings each ended
// by a zero byte, as listxattr gives them); false when they cannot be read.
bool attribute_names(const std::function<ssize_t(char*, std::size_t)>& list, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) return errno == ENOTSUP;  // a file system without them: none
        std::string all(static_cast<std::size_t>(size), '\0');
        const ssize_t got = list(all.data(), all.size());
        if (got < 0 && errno == ERANGE) continue;  // grown meanwhile
        if (got < 0) return false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got); at = all.find('\0', at) + 1)
            names.emplace_back(all.c_str() + at);
        return true;
    }
}

bool attribute_value(const std::function<ssize_t(void*, std::size_t)>& get, std::string& value) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = get(value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }
}

}  // namespace

bool keep_attributes(std::FILE* temporary, const std::string& replaced, std::string& error) {
    const int fd = fileno(temporary);
    const char* path = replaced.c_str();
    const auto failed = [&](const std::string& what) {
        error = what + ": " + std::strerror(errno) + "; name another file";
        return false;
    };
    std::vector<std::string> kept, had;
    if (!attribute_names([&](char* to, std::size_t n) { return listxattr(path, to, n); }, kept))
        return failed("its extended attributes cannot be read");
    if (!attribute_names([&](char* to, std::size_t n) { return flistxattr(fd, to, n); }, had))
        return failed("the extended attributes of its replacement cannot be read");
    // What the temporary got from its directory (a default access control
    // list) and the file does not have goes; a security label is the
    // system's to give.
    for (const std::string& name : had)
        if (std::find(kept.begin(), kept.end(), name) == kept.end() && name.rfind("security.", 0) != 0 &&
            fremovexattr(fd, name.c_str()) != 0)
            return failed("its replacement's extended attribute " + name + " cannot be removed");
    std::string value, now;
    for (const std::string& name : kept) {
        if (!attribute_value([&](void* to, std::size_t n) { return getxattr(path, name.c_str(), to, n); }, value))
            return failed("its extended attribute " + name + " cannot be read");
        if (attribute_value([&](void* to, std::size_t n) { return fgetxattr(fd, name.c_str(), to, n); }, now) &&
            now == value)
            continue;
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return failed("its extended attribute " + name + " cannot be given to a replacement");
    }
    return true;
}

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

bool directory_in_place(const Temporary& temporary, const std::string& target) {
    struct stat held, named;
    return fstat(slots[temporary.slot].directory, &held) == 0 && stat(parent_of(target).c_str(), &named) == 0 &&
           identity(held) == identity(named);
}

bool replace(Temporary& temporary, const std::string& target, std::string& error) {
    const Slot& s = slots[temporary.slot];
    if (renameat(s.directory, s.name, s.directory, name_of(target).c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    free_slot(temporary.slot);
    temporary.slot = -1;
    return true;
}

void remove_temporary(Temporary& temporary) {
    if (temporary.slot < 0) return;
    unlinkat(slots[temporary.slot].directory, slots[temporary.slot].name, 0);
    free_slot(temporary.slot);
    temporary.slot = -1;
}

void guard_temporaries() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    sigemptyset(&action.sa_mask);
    for (const int s : kSent) sigaddset(&action.sa_mask, s);  // one handler at a time
    for (const int s : kFaults) sigaddset(&action.sa_mask, s);
    for (const int s : kSent) sigaction(s, &action, nullptr);
    static std::once_flag saved;
    std::call_once(saved, [] {
        for (const int s : kFaults) sigaction(s, nullptr, &beforeTheGuard[s]);
    });
    for (const int s : kFaults) sigaction(s, &action, nullptr);
}

void end_now(ExitStatus status) {
    for (Slot& s : slots)
        if (s.used) unlinkat(s.directory, s.name, 0);
    std::fflush(stderr);
    _exit(code(status));
}

}  // namespace tavix::tool::files
