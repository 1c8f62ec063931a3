// Text from a recording or a command line as messages show it: control
// bytes and bytes that are not UTF-8 escaped as \xNN.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavix::host {

inline constexpr std::size_t kShownCharacters = 64;

// A cell or name as messages show it: in quotes, cut to 64 characters with
// "…", bytes that do not print as \xNN.
std::string shown(std::string_view text);
// The same, whole and without quotes: for a message holding names (paths).
std::string printable(std::string_view text);

}  // namespace tavix::host
