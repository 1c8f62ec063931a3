// A regular file that a command reads more than once is proven to be the
// same each time it is read again: the same file (device and number), of the
// same size, modified and changed at the same times when it is opened again,
// and holding the same bytes (a digest of the whole pass) when the pass
// ends; any difference is an InputError, "the recording changed during the
// run".  The change time cannot be set back by a user, so an edit in place is
// seen even when the modification time was restored; the digest holds for
// the bytes themselves.  The state of an open file: one implementation per
// platform (file_state_linux.cpp, file_state_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/reading/byte_digest.h"

namespace tavix::host {

struct FileState {
    std::uint64_t device = 0, file = 0, size = 0;
    std::int64_t modified = 0, changed = 0;  // in the platform's units (ns on Linux)
    bool operator==(const FileState&) const = default;
};

// The state of the file `stream` is open on; nothing when it cannot be
// examined.
std::optional<FileState> state_of(std::FILE* stream);

// What a pass over a file saw: the file when it was opened, and its bytes.
struct FilePass {
    std::optional<FileState> opened;
    ByteDigest bytes;
};

// InputError: the recording at `path` changed during the run, as `how` says.
[[noreturn]] void recording_changed(const std::string& path, const std::string& how);

// The file `again` is open on, opened for another pass over what `first`
// read: InputError unless it is still that file, unchanged.
void check_opened_again(const FilePass& first, std::FILE* again, const std::string& path);
// The end of that pass (`again` its record): InputError unless it read the
// bytes the first pass read and the file is still unchanged.
void check_read_again(const FilePass& first, const FilePass& again, std::FILE* file, const std::string& path);

}  // namespace tavix::host
