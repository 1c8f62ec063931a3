// The process's standard streams: whether standard error is a terminal (a
// progress line is for a person), and standard input as bytes.
#pragma once

namespace tavix::tool {

bool stderr_is_terminal();
// Standard input is read as bytes, line ends as they are.
void read_standard_input_as_bytes();

}  // namespace tavix::tool
