// Seeds for random tests: taken from TAVIX_TEST_SEED when it is set, printed
// either way so that a failing run can be repeated.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>

namespace tavix::testing {

inline std::uint64_t test_seed(std::uint64_t fallback) {
    std::uint64_t seed = fallback;
    if (const char* text = std::getenv("TAVIX_TEST_SEED")) seed = std::strtoull(text, nullptr, 0);
    std::printf("[ seed     ] TAVIX_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

}  // namespace tavix::testing
