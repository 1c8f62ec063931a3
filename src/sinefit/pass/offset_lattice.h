// The offsets' lattice: the offsets a pass scans for every amplitude and
// phase, in a small table, and how far they lie from an even grid through
// the first and the last, so that the nearest offset to a point, and the
// offsets between two points, are found with arithmetic alone.
//
// Theorem.  Every offset o_k lies within `deviation` of its place
// start + k step on the even grid (in increasing order), so a point whose
// distance to the nearest place is d lies at least d - deviation from every
// offset.
//
// Caps: kLeastOffsets to kMostOffsets offsets (a table of 4 KiB).
// Error budget, term by term:
//  - the deviation measured in double precision: 2^-50 of itself and 2^-50
//    of |start| + span for the places' own rounding;
//  - a point's place number (along - start) x steps per unit, and the
//    distance from it to the nearest place: 2^-48 of |start| + span, fixed,
//    and 2^-48 of the point's magnitude.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "sinefit/pass/core.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

class OffsetLattice {
public:
    static constexpr std::int64_t kMostOffsets = 1024;

    // In `storage`, room for kMostOffsets offsets (none: not filled).
    OffsetLattice(const Grid& grid, const ScanSurvey& offsets, float* storage) : offsets_(storage) {
        if (!storage || offsets.count < kLeastOffsets || offsets.count > kMostOffsets) return;
        scan_offsets(grid, [&](float offset) { offsets_[size_++] = offset; });
        ascending_ = offsets_[size_ - 1] >= offsets_[0];
        const double span = std::fabs(static_cast<double>(offsets_[size_ - 1]) - static_cast<double>(offsets_[0]));
        stepsPerUnit_ = span > 0 ? static_cast<double>(size_ - 1) / span : 0;
        // The even grid: start_ + k evenStep_ in increasing order, and how
        // far the offsets lie from it.
        start_ = ascending_ ? offsets_[0] : -static_cast<double>(offsets_[0]);
        evenStep_ = span / static_cast<double>(size_ - 1);
        for (std::size_t k = 0; k < size_; ++k)
            deviation_ = std::fmax(deviation_, std::fabs(along(k) - (start_ + static_cast<double>(k) * evenStep_)));
        deviation_ = raised(deviation_) + 0x1p-50 * (std::fabs(start_) + span);
        fixedSlack_ = deviation_ + 0x1p-48 * (std::fabs(start_) + span);
        filled_ = true;
    }

    // Whether the offsets are in the table.
    bool filled() const { return filled_; }
    std::size_t size() const { return size_; }
    float offset(std::size_t k) const { return offsets_[k]; }

    // A lower bound on the distance from `point` to the nearest offset (0
    // where the even grid says nothing).
    double least_distance(double point) const {
        const double along = ascending_ ? point : -point;
        const double t = (along - start_) * stepsPerUnit_;  // the place number, within 2^-50 of it relative
        const double lastPlace = static_cast<double>(size_ - 1);
        double nearest;
        if (t < 0)
            nearest = start_ - along;
        else if (t > lastPlace)
            nearest = along - (start_ + lastPlace * evenStep_);
        else if (t < 0x1p52)
            nearest = std::fabs(t - whole_part_of_nonnegative(t + 0.5)) * evenStep_;
        else
            return 0;
        const double distance = nearest - (fixedSlack_ + 0x1p-48 * std::fabs(along));
        return distance > 0 ? distance : 0;  // NaN too
    }

    // The numbers [first, last) of the offsets from `low` to `high`.  The
    // first offset at or beyond `low` is guessed from the mean step and then
    // found by walking, so the guess only decides the time taken.
    std::pair<std::size_t, std::size_t> within(double low, double high) const {
        const std::size_t size = size_;
        const double start = ascending_ ? low : -high, end = ascending_ ? high : -low;
        const double guess = (start - along(0)) * stepsPerUnit_;
        std::size_t k =
            guess >= 0 ? (guess < static_cast<double>(size) ? static_cast<std::size_t>(guess) : size - 1) : 0;
        while (k > 0 && along(k - 1) >= start) --k;
        while (k < size && along(k) < start) ++k;
        std::size_t last = k;
        while (last < size && along(last) <= end) ++last;
        return {k, last};
    }

private:
    static constexpr std::int64_t kLeastOffsets = 3;

    // Offset k in increasing order: the scan's order, or its reverse.
    double along(std::size_t k) const {
        return ascending_ ? static_cast<double>(offsets_[k]) : -static_cast<double>(offsets_[k]);
    }

    float* offsets_;
    std::size_t size_ = 0;
    bool ascending_ = true, filled_ = false;
    double stepsPerUnit_ = 0, start_ = 0, evenStep_ = 0, deviation_ = 0, fixedSlack_ = 0;
};

}  // namespace tavix::sinefit::pass
