/*
 * Serves a stream's bytes by offset from memory, so that readers at different positions share one
 * pass over it. from() reads blocks under the stream's own lock until the offset is covered or the
 * stream ends. Views into the blocks stay valid while the HeldStream lives. A second lock guards
 * the map by path, whose entries keep their streams alive.
 */
#include "host/reading/held_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "host/input_error.h"
#include "host/reading/binary_input.h"

namespace tavix::host {

HeldStream::HeldStream(std::FILE* stream, std::string name, bool owned, std::size_t maxBytes)
    : stream_(stream), owned_(owned), name_(std::move(name)), maxBytes_(maxBytes) {}

HeldStream::HeldStream(std::string_view text) : ended_(true), size_(text.size()), text_(text) {}

HeldStream::~HeldStream() {
    if (owned_) std::fclose(stream_);
}

std::string_view HeldStream::from(std::size_t offset) {
    if (text_.data()) return text_.substr(std::min(offset, text_.size()));
    const std::lock_guard<std::mutex> hold(lock_);
    while (offset >= size_ && !ended_) {
        // A failure stays: no later reader may take the stream as ending there.
        if (!failure_.empty()) throw InputError(failure_);
        auto block = std::make_unique<char[]>(kBlock);
        const std::size_t n = std::fread(block.get(), 1, kBlock, stream_);
        if (n < kBlock && std::ferror(stream_)) failure_ = name_ + ": cannot read: " + std::strerror(errno);
        // Tested before the block is kept: a stream of exactly the cap passes, one byte more
        // fails.
        if (size_ + n > maxBytes_)
            failure_ = name_ + ": more than " + std::to_string(maxBytes_ >> 20) +
                       " MiB through a pipe, more than tavix holds of one: save it to a file";
        if (!failure_.empty()) throw InputError(failure_);
        // fread comes back short only at the end or on an error, and errors have thrown above.
        ended_ = n < kBlock;
        if (n > 0) blocks_.push_back(std::move(block));
        size_ += n;
    }
    if (offset >= size_) return {};
    // A view stops at its block's end, as blocks are not adjacent: with 70000 bytes held, offset
    // 65530 gives 6 bytes and 65536 gives 4464.
    const std::size_t last = std::min(size_, (offset / kBlock + 1) * kBlock);
    return std::string_view(blocks_[offset / kBlock].get() + offset % kBlock, last - offset);
}

namespace {

std::mutex heldLock;
std::map<std::string, std::shared_ptr<HeldStream>> held;  // by path

}  // namespace

std::shared_ptr<HeldStream> standard_input() {
    static const std::shared_ptr<HeldStream> input = [] {
        read_standard_input_as_bytes();
        return std::make_shared<HeldStream>(stdin, kStandardInputName, false);
    }();
    return input;
}

std::shared_ptr<HeldStream> hold_stream(std::FILE* stream, const std::string& path) {
    const std::lock_guard<std::mutex> hold(heldLock);
    auto& slot = held[path];
    if (slot) {
        std::fclose(stream);  // held already
        return slot;
    }
    return slot = std::make_shared<HeldStream>(stream, path, true);
}

std::shared_ptr<HeldStream> held_stream(const std::string& path) {
    const std::lock_guard<std::mutex> hold(heldLock);
    const auto it = held.find(path);
    return it == held.end() ? nullptr : it->second;
}

}  // namespace tavix::host
