// The exact sums of a pass: the squared-error sum of a grid point formed
// exactly as the direct evaluation forms it (the same additions in the same
// order), left once it can no longer win, alone or a few side by side.
#pragma once

#include <cstdint>

#include "frame/cancel.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

// The squared-error sum of one grid point, as the direct evaluation forms it,
// left as soon as it can no longer beat `abandonAt` by the tie rule: its
// terms are not negative and rounding is monotone, so it can only end at or
// above where it is.  Never left when that is NaN.
template <class SineOf>
float squared_error_until(const Stretch& stretch, float amplitude, float offset, float abandonAt, TieRule tie,
                          SineOf&& sineOf) {
    float error = 0.0f;
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        error = add_squared_residual(error, stretch.samples[i], amplitude, sineOf(i, k++), offset);
        if (tie.cannot_win(error, abandonAt)) break;
        if ((k & (kPollSamples - 1)) == 0) poll_cancel();
    }
    return error;
}

// A grid point's place in scan order: its amplitude, phase and offset
// numbers, compared in that order.
struct ScanPlace {
    std::int64_t amplitude, phase, offset;
};

inline bool before(const ScanPlace& a, const ScanPlace& b) {
    if (a.amplitude != b.amplitude) return a.amplitude < b.amplitude;
    if (a.phase != b.phase) return a.phase < b.phase;
    return a.offset < b.offset;
}

// Grid points of one row (one amplitude and phase) whose sums are formed
// side by side: the offsets, their places in scan order, and whether an
// equal sum could still win for each when the group was formed.
struct SumGroup {
    static constexpr int kLanes = 8;
    float offsets[kLanes];
    ScanPlace places[kLanes];
    TieRule ties[kLanes];
    float errors[kLanes];
    int count = 0;
    void add(float offset, const ScanPlace& place, TieRule tie) {
        offsets[count] = offset;
        places[count] = place;
        ties[count] = tie;
        ++count;
    }
};

// The squared-error sums of a group, each formed exactly as
// squared_error_until forms it (the same additions in the same order), but
// `Lanes` at a time side by side, so that the roundings of one sum need not
// wait for another's.  The sums are left once every one of them can no
// longer beat `abandonAt` (checked every few samples): a sum left early is
// then at least `abandonAt`, more than it when an equal sum could have won,
// and since the best sum can only fall while the group is taken in order, it
// cannot win.  Lanes beyond the group's count repeat its first offset.
template <int Lanes, class SineOf>
void sum_lanes(const Stretch& stretch, float amplitude, SumGroup& group, float abandonAt, SineOf&& sineOf) {
    constexpr std::int32_t kSamplesBetweenChecks = 16;
    float offsets[Lanes], errors[Lanes];
    for (int lane = 0; lane < Lanes; ++lane) {
        offsets[lane] = group.offsets[lane < group.count ? lane : 0];
        errors[lane] = 0.0f;
    }
    // Each lane's residual rounded to double, and its sum rounded to float,
    // go through memory of the lane's own (one x87 store each, as a
    // conversion would make it): with one slot for every lane, as the
    // compiler would choose, each lane's store would wait on the one before.
    // The product of the amplitude and the sine is formed once for the
    // lanes: the same extended operations as add_squared_residual's.
    double narrow[Lanes];
    std::int32_t k = 0;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext x = wide(stretch.samples[i]), as = wide(amplitude) * sineOf(i, k++);
        for (int lane = 0; lane < Lanes; ++lane) {
            const ext residual = (x - wide(offsets[lane])) - as;
            __asm__("fstpl %0" : "=m"(narrow[lane]) : "t"(residual) : "st");
            const ext sum = wide(errors[lane]) + wide(narrow[lane] * narrow[lane]);
            __asm__("fstps %0" : "=m"(errors[lane]) : "t"(sum) : "st");
        }
        if (k % kSamplesBetweenChecks == 0) {
            if ((k & (kPollSamples - 1)) == 0) poll_cancel();
            bool allLeft = true;
            for (int lane = 0; lane < group.count; ++lane)
                allLeft = allLeft && group.ties[lane].cannot_win(errors[lane], abandonAt);
            if (allLeft) break;
        }
    }
    for (int lane = 0; lane < group.count; ++lane) group.errors[lane] = errors[lane];
}

template <class SineOf>
void squared_errors_side_by_side(const Stretch& stretch, float amplitude, SumGroup& group, float abandonAt,
                                 SineOf&& sineOf) {
    if (group.count == 1)
        group.errors[0] = squared_error_until(stretch, amplitude, group.offsets[0], abandonAt, group.ties[0], sineOf);
    else if (group.count <= 4)
        sum_lanes<4>(stretch, amplitude, group, abandonAt, sineOf);
    else
        sum_lanes<SumGroup::kLanes>(stretch, amplitude, group, abandonAt, sineOf);
}

// The sine of valid sample number k (index i) at `phase`: stored, or formed.
inline auto sine_source(const Stretch& stretch, const ext* stored, float phase) {
    return [&stretch, stored, phase](std::int64_t i, std::int32_t k) {
        return stored ? stored[k] : sine(sample_angle(stretch, i, phase));
    };
}

}  // namespace tavix::sinefit::pass
