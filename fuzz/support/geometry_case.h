// The three geometry routines: a series of count (translation) or 2 x count
// (rotation) floats, and scalars read through pointers, each either a float
// of its own or, as the calling contract allows, an element of the series.
#pragma once

#include <memory>

#include "harness.h"

namespace tavix::fuzz {

struct Scalar {
    float value;
    std::int64_t alias;  // index into the series, or -1: a float of its own
};

inline Scalar take_scalar(FuzzInput& in, std::int64_t length) {
    Scalar s;
    s.value = in.any_float();
    const std::uint8_t how = in.byte();
    s.alias = (how & 1) && length > 0 ? static_cast<std::int64_t>(in.u32() % static_cast<std::uint64_t>(length)) : -1;
    return s;
}

// The float a scalar's pointer addresses for one run.
class ScalarArgument {
public:
    ScalarArgument(const Scalar& s, Guarded<float>& series) : scalar_(s) {
        if (s.alias < 0) own_ = std::make_unique<Guarded<float>>(s.value);
        pointer_ = s.alias < 0 ? own_->first() : &series[s.alias];
    }
    const float* get() const { return pointer_; }
    // A scalar of its own is only read.
    void check(const char* name) {
        if (!own_) return;
        own_->check(name);
        require(bits((*own_)[0]) == bits(scalar_.value), "a scalar argument was written");
    }

private:
    Scalar scalar_;
    std::unique_ptr<Guarded<float>> own_;
    const float* pointer_;
};

}  // namespace tavix::fuzz
