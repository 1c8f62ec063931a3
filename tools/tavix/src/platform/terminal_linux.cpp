/*
 * Asks isatty about standard error's file descriptor; 1 means a terminal.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace tavix::tool {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tavix::tool
