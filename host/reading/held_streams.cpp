#include "host/reading/held_streams.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "host/input_error.h"
#include "host/reading/binary_input.h"
#include "host/reading/table.h"

namespace tavix::host {

namespace {

// The stream to its end, or to the first byte past a line the reader
// refuses anyway (a stream without line breaks, such as /dev/zero, ends).
std::string read_whole(std::FILE* stream, const std::string& name) {
    std::string bytes;
    std::size_t lineLength = 0;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            lineLength = buffer[i] == '\n' ? 0 : lineLength + 1;
            if (lineLength > kMaxLineBytes) {
                bytes.append(buffer, i + 1);
                return bytes;
            }
        }
        bytes.append(buffer, n);
    }
    if (std::ferror(stream)) throw InputError(name + ": cannot read: " + std::strerror(errno));
    return bytes;
}

std::mutex heldLock;
std::map<std::string, std::string> held;  // by path; a map's values never move

}  // namespace

std::string_view standard_input() {
    static const std::string text = [] {
        read_standard_input_as_bytes();
        return read_whole(stdin, kStandardInputName);
    }();
    return text;
}

std::string_view hold_stream(std::FILE* stream, const std::string& path) {
    std::string bytes = read_whole(stream, path);
    const std::lock_guard<std::mutex> hold(heldLock);
    return held.try_emplace(path, std::move(bytes)).first->second;
}

std::optional<std::string_view> held_stream(const std::string& path) {
    const std::lock_guard<std::mutex> hold(heldLock);
    const auto it = held.find(path);
    if (it == held.end()) return std::nullopt;
    return it->second;
}

}  // namespace tavix::host
