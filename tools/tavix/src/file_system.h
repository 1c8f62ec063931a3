// What the tool asks of the file system and the process to keep every file
// it reads or writes safe; one implementation per platform
// (file_system_linux.cpp, file_system_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tavix::tool::files {

// Which file a path or an open stream is, however it was named.
struct Identity {
    std::uint64_t device = 0, file = 0;
    bool operator==(const Identity&) const = default;
};

enum class Kind { Regular, Directory, Other };

struct Status {
    Kind kind;
    Identity identity;
    unsigned mode;     // permission bits, to give a replacement
    bool readOnly;     // no write permission for anyone
    unsigned links;    // hard links to the file
};

// The file `path` names, following symbolic links; nothing when no such
// file exists.  `error` says why when it exists but cannot be examined.
std::optional<Status> status(const std::string& path, std::string& error);

// The file behind an open stream (standard output, a recording being read).
std::optional<Identity> identity_of(std::FILE* stream);

// Whether the user may write the file `path`, or create files in the
// directory `path`.
bool may_write(const std::string& path);

// The path with every symbolic link resolved (the path itself when it
// cannot be resolved).
std::string resolve_links(const std::string& path);

// A new, empty file beside `target` with a unique name, open for writing,
// and its name; nothing (and `error` says why) when it cannot be made.
std::FILE* create_temporary(const std::string& target, std::string& name, std::string& error);

// Gives the open temporary the permission bits a replaced file had, or
// those a new file gets.
void set_mode(std::FILE* temporary, std::optional<unsigned> replacedMode);

// Flushes what was written to the disk itself; false on a failure.
bool flush_to_disk(std::FILE* stream);

// Moves the temporary onto `target`, replacing it; false (and `error`) on a
// failure.
bool replace(const std::string& temporary, const std::string& target, std::string& error);

// Makes an interruption (SIGINT, SIGTERM) remove the temporaries named by
// `names[0..*count - 1]` (null entries skipped) before the process ends as
// the signal says; and a write to a closed pipe end the process with
// SIGPIPE, as other tools do, even when the parent ignored it.
void guard_temporaries(const char* const* names, const volatile int* count);

}  // namespace tavix::tool::files
