/*
 * Walks text one character at a time, appending each either unchanged or as a visible escape.
 * show_character writes to the output and returns the bytes it used, which shown and printable
 * drop from the front until nothing is left. Bytes from 0x80 up are decoded first, so an escape
 * names a code point where the sequence is valid and a single byte where it is not.
 */
#include "host/text/shown.h"

#include <cstdio>

namespace tavix::host {

namespace {

// The code point of the valid UTF-8 sequence that starts `text`, and its
// length in bytes; 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // not overlong
        if (lead == 0xED) high = 0x9F;  // not a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // not overlong
        if (lead == 0xF4) high = 0x8F;  // not beyond U+10FFFF
    }
    // The length test comes before byte(1), which would otherwise read past a sequence cut off at
    // the end of the text.
    if (n == 0 || text.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Six bits per continuation byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return n;
}

// All of these lie at or below U+FFFF, so four hex digits are enough for the escape.
bool hidden(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::size_t show_character(std::string_view text, std::string& to) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    char escaped[12];
    if (c >= 0x20 && c < 0x7F) {
        to += static_cast<char>(c);
        return 1;
    }
    char32_t code = 0;
    const std::size_t n = c >= 0x80 ? utf8_sequence(text, code) : 0;
    // Uses up one byte only, so a valid character right after a stray byte is still shown whole.
    if (n == 0) {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        to += escaped;
        return 1;
    }
    if (hidden(code)) {
        std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
        to += escaped;
    } else {
        to.append(text.substr(0, n));
    }
    return n;
}

std::string shown(std::string_view text) {
    std::string s = "\"";
    std::size_t characters = 0;
    while (!text.empty()) {
        // Tested before a further character is taken, so a text of exactly 64 gets no "…"; an
        // escape counts as one character.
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
