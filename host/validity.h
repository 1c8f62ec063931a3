// The validity byte as every routine of the library reads it: a sample
// counts when its byte, taken as signed, is 1 or more.
#pragma once

#include <cstdint>

namespace tavix::host {

inline bool is_valid(std::uint8_t byte) { return static_cast<std::int8_t>(byte) >= 1; }

}  // namespace tavix::host
