// How reading a recording and the rules around the routines fail on what
// they are given.
#pragma once

#include <stdexcept>

namespace tavix::host {

// Bad input: a one-line message that names file, line and column where it
// can.  The command-line tool prints it and leaves with status 2; the C API
// hands it back as its message.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tavix::host
