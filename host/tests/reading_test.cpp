// The reader's pieces that hold a recording's bytes: the digest that proves
// a file read again unchanged, and the held stream that reads a pipe again
// from memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/input_error.h"
#include "host/reading/byte_digest.h"
#include "host/reading/held_streams.h"

namespace {

using tavix::host::ByteDigest;
using tavix::host::HeldStream;

ByteDigest digest_of(const std::string& bytes, std::size_t cut) {
    ByteDigest d;
    d.add(bytes.data(), cut);
    d.add(bytes.data() + cut, bytes.size() - cut);
    return d;
}

// The same bytes give the same digest however a pass cuts them; a byte
// changed, or a zero byte more, gives another.
TEST(ByteDigest, DependsOnTheBytesAloneNotOnTheirPieces) {
    const std::string bytes = "time\tx\n0\t1.5\n2\t1.75\n";
    const ByteDigest whole = digest_of(bytes, bytes.size());
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        EXPECT_EQ(digest_of(bytes, cut).value(), whole.value()) << cut;
    std::string changed = bytes;
    changed[9] = '2';
    EXPECT_NE(digest_of(changed, 5).value(), whole.value());
    EXPECT_FALSE(digest_of(bytes + '\0', 3) == whole);
}

// A stream of more than three blocks, read by two readers in turn from the
// start, gives each of them every byte in order; past its cap it is refused.
TEST(HeldStream, GivesEveryReaderTheWholeStreamUnderItsCap) {
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i) + "\t" + std::to_string(i * 7 % 13) + "\n";
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    HeldStream held(stream, "stream", true);
    std::string first, second;
    while (true) {
        const std::string_view a = held.from(first.size());
        first += a;
        const std::string_view b = held.from(second.size());
        second += b;
        if (a.empty() && b.empty()) break;
    }
    EXPECT_EQ(first, bytes);
    EXPECT_EQ(second, bytes);

    std::FILE* endless = std::tmpfile();
    ASSERT_NE(endless, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), endless);
    std::rewind(endless);
    HeldStream capped(endless, "endless", true, 1 << 17);
    std::size_t read = 0;
    const auto read_all = [&] {
        for (;;) read += capped.from(read).size();
    };
    EXPECT_THROW(read_all(), tavix::host::InputError);
    EXPECT_EQ(read, std::size_t(1) << 17);
    // and stays refused for a reader after it
    EXPECT_THROW(capped.from(read), tavix::host::InputError);
}

}  // namespace
