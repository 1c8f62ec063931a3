// The validity byte as every routine of the library reads it: a sample
// counts when its byte, taken as signed, is 1 or more.
#pragma once

#include "validity.h"

namespace tavix::tool {

using host::is_valid;

}  // namespace tavix::tool
