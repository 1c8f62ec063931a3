// A 64-bit digest of a stream of bytes, the same however the bytes are cut
// into the pieces handed to it: eight bytes at a time, each word multiplied
// into the state, the count of bytes mixed in at the end.  It tells a file
// read again from one that changed (not a defence against a made collision).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavix::host {

class ByteDigest {
public:
    void add(const char* bytes, std::size_t n) {
        count_ += n;
        while (n > 0 && pending_ > 0 && pending_ < 8) {
            word_[pending_++] = *bytes++;
            --n;
        }
        if (pending_ == 8) {
            mix(word_);
            pending_ = 0;
        }
        for (; n >= 8; n -= 8, bytes += 8) mix(bytes);
        for (; n > 0; --n) word_[pending_++] = *bytes++;
    }

    std::uint64_t value() const {
        ByteDigest last = *this;
        if (last.pending_ > 0) {
            std::memset(last.word_ + last.pending_, 0, 8 - last.pending_);
            last.mix(last.word_);
        }
        std::uint64_t h = last.state_ ^ count_;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return h ^ (h >> 31);
    }
    std::uint64_t size() const { return count_; }
    bool operator==(const ByteDigest& other) const { return count_ == other.count_ && value() == other.value(); }

private:
    void mix(const char* eight) {
        std::uint64_t w;
        std::memcpy(&w, eight, 8);
        state_ ^= w * 0x9E3779B97F4A7C15ULL;
        state_ = ((state_ << 29) | (state_ >> 35)) * 0xD6E8FEB86659FD93ULL;
    }

    std::uint64_t state_ = 0x6A09E667F3BCC908ULL, count_ = 0;
    char word_[8] = {};
    std::size_t pending_ = 0;
};

}  // namespace tavix::host
