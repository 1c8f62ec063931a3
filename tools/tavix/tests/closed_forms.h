// What the tool's numbers are checked against, formed in the tests: the
// least-squares sine from its normal equations in long double, and noise
// that a test can repeat.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tool_test {

// Deterministic noise in [-1, 1] from the sample's index.
inline double noise_at(int i) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h / 2147483647.5 - 1.0;
}

// The least-squares sine offset + amplitude sin(phase + angle) of the
// samples added: the normal equations of (a cos p, a sin p, offset) on
// (sin, cos, 1).
class SineLeastSquares {
public:
    void add(long double angle, long double y) {
        const std::array<long double, 3> basis{std::sin(angle), std::cos(angle), 1.0L};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m_[r][c] += basis[r] * basis[c];
            m_[r][3] += basis[r] * y;
        }
    }

    struct Sine {
        long double amplitude, phase, offset;
    };

    Sine solve() const {
        auto m = m_;
        for (int p = 0; p < 3; ++p)  // Gauss-Jordan; the matrix is positive definite
            for (int r = 0; r < 3; ++r) {
                if (r == p) continue;
                const long double f = m[r][p] / m[p][p];
                for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
            }
        const long double aCos = m[0][3] / m[0][0], aSin = m[1][3] / m[1][1];
        return {std::hypot(aCos, aSin), std::atan2(aSin, aCos), m[2][3] / m[2][2]};
    }

private:
    std::array<std::array<long double, 4>, 3> m_{};
};

}  // namespace tool_test
