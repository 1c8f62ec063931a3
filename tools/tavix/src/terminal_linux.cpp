/*
 * Checks standard error through POSIX.
 */
#include <unistd.h>

#include "terminal.h"

namespace tavix::tool {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

// POSIX input has no text mode to leave.
void read_standard_input_as_bytes() {}

}  // namespace tavix::tool
