// Turns a fuzzer's bytes into arguments.  Every value is arbitrary (any float
// bit pattern, any mask byte, any 32-bit integer); only the lengths that size
// an array are bounded, so that the arrays can be allocated.  An input that
// runs out reads as zero bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tavix::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }

    // Any signed 32-bit value: one selector byte, then either a value from a
    // table of extremes, a small value, or four raw bytes.
    std::int32_t any_i32() {
        static constexpr std::int32_t kExtremes[16] = {
            std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1,
            -65536, -2, -1, 0, 1, 2, 3, 4, 7, 8, 16, 65535,
            std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max()};
        const std::uint8_t selector = byte();
        if (selector < 0x40) return kExtremes[selector % 16];
        if (selector < 0x80) return static_cast<std::int32_t>(selector) - 0x60;  // -32 .. 31
        return static_cast<std::int32_t>(u32());
    }

    // A count or length that sizes an array: any negative value, or a value
    // from 0 to `max` (a larger one is folded into that range).
    std::int32_t length(std::int32_t max) {
        const std::int32_t value = any_i32();
        return value > max ? value % (max + 1) : value;
    }

    // Any float bit pattern: one selector byte, then either a special value
    // (zeros, infinities, NaNs, the smallest and largest magnitudes, the
    // routines' own thresholds), a small multiple of 0.25, or four raw bytes.
    float any_float() {
        static constexpr std::uint32_t kSpecials[32] = {
            0x00000000, 0x80000000, 0x3F800000, 0xBF800000,  // +-0, +-1
            0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,  // +-inf, quiet NaNs
            0x7F800001, 0x7FBFFFFF, 0x00000001, 0x80000001,  // signalling NaNs, +-denormal
            0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x33D6BF95,  // FLT_MIN, +-FLT_MAX, 1e-7
            0x4E6E6B28, 0x40490FDB, 0xC0490FDB, 0x40C90FDB,  // 1e9, +-pi, 2 pi
            0x3D4CCCCD, 0x3D75C28F, 0x4479C000, 0xC479C000,  // 0.05, 0.06, +-999
            0xC47A0000, 0x3C23D70A, 0x3A83126F, 0x3C0EFA35,  // -1000, 0.01, 0.001, 1 degree
            0x4B800000, 0x5F000000, 0x42B40000, 0x47C35000,  // 2^24, 2^63, 180, 100000
        };
        const std::uint8_t selector = byte();
        if (selector < 0x40) return std::bit_cast<float>(kSpecials[selector % 32]);
        if (selector < 0xC0) return static_cast<float>(static_cast<int>(selector) - 0x80) * 0.25f;
        return std::bit_cast<float>(u32());
    }

    std::vector<float> floats(std::int64_t count) {
        std::vector<float> values(count > 0 ? static_cast<std::size_t>(count) : 0);
        for (float& value : values) value = any_float();
        return values;
    }

    std::vector<std::uint8_t> bytes(std::int64_t count) {
        std::vector<std::uint8_t> values(count > 0 ? static_cast<std::size_t>(count) : 0);
        for (std::uint8_t& value : values) value = byte();
        return values;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace tavix::fuzz
