// What one pass of the sine-fit grid evaluates from besides the sums of its
// samples: the surveys of its scans, the sines of its phases and the table
// of its amplitudes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "frame/float_scan.h"
#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

// The values of one scan: how many, the first, the largest magnitude and
// whether all are finite.
struct ScanSurvey {
    std::int64_t count = 0;
    float first = 0.0f, last = 0.0f;
    ext largestMagnitude = 0;
    bool finite = true;
    ScanSurvey counted(std::int64_t values) const {
        ScanSurvey all = *this;
        all.count = values;
        return all;
    }
};

// The values of a float-stepped scan are strictly monotone and never NaN
// (each step either moves the counter on or ends the scan), so the largest
// magnitude is that of the first or the last, and all are finite when both
// are: the scan itself need only be counted.
template <class Scan>
inline ScanSurvey survey(Scan&& scan) {
    ScanSurvey survey;
    scan([&](float value) {
        if (survey.count++ == 0) survey.first = value;
        survey.last = value;
    });
    if (survey.count == 0) return survey;
    survey.finite = std::isfinite(survey.first) && std::isfinite(survey.last);
    survey.largestMagnitude = std::fmax(std::fabs(wide(survey.first)), std::fabs(wide(survey.last)));
    return survey;
}

// The same for a range, from the count and the two ends of its scan.
inline ScanSurvey survey_range(const Range& range) {
    const ScanEnds ends = scan_ends(range.low, range.high, range.step);
    return survey([&](auto&& visit) {
               if (ends.count == 0) return;
               visit(ends.first);
               if (ends.count > 1) visit(ends.last);
           })
        .counted(ends.count);
}

// The offsets a pass scans for every amplitude and phase: the offset scan,
// or the single 0.0 of the two-parameter search.
template <class Visit>
inline void scan_offsets(const Grid& grid, Visit&& visit) {
    if (!grid.fitOffset) {
        visit(0.0f);
        return;
    }
    float_stepped_scan(grid.offset.low, grid.offset.high, grid.offset.step, visit);
}

inline ScanSurvey survey_offsets(const Grid& grid) {
    return survey([&](auto&& visit) { scan_offsets(grid, visit); });
}

// Whether every angle of the pass lies where sine() is finite: below 2^63 in
// magnitude (2^62 is asked, for the rounding of the angle).
inline bool sines_finite(const Stretch& stretch, const ScanSurvey& phases) {
    if (!phases.finite || !std::isfinite(stretch.cycleRate)) return false;
    const ext farthest = static_cast<ext>(std::int64_t{stretch.endIndex} - stretch.startIndex);
    return phases.largestMagnitude + farthest * std::fabs(wide(stretch.cycleRate)) < 0x1p62L;
}

// Sums over the valid samples that depend on one phase p, with s the sine
// of sample i at p: sum of x s, of s, of s^2.
struct PhaseTerms {
    std::int64_t phaseNumber = -1;  // position in the phase scan; -1: empty
    ext sampleSines = 0, sines = 0, sineSquares = 0;
    bool finite = true;
};

