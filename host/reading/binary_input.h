// Standard input read as bytes, line ends as they are (one implementation
// per platform: binary_input_linux.cpp, binary_input_windows.cpp).
#pragma once

namespace tavix::host {

void read_standard_input_as_bytes();

}  // namespace tavix::host
