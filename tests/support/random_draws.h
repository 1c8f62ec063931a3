// The draws the seeded random tests make their cases from, on one 64-bit
// Mersenne Twister (the same seed gives the same cases on every platform).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>

namespace tavix::testing {

class RandomDraws {
public:
    explicit RandomDraws(std::uint64_t seed) : engine_(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    double gauss() { return std::normal_distribution<double>(0.0, 1.0)(engine_); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    template <class T>
    T choose(std::initializer_list<T> values) {
        return values.begin()[pick(0, static_cast<int>(values.size()) - 1)];
    }
    std::mt19937_64& engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

}  // namespace tavix::testing
