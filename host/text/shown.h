// Text as the tools show it to a person, in messages, plots and pages, so
// that it stays text: printable ASCII and valid UTF-8 as they are; an ASCII
// control, or a byte that is no part of valid UTF-8 (a Latin-1 degree sign,
// an overlong form, a surrogate), as \xNN; a C1 control (U+0080 to U+009F,
// which terminals obey), a bidirectional control (which reorders what is
// shown around it: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) and U+FFFE, U+FFFF (no characters of XML) as \uXXXX.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavix::host {

inline constexpr std::size_t kShownCharacters = 64;

// Appends the character that starts `text` (not empty) to `to` as shown;
// the bytes of `text` it stands for.
std::size_t show_character(std::string_view text, std::string& to);

// A cell or name as messages show it: in quotes, cut to 64 characters with
// "…".
std::string shown(std::string_view text);
// The same, whole and without quotes: for a message holding names (paths).
std::string printable(std::string_view text);

}  // namespace tavix::host
