// The sums of the model sines of a stretch (ModelSines): one sine and
// cosine (sine_and_cosine) per valid sample, of the angle the sample's angle
// starts from.
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "frame/cancel.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

namespace {

// Bits are compared rather than values, so that 0.0 and -0.0 count as different and a NaN matches
// a NaN of the same bits.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(const Range& a, const Range& b) {
    return same_bits(a.low, b.low) && same_bits(a.high, b.high) && same_bits(a.step, b.step);
}

}  // namespace

// True only where the memo's evaluated pass improved nothing and began from this very grid and
// best point. The stretch is not compared, so the memo must belong to the same one.
bool repeats_unimproved_pass(const CallMemo& memo, const Grid& grid, const Best& best) {
    return memo.evaluated && !memo.improved && same_bits(memo.grid.amplitude, grid.amplitude) &&
           same_bits(memo.grid.phase, grid.phase) && same_bits(memo.grid.offset, grid.offset) &&
           memo.grid.fitOffset == grid.fitOffset && same_bits(memo.best.amplitude, best.amplitude) &&
           same_bits(memo.best.phase, best.phase) && same_bits(memo.best.offset, best.offset) &&
           same_bits(memo.best.error, best.error);
}

ModelSines sum_model_sines(const Stretch& stretch, std::int32_t count) {
    CallMemo* const memo = stretch.memo;
    // Sums already formed are returned whatever `count` is.
    if (memo && memo->modelled) return memo->model;
    // The table of start sines and cosines, for the call.
    ext* table = nullptr;
    // Where the allocation fails, `table` stays null and the sums are formed all the same.
    if (memo && !memo->starts && count > 0) {
        table = static_cast<ext*>(std::malloc(2 * sizeof(ext) * static_cast<std::size_t>(count)));
        memo->starts = table;
    }
    ModelSines model;
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        // Polled by index before the mask is read, so that long runs of invalid samples are polled
        // too.
        if (((i - stretch.startIndex) & (kPollSamples - 1)) == 0) poll_cancel();
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        const auto [s, c] = sine_and_cosine(start);
        const ext x = wide(stretch.samples[i]);
        // Sines fill the first half, cosines the second: with count 3, sample 1 goes to places 1
        // and 4. Samples beyond `count` are summed but not stored.
        if (table && k < count) {
            table[k] = s;
            table[count + k] = c;
        }
        ++k;
        model.xs += x * s;
        model.xc += x * c;
        model.s1 += s;
        model.c1 += c;
        model.ss += s * s;
        model.sc += s * c;
        model.cc += c * c;
    }
    if (memo) {
        memo->model = model;
        memo->modelled = true;
        // k also counts the samples not stored, so a `count` that differs from the number found
        // leaves startCount 0.
        if (table) memo->startCount = k == count ? count : 0;
    }
    return model;
}

}  // namespace tavix::sinefit::pass
