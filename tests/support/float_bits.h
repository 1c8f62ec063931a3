// Float comparisons by bit pattern, for results that must agree to the bit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavix::testing {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

inline std::string hex(float x) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X (%.9g)", static_cast<unsigned>(bits(x)), static_cast<double>(x));
    return text;
}

}  // namespace tavix::testing

#define EXPECT_FLOAT_BITS(expected, actual) \
    EXPECT_EQ(::tavix::testing::hex(expected), ::tavix::testing::hex(actual))
