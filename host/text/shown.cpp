#include "host/text/shown.h"

#include <cstdio>

namespace tavix::host {

namespace {

// The length of the UTF-8 sequence that starts `text`, or 0 when it is not one.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t n = lead >= 0xF0 && lead <= 0xF4   ? 4
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                                                         : 0;
    if (n == 0 || text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return n;
}

// One character of `text` as messages show it, appended to `to`; the bytes
// it takes.
std::size_t show_character(std::string_view text, std::string& to) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    std::size_t n = 1;
    if (c >= 0x20 && c < 0x7F) {
        to += static_cast<char>(c);
    } else if (c >= 0x80 && (n = utf8_length(text)) > 0) {
        to.append(text.substr(0, n));
    } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        to += escaped;
        n = 1;
    }
    return n;
}

}  // namespace

std::string shown(std::string_view text) {
    std::string s = "\"";
    std::size_t characters = 0;
    while (!text.empty()) {
        if (characters == kShownCharacters) {
            s += "…";
            break;
        }
        text.remove_prefix(show_character(text, s));
        ++characters;
    }
    return s + "\"";
}

std::string printable(std::string_view text) {
    std::string s;
    while (!text.empty()) text.remove_prefix(show_character(text, s));
    return s;
}

}  // namespace tavix::host
