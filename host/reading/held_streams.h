// Recordings that cannot be read twice: "-" names standard input, and a path
// may name a pipe or another stream that is not a regular file.  Each is
// read once, whole, and held for the run, so that it is sniffed as a file is
// (a tracker's export is told by its first line) and a command that reads
// its recording twice reads it again from memory.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tavix::host {

inline constexpr const char* kStandardInputName = "standard input";

// The bytes of standard input; read on the first call, by one thread.
std::string_view standard_input();

// The bytes of `stream` (`path` opened, not a regular file) up to its end,
// held until the process ends; InputError when it cannot be read.  Reading
// stops after a line longer than any recording's, which the reader then
// refuses with its line.
std::string_view hold_stream(std::FILE* stream, const std::string& path);
// What hold_stream holds for `path`; nothing when it was not read so.
std::optional<std::string_view> held_stream(const std::string& path);

}  // namespace tavix::host
