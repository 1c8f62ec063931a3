/*
 * Puts standard input into binary mode, so CRLF and Ctrl-Z arrive untranslated.
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "host/reading/binary_input.h"

namespace tavix::host {

void read_standard_input_as_bytes() { ::_setmode(::_fileno(stdin), _O_BINARY); }

}  // namespace tavix::host
