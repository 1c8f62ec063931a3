// The angle conversion the two rotating routines share.
#pragma once

#include "frame/numeric.h"

namespace tavix {

struct Rotation {
    float c;
    float s;
};

// θ = π × angle / 180 with π as its nearest float, the product formed first,
// then the division, all in extended precision; θ itself is not rounded.
// Cosine and sine are the x87 ones, each rounded to a float.  Because π enters
// as a float slightly above π, a quarter turn has c ≈ −4.371139e-8, not 0.
inline Rotation rotation_from_degrees(float angleDegrees) {
    constexpr float halfTurnDegrees = 180.0f;
    const ext theta = wide(kPi) * wide(angleDegrees) / wide(halfTurnDegrees);
    return {to_float(cosine(theta)), to_float(sine(theta))};
}

}  // namespace tavix
