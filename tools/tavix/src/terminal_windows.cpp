/*
 * Handles the standard streams through the C runtime.
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "terminal.h"

namespace tavix::tool {

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

// Text mode would turn CRLF into LF and stop at Ctrl-Z.
void read_standard_input_as_bytes() { ::_setmode(::_fileno(stdin), _O_BINARY); }

}  // namespace tavix::tool
