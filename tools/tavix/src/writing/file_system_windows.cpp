// The file system and the process on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "writing/file_system.h"

namespace tavix::tool::files {

namespace {

// The volume serial number and the 64-bit file index together name one file, whichever path led to
// it. The index comes in two halves: high 1 and low 2 give (1 << 32) | 2 = 4294967298. Nothing is
// returned when the handle cannot be queried.
std::optional<Identity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return Identity{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Reads the calling thread's last error code, so it has to run before another Windows call can
// overwrite that code. System messages end in a full stop and a line break, which are stripped so
// that the text fits inside a longer message.
std::string last_error() {
    char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        GetLastError(), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// The temporaries a signal removes: fixed storage, read by the handler.
struct Slot {
    // Set only after `name` is complete, so the handler and end_now don't delete by a half-written
    // name.
    volatile sig_atomic_t used;
    char name[MAX_PATH + 1];
};
constexpr int kSlots = 64;
Slot slots[kSlots];

// Restoring the default action before raising again lets the process end as the signal says;
// otherwise the handler would be entered again.
extern "C" void remove_temporaries_and_die(int signal) {
    for (Slot& s : slots)
        if (s.used) DeleteFileA(s.name);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

// `error` is written only for a failure other than "not found", so the caller must pass it in
// empty to tell a missing file from one that cannot be examined.
std::optional<Status> status(const std::string& path, std::string& error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) error = last_error();
        return std::nullopt;
    }
    // Asks for no access rights, only for metadata, and shares everything, so files that others
    // have open can still be examined. The backup flag is what lets a directory be opened at all.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    Identity id;
    unsigned links = 1;
    Kind kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Directory : Kind::Regular;
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(handle, &info)) {
            id = {info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
            links = info.nNumberOfLinks;
        }
        if (GetFileType(handle) != FILE_TYPE_DISK) kind = Kind::Other;
        CloseHandle(handle);
    } else {
        kind = Kind::Other;  // a device such as NUL
    }
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Only the read-only attribute feeds the mode. Owner and group stay 0, and keep_owner does not
    // look at them here.
    return Status{kind, id, readOnly ? 0444u : 0666u, readOnly, links};
}

// The handle still belongs to the stream and must not be closed here.
std::optional<Identity> identity_of(std::FILE* stream) {
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

bool may_write(const std::string& path) { return _access(path.c_str(), 2) == 0; }

std::string resolve_links(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

bool is_regular_file(std::FILE* stream) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_DISK;
}

std::string claim_standard_streams() {
    // -1 means the descriptor is not valid; -2 is what the runtime gives for a standard stream
    // connected to nothing.
    return _get_osfhandle(1) == -1 || _get_osfhandle(1) == -2 ? "it is closed" : "";
}

Temporary create_temporary(const std::string& target, std::string& error, bool& noSpace) {
    noSpace = false;
    int slot = 0;
    while (slot < kSlots && slots[slot].used) ++slot;
    if (slot == kSlots) {
        error = "too many output files in one run";
        return {};
    }
    std::random_device entropy;
    // Only a name already taken leads to another attempt with a new random suffix; other failures
    // end the search at once. The slot is marked used only on success, so a failed call leaves it
    // free.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(entropy()));
        const std::string candidate = target + suffix;
        // Keeps the copy into the slot within its MAX_PATH + 1 bytes. The suffix has 13 characters
        // (".tmp-" and eight digits), so with MAX_PATH at 260 a target may have up to 247.
        if (candidate.size() > MAX_PATH) {
            error = "the path is too long";
            return {};
        }
        // Shared for deletion, so that end_now can remove it while it is open.
        const HANDLE handle =
            CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS) continue;
            noSpace = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
            error = last_error();
            return {};
        }
        // From here the descriptor owns the handle, and after _fdopen the stream owns the
        // descriptor. Each failure path therefore closes only the outermost owner before deleting
        // the file.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            error = std::strerror(errno);
            CloseHandle(handle);
            DeleteFileA(candidate.c_str());
            return {};
        }
        std::FILE* stream = _fdopen(fd, "wb");
        if (!stream) {
            error = std::strerror(errno);
            _close(fd);
            DeleteFileA(candidate.c_str());
            return {};
        }
        std::memcpy(slots[slot].name, candidate.c_str(), candidate.size() + 1);
        slots[slot].used = 1;
        return {slot, stream};
    }
    error = "no free temporary name";
    return {};
}

void set_mode(std::FILE*, std::optional<unsigned>) {}  // a replaced file is writable, as a new one is

// Two layers in this order: fflush hands the C buffer to Windows, then FlushFileBuffers sends it
// to the disk.
bool flush_to_disk(std::FILE* stream) {
    return std::fflush(stream) == 0 &&
           FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
}

bool keep_owner(std::FILE*, const Status&, std::string&) { return true; }  // a new file is the writer's

bool keep_attributes(std::FILE*, const std::string&, std::string&) { return true; }

bool directory_in_place(const Temporary&, const std::string&) { return true; }  // an open file pins it

bool replace(Temporary& temporary, const std::string& target, std::string& error) {
    // On failure the slot stays in use, so remove_temporary can still delete the file.
    if (!MoveFileExA(slots[temporary.slot].name, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = last_error();
        return false;
    }
    slots[temporary.slot].used = 0;
    temporary.slot = -1;
    return true;
}

void remove_temporary(Temporary& temporary) {
    // A slot of -1 makes this harmless after replace() or a second call, which Outputs::discard
    // relies on.
    if (temporary.slot < 0) return;
    DeleteFileA(slots[temporary.slot].name);
    slots[temporary.slot].used = 0;
    temporary.slot = -1;
}

void guard_temporaries() {
    for (const int s : {SIGINT, SIGTERM, SIGSEGV, SIGABRT, SIGFPE}) std::signal(s, remove_temporaries_and_die);
}

void end_now(ExitStatus status) {
    for (Slot& s : slots)
        if (s.used) DeleteFileA(s.name);  // gone once the process's handles close
    // TerminateProcess does not flush C streams, so pending messages have to go out first.
    std::fflush(stderr);
    // At once: the other threads may be inside the library's calls.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code(status)));
    // Keeps the function from returning, as its [[noreturn]] declaration demands.
    for (;;) Sleep(INFINITE);
}

}  // namespace tavix::tool::files
