// How the tool's commands fail.
#pragma once

#include <stdexcept>

namespace tavix::tool {

// Bad input: a one-line message that names file, line and column where it
// can.  The tool prints it and leaves with status 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tavix::tool
