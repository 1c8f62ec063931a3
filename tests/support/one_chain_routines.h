// The four routines whose chains the library runs side by side, in their
// one-chain form: each lag, output position or window sum is computed alone,
// step after step, and stored before the next begins.  They are the oracle
// the library is checked against, bit for bit.
#pragma once

#include <cstdint>

namespace tavix::testing {

std::int32_t cross_correlate_one_chain(const float* seriesA, std::int32_t count, const float* seriesB,
                                       std::int32_t wrapLength, std::int32_t maxLag, std::int32_t circular,
                                       float normaliser, float* correlation);
std::int32_t filter_one_chain(const float* source, std::int32_t count, const float* kernel, std::int32_t kernelLength,
                              float* destination, const std::uint8_t* mask);
// Returns false, having written nothing, where the temporary cannot be had.
bool calc_velocity_one_chain(float* velocity, const float* position, const float* timeStamps, std::int32_t count,
                             const std::uint8_t* mask, std::int32_t window);
std::int32_t translate_eye_one_chain(float* samples, std::int32_t count, const float* offset);

}  // namespace tavix::testing
