// A recording piped in: "-" names standard input, read once, whole, and held
// for the run (a command that reads its recording twice reads it again from
// memory).
#pragma once

#include <string>
#include <string_view>

namespace tavix::tool {

inline constexpr const char* kStandardInputName = "standard input";

// The bytes of standard input; read on the first call, by one thread.
std::string_view standard_input();

}  // namespace tavix::tool
