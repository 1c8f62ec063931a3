/*
 * Reads standard input whole into a static string on the first call; later calls view the same
 * bytes.
 */
#include "standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "terminal.h"

namespace tavix::tool {

std::string_view standard_input() {
    static const std::string text = [] {
        read_standard_input_as_bytes();
        std::string bytes;
        char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
        // fread returns 0 both at the end of input and on an error, so only ferror tells them
        // apart.
        if (std::ferror(stdin)) throw InputError(std::string("standard input: cannot read: ") + std::strerror(errno));
        return bytes;
    }();
    return text;
}

}  // namespace tavix::tool
