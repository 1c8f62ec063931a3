#include <cstdint>
#include <cstring>

#include "Tavix_Lib.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

// Adds the full convolution of block with kernel into accumulator entries
// 0 .. blockLength + kernelLength - 2 (the accumulator is never cleared), then
// carries q = min(blockLength, kernelLength) entries: the incoming tail is
// added onto the first q input samples of block, and accumulator entries
// blockLength .. blockLength + q - 1 become the new tail.  When the kernel is
// no longer than the block the last carried entry is
// accumulator[blockLength + kernelLength - 1], which the accumulation never
// writes.  A length of 0 or less changes nothing.
TAVIX_API(int32_t) CONVOLVE(float* block, int32_t blockLength, const float* kernel, int32_t kernelLength,
                            float* accumulator, float* tail) {
    ModelFpScope fp;

    for (std::int64_t i = 0; i < blockLength; ++i) {
        const ext sample = wide(block[i]);
        float* sums = accumulator + i;
        for (std::int64_t j = 0; j < kernelLength; ++j) sums[j] = to_float(wide(kernel[j]) * sample + wide(sums[j]));
    }

    const std::int64_t carried = blockLength < kernelLength ? blockLength : kernelLength;
    for (std::int64_t i = 0; i < carried; ++i) {
        block[i] = to_float(wide(tail[i]) + wide(block[i]));
        std::memcpy(&tail[i], &accumulator[blockLength + i], sizeof(float));
    }
    return blockLength;
}
