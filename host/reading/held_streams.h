// Recordings that cannot be read twice: "-" names standard input, and a path
// may name a pipe or another stream that is not a regular file.  Each is
// read only as far as a reader asks, in blocks held for the run, so that it
// is sniffed as a file is (a tracker's export is told by its first line),
// its header is judged before the rest is read, and a command that reads its
// recording twice reads it again from memory.  The readers' caps hold as for
// a file (a line of at most 1 MiB, a header of at most 4,096 columns), and
// at most kMaxHeldBytes of a stream are held.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tavix::host {

inline constexpr const char* kStandardInputName = "standard input";
inline constexpr std::size_t kMaxHeldBytes = std::size_t(256) << 20;

class HeldStream {
public:
    // The bytes of `stream` (`name` in messages), closed at the end of the
    // run when `owned`.
    HeldStream(std::FILE* stream, std::string name, bool owned, std::size_t maxBytes = kMaxHeldBytes);
    // A text that outlives the reading (a built-in recording).
    explicit HeldStream(std::string_view text);
    ~HeldStream();
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    // The held bytes from `offset` on, reading a block more when none are
    // held there; empty at the end.  InputError when the stream cannot be
    // read or holds more than its cap.  Safe from several threads.
    std::string_view from(std::size_t offset);

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::mutex lock_;
    std::FILE* stream_ = nullptr;
    bool owned_ = false, ended_ = false;
    std::string name_, failure_;
    std::size_t maxBytes_ = 0, size_ = 0;
    std::deque<std::unique_ptr<char[]>> blocks_;  // each kBlock bytes but the last; never moved
    std::string_view text_;                       // of a text: all of it
};

// Standard input, held from its first use on.
std::shared_ptr<HeldStream> standard_input();

// Holds `stream` (`path` opened, not a regular file) for the run, taking it.
std::shared_ptr<HeldStream> hold_stream(std::FILE* stream, const std::string& path);
// What hold_stream holds for `path`; null when it was not read so.
std::shared_ptr<HeldStream> held_stream(const std::string& path);

}  // namespace tavix::host
