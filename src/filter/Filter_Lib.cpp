#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Tavix_Lib.h"
#include "frame/chains.h"
#include "frame/fp_control.h"
#include "frame/numeric.h"

using namespace tavix;

namespace {

// Output positions whose weighted sums run side by side.
constexpr int kPositionsAtOnce = kX87ChainsAtOnce;

// One weight of a weighted sum: acc = weight x sample + acc, in extended
// precision, rounded to a float.
inline float add_weighted(float acc, float weight, float sample) {
    return to_float(wide(weight) * wide(sample) + wide(acc));
}

// The weighted sums of K neighbouring output positions, whose windows start
// at window, window + 1, ..., window + K - 1.
template <int K>
void weighted_sums(const float* window, const float* kernel, std::int32_t kernelLength, float (&acc)[K]) {
    run_chains<K>(acc, kernelLength, [&](auto c, std::int64_t j, float sum) {
        return add_weighted(sum, kernel[j], window[c + j]);
    });
}

}  // namespace

// Smooths source into destination with the caller's kernel, divided by the
// sum of its weights.  The window of output position i is
// source[i - h] .. source[i + u - 1] with h = kernelLength / 2 and
// u = kernelLength - h.  The first h entries are copied, positions h to
// count - u - 1 are filtered, and the last u entries of destination keep the
// caller's values.  Only the output position's own mask byte is consulted:
// at an invalid position every weight is fed the held value, the newest
// sample of the last valid position's window (0.0 before any).
TAVIX_API(int32_t) Filter_Lib(const float* source, int32_t count, const float* kernel,
                              int32_t kernelLength, float* destination, const uint8_t* mask) {
    ModelFpScope fp;

    // A negative kernel length names no weights and no window: nothing is
    // read or written and the result is still count.
    if (kernelLength < 0) return count;

    const std::int32_t half = kernelLength / 2;        // h: window samples before i
    const std::int32_t ahead = kernelLength - half;    // u: window samples from i on

    float kernelSum = 0.0f;
    for (std::int32_t j = 0; j < kernelLength; ++j) kernelSum = to_float(wide(kernel[j]) + wide(kernelSum));

    // A count below h cannot hold the whole head: only the count entries the
    // caller has are copied (none for a count of 0 or less), and nothing is
    // filtered, since the last filtered position count - u - 1 lies below h.
    const std::int32_t copied = std::clamp(count, std::int32_t{0}, half);
    if (copied > 0) std::memmove(destination, source, static_cast<std::size_t>(copied) * sizeof(float));

    // K valid positions in a row are summed side by side and stored after
    // all K sums; where destination overlaps what the sums read (source,
    // kernel, mask), each position is stored before the next one reads it,
    // one at a time.
    const std::size_t samples = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t written = samples * sizeof(float);
    const bool alone = overlaps(destination, written, source, written) ||
                       overlaps(destination, written, kernel, static_cast<std::size_t>(kernelLength) * sizeof(float)) ||
                       overlaps(destination, written, mask, samples);

    float held = 0.0f;
    // An invalid position feeds every weight the held value, and the held
    // value changes only at a valid position: every invalid position of a
    // run of them has the same sum, computed once.
    bool heldSumKnown = false;
    float heldSum = 0.0f;
    const std::int64_t lastFiltered = std::int64_t{count} - ahead - 1;
    for (std::int64_t i = half; i <= lastFiltered;) {
        if (signed_byte(mask[i]) < 1) {
            if (!heldSumKnown) {
                float acc = 0.0f;
                for (std::int32_t j = 0; j < kernelLength; ++j) acc = add_weighted(acc, kernel[j], held);
                heldSum = to_float(wide(acc) / wide(kernelSum));
                heldSumKnown = !alone;
            }
            destination[i] = heldSum;
            ++i;
            continue;
        }
        // A run of valid positions, i .. i + n - 1 (one at a time where
        // destination overlaps the mask the run is found in).
        std::int64_t n = 1;
        if (!alone)
            while (i + n <= lastFiltered && signed_byte(mask[i + n]) >= 1) ++n;
        // The held value follows every weight, so it ends as the newest
        // sample of the last valid window (read before a store in place can
        // change it).
        const float newest = kernelLength > 0 ? source[i + n - 1 - half + kernelLength - 1] : held;
        const auto store = [&](std::int64_t position, float acc) {
            destination[position] = to_float(wide(acc) / wide(kernelSum));
        };
        run_in_groups<kPositionsAtOnce>(n, [&](std::int64_t first, std::int64_t) {
            float acc[kPositionsAtOnce] = {};
            weighted_sums(source + (i + first - half), kernel, kernelLength, acc);
            for (int c = 0; c < kPositionsAtOnce; ++c) store(i + first + c, acc[c]);
        }, [&](std::int64_t c) {
            float acc[1] = {};
            weighted_sums(source + (i + c - half), kernel, kernelLength, acc);
            store(i + c, acc[0]);
        });
        held = newest;
        heldSumKnown = false;
        i += n;
    }
    return count;
}
