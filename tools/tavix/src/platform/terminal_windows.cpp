/*
 * Asks the C runtime about stderr's descriptor; any non-zero answer counts.
 */
#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace tavix::tool {

bool stderr_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace tavix::tool