// The sines of the phases of one pass, numbered in scan order, with their
// sums: room for every phase of the pass or for one at a time, as asked and
// as the budget allows, or for none (the sines are then computed where they
// are needed).  The table is one block from the C allocator, released with
// the pass.
class PhaseTable {
public:
    PhaseTable(const Stretch& stretch, std::int64_t phases, std::int32_t sampleCount, std::size_t budget)
        : sampleCount_(sampleCount) {
        // A few valid samples among many are listed, so that every phase
        // need not read the whole mask.
        if (sampleCount <= kListed) {
            std::int32_t v = 0;
            for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i)
                if (is_valid_sample(stretch.mask[i])) valid_[v++] = i;
            listed_ = true;
        }
        const std::size_t perPhase = sizeof(PhaseTerms) + sizeof(ext) * static_cast<std::size_t>(sampleCount);
        const std::int64_t affordable = static_cast<std::int64_t>(budget / perPhase);
        const std::int64_t capacity = phases <= affordable ? phases : (affordable >= 1 ? 1 : 0);
        if (capacity < 1) return;
        // PhaseTerms first: its alignment is that of ext.
        block_ = std::malloc(static_cast<std::size_t>(capacity) * perPhase);
        if (!block_) return;
        capacity_ = capacity;
        terms_ = static_cast<PhaseTerms*>(block_);
        for (std::int64_t j = 0; j < capacity_; ++j) new (terms_ + j) PhaseTerms{};
        sines_ = reinterpret_cast<ext*>(terms_ + capacity_);
    }
    ~PhaseTable() { std::free(block_); }
    PhaseTable(const PhaseTable&) = delete;
    PhaseTable& operator=(const PhaseTable&) = delete;

    // The sums of phase number j, whose value is `phase`.
    const PhaseTerms& terms(const Stretch& stretch, std::int64_t j, float phase) {
        PhaseTerms& slot = capacity_ > 0 ? terms_[j % capacity_] : uncached_;
        if (slot.phaseNumber == j) return slot;
        ext* const stored = sines(j);
        // The sums stay in registers while the sines are formed, so that one
        // fsin need not wait for the last: the same additions in the same
        // order as one term after the other.
        ext sampleSines = 0, sineSum = 0, sineSquares = 0;
        bool finite = true;
        std::int32_t k = 0;
        const auto add = [&](std::int64_t i) {
            const ext s = sine(sample_angle(stretch, i, phase));
            if (stored) stored[k] = s;
            if ((++k & (kPollSamples - 1)) == 0) poll_cancel();
            sampleSines += wide(stretch.samples[i]) * s;
            sineSum += s;
            sineSquares += s * s;
            finite = finite && s == s;  // sine() gives NaN for an argument it cannot reduce
        };
        if (listed_) {
            for (std::int32_t v = 0; v < sampleCount_; ++v) add(valid_[v]);
        } else {
            for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i)
                if (is_valid_sample(stretch.mask[i])) add(i);
        }
        slot.phaseNumber = j;
        slot.sampleSines = sampleSines;
        slot.sines = sineSum;
        slot.sineSquares = sineSquares;
        slot.finite = finite;
        return slot;
    }

    // The stored sines of phase number j, or null without a table.
    ext* sines(std::int64_t j) const { return capacity_ > 0 ? sines_ + (j % capacity_) * sampleCount_ : nullptr; }

private:
    static constexpr std::int32_t kListed = 32;
    std::int32_t sampleCount_;
    std::int64_t valid_[kListed];
    bool listed_ = false;
    std::int64_t capacity_ = 0;
    void* block_ = nullptr;
    PhaseTerms* terms_ = nullptr;
    ext* sines_ = nullptr;
    PhaseTerms uncached_;
};

// The amplitudes of a pass in scan order, when they fit a small table on
// the stack, so that every phase need not step the float scan again.
class AmplitudeTable {
public:
    // In `storage`, room for kMost amplitudes (none: not filled).
    AmplitudeTable(const Grid& grid, const ScanSurvey& amplitudes, float* storage) : values_(storage) {
        if (!storage || amplitudes.count > kMost) return;
        float_stepped_scan(grid.amplitude.low, grid.amplitude.high, grid.amplitude.step,
                           [&](float amplitude) { values_[size_++] = amplitude; });
        filled_ = true;
    }
    bool filled() const { return filled_; }
    std::int64_t size() const { return size_; }
    float operator[](std::int64_t m) const { return values_[m]; }
    const float* values() const { return values_; }

    static constexpr std::int64_t kMost = 1024;

private:
    float* values_;
    std::int64_t size_ = 0;
    bool filled_ = false;
};

// The model sines for the phases of one pass.
inline ModelSines sum_model_sines(const Stretch& stretch, const SampleSums& samples, const ScanSurvey& phases) {
    if (phases.count == 0) return {};
    return sum_model_sines(stretch, samples, phases.largestMagnitude);
}

}  // namespace tavix::sinefit::pass
