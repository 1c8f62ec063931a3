// A file opened for reading.  A FIFO is opened only once a writer has it
// open: after `writerWait` seconds without one, InputError (and every later
// open of that path gives up at once), so that a run over several
// recordings goes on without it.  One implementation per platform
// (open_for_reading_linux.cpp, open_for_reading_windows.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace tavix::host {

inline constexpr double kWriterWaitSeconds = 60;

// The stream, or null (errno says why) when the file cannot be opened.
std::FILE* open_for_reading(const std::string& path, double writerWait);

}  // namespace tavix::host
