// What the tool asks of the file system and the process to keep every file
// it reads or writes safe; one implementation per platform
// (file_system_linux.cpp, file_system_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "exit_status.h"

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
    std::uint32_t owner = 0, group = 0;
};

// The file `path` names, following symbolic links; nothing when no such
// file exists.  `error` says why when it exists but cannot be examined.
std::optional<Status> status(const std::string& path, std::string& error);

// The file behind an open stream (standard output, a recording being read).
std::optional<Identity> identity_of(std::FILE* stream);
// Whether the stream is open on a regular file.
bool is_regular_file(std::FILE* stream);

// Run once before anything is opened: what keeps standard output from
// being written at all ("it is closed", "it is open for reading only"), or
// "" when nothing does.  A closed standard stream is held open on the null
// device, so that no file the run opens takes its place.
std::string claim_standard_streams();

// Whether the user may write the file `path`, or create files in the
// directory `path`.
bool may_write(const std::string& path);

// The path with every symbolic link resolved (the path itself when it
// cannot be resolved).
std::string resolve_links(const std::string& path);

// A temporary: a new, empty file beside `target` with a unique name, open
// for writing.  Its slot lets an interruption remove it, and lets it be
// found even when its directory is moved during the run.
struct Temporary {
    int slot = -1;  // -1: none
    std::FILE* stream = nullptr;
};
// Nothing (and `error` says why; `noSpace` when the file system is full or
// out of files) when it cannot be made.
Temporary create_temporary(const std::string& target, std::string& error, bool& noSpace);

// Gives the open temporary the permission bits a replaced file had, or
// those a new file gets.
void set_mode(std::FILE* temporary, std::optional<unsigned> replacedMode);

// Gives the temporary the owner and group of the file it replaces; false
// (and `error` says why) when this user may not.
bool keep_owner(std::FILE* temporary, const Status& replaced, std::string& error);

// Gives the temporary the extended attributes of the file `replaced` (and
// with them its access control list), and only those; false (and `error`
// says which and why) when one cannot be read or given, where the file
// system keeps them at all.  Windows: nothing (a replacement has the access
// of a new file in its directory, and no alternate data stream).
bool keep_attributes(std::FILE* temporary, const std::string& replaced, std::string& error);

// Flushes what was written to the disk itself; false on a failure.
bool flush_to_disk(std::FILE* stream);

// Whether the directory the temporary was made in is still where it was.
bool directory_in_place(const Temporary& temporary, const std::string& target);

// Moves the temporary onto `target` (in the same directory), replacing it,
// and frees its slot; false (and `error`) on a failure.
bool replace(Temporary& temporary, const std::string& target, std::string& error);

// Removes the temporary (its stream already closed) and frees its slot.
void remove_temporary(Temporary& temporary);

// Makes an interruption or a fatal signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGPIPE, and those of a fault:
// SIGSEGV, SIGBUS, SIGABRT, SIGFPE) remove every temporary before the
// process ends as the signal says (a core dump as without the guard); and a
// write to a closed pipe end the process with SIGPIPE, as other tools do,
// even when the parent ignored it.
void guard_temporaries();

// Ends the process at once, from any thread, with exit status `status`:
// every temporary is removed first and nothing is put in place (standard
// output, spooled, gets nothing).  For a run that must stop while a library
// call cannot be stopped.
[[noreturn]] void end_now(ExitStatus status);

}  // namespace tavix::tool::files
