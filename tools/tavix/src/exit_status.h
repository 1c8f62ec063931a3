// How the tool's commands fail.  Bad input is the host library's error: the
// tool prints its one-line message and leaves with status 2.
#pragma once

#include "host/input_error.h"

namespace tavix::tool {

using host::InputError;

}  // namespace tavix::tool
