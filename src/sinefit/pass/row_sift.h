// The row sift: rows of a phase passed over from the mean of the phase's
// sines alone, before the rows' own windows, and whole phases passed over
// before any of their sines from the mean of their model sines.
//
// Theorem.  Row m (amplitude a_m) of a phase whose sines have the mean m_s
// has offset o_k within its window (OffsetWindow) when the vertex formed in
// double precision, meanSample - a_m m_s, lies within the half width H of
// o_k; as that vertex lies within 2^-52 (|meanSample| + |a_m|) of the exact
// one, that needs |meanSample - a_m m_s - o_k| <= H + 2^-50 of that: an
// interval of mean sines per row and offset.  A mean sine outside all of
// them leaves every row of the phase empty.  The mean of a phase's computed
// sines lies within D plus the turn's error of the mean of its model sines
// (ModelSines, PhaseTurner), so that mean, widened by the spread, can stand
// in for it before any sine is formed.
//
// Caps: at most kMostIntervals intervals (amplitudes x offsets), formed
// again when the window narrows, but not more often than every kSiftEvery
// phases (intervals formed for a wider window still hold).
// Error budget, term by term:
//  - an interval's centre (meanSample - o) / a and half width: 2^-50 of
//    |meanSample| + |o| + H, 2^-50 of the quotient, 2^-50 of the centre and
//    2^-1000 for the subnormal range;
//  - a vertex's distance to the lattice: the lattice's own slack;
//  - the model mean: D and the turn's error raised by 2^-40, n 2^-62 for the
//    extended sums of n sines, 2^-50 of the means for the rest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "sinefit/pass/core.h"
#include "sinefit/pass/offset_lattice.h"
#include "sinefit/pass/offset_window.h"
#include "sinefit/pass/phase_turner.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

class RowSift {
public:
    static constexpr std::int64_t kMostIntervals = 512;
    struct Interval {
        double low, high;
    };
    // The sift's tables, kept apart from the stack.
    struct Tables {
        Interval found[kMostIntervals];
        double low[kMostIntervals], high[kMostIntervals];
    };

    RowSift(const SampleSums& samples, const ModelSines& model, const AmplitudeTable& amplitudes,
            const OffsetLattice& lattice, const OffsetWindow& window, Tables* tables, bool enabled)
        : amplitudes_(amplitudes), lattice_(lattice), window_(window), tables_(tables) {
        active_ = enabled && tables && window.active() && amplitudes.filled();
        if (!model.usable) return;
        meanModelSine_ = static_cast<double>(model.s1 / wide(samples.count));
        meanModelCosine_ = static_cast<double>(model.c1 / wide(samples.count));
        modelSpread_ = static_cast<double>(model.sineError);
        sumsSpread_ = 0x1p-62 * samples.count;
        meansSpread_ = 0x1p-50 * (std::fabs(meanModelSine_) + std::fabs(meanModelCosine_) + 1);
        byModel_ = active_;
    }

    bool active() const { return active_; }
    bool by_model() const { return byModel_; }

    // Forms the intervals for the window's half width, if it is usable;
    // whether it is.  Asked with the window aimed at the best sum.
    bool sift() {
        if (!window_.usable()) return false;
        sift_rows();
        return true;
    }

    // Whether every row of a phase whose sines have a mean within `spread`
    // of `meanSine` is surely empty (after sift()).
    bool rows_surely_empty(double meanSine, double spread = 0) const {
        if (!sifting_) return false;
        const double low = meanSine - spread, high = meanSine + spread;
        // The first interval that does not end before `low`.
        std::int32_t first = 0, past = intervals_;
        while (first < past) {
            const std::int32_t middle = (first + past) / 2;
            if (tables_->high[middle] < low)
                first = middle + 1;
            else
                past = middle;
        }
        return first == intervals_ || high < tables_->low[first];
    }

    // Whether the window around `vertex` holds no offset (arithmetic only,
    // for the rows of millions of phases).
    bool row_surely_empty(double vertex) const { return lattice_.least_distance(vertex) > window_.half_width(); }

    // Whether the sift by the model's mean is to be tried on the next phase
    // (Rests).
    bool awake() { return rests_.awake(); }

    // Whether every row of the phase whose turn is `turn` is surely empty,
    // from the mean of its model sines (after sift()).
    bool phase_out_by_model(const PhaseTurn& turn) {
        const double mean = turn.cosine * meanModelSine_ + turn.sine * meanModelCosine_;
        const double spread = raised<40>(modelSpread_ + turn.error) + sumsSpread_ + meansSpread_;
        const bool out = rows_surely_empty(mean, spread);
        rests_.record(out);
        return out;
    }

private:
    static constexpr std::int64_t kSiftEvery = 64;

    void sift_rows() {
        const double halfWidth = window_.half_width();
        ++sinceSift_;
        if (siftedFor_ == halfWidth || (sifting_ && sinceSift_ < kSiftEvery)) return;
        sinceSift_ = 0;
        sifting_ = false;
        siftedFor_ = halfWidth;
        const std::size_t size = lattice_.size();
        if (amplitudes_.size() * static_cast<std::int64_t>(size) > kMostIntervals) return;
        const double meanSample = window_.mean_sample();
        std::int32_t made = 0;
        for (std::int64_t m = 0; m < amplitudes_.size(); ++m) {
            const double a = amplitudes_[m];
            if (!(std::fabs(a) > 0x1p-500) || !std::isfinite(a)) return;  // no interval to speak of
            const double reach = std::fabs(meanSample) + std::fabs(a);
            for (std::size_t k = 0; k < size; ++k) {
                const double o = lattice_.offset(k);
                const double h = halfWidth + 0x1p-50 * reach;
                const double centre = (meanSample - o) / a;
                const double half = raised((h + 0x1p-50 * (std::fabs(meanSample) + std::fabs(o) + h)) / std::fabs(a));
                const double spare = 0x1p-50 * std::fabs(centre) + 0x1p-1000;
                tables_->found[made++] = {centre - half - spare, centre + half + spare};
            }
        }
        merge(made);
    }

    // The intervals found, in order and merged where they overlap.
    void merge(std::int32_t made) {
        Interval* const found = tables_->found;
        double *const lows = tables_->low, *const highs = tables_->high;
        std::sort(found, found + made, [](const Interval& x, const Interval& y) { return x.low < y.low; });
        intervals_ = 0;
        for (std::int32_t i = 0; i < made; ++i) {
            if (!(found[i].low <= found[i].high)) return;  // NaN
            if (intervals_ > 0 && found[i].low <= highs[intervals_ - 1]) {
                highs[intervals_ - 1] = std::fmax(highs[intervals_ - 1], found[i].high);
            } else {
                lows[intervals_] = found[i].low;
                highs[intervals_] = found[i].high;
                ++intervals_;
            }
        }
        sifting_ = true;
    }

    const AmplitudeTable& amplitudes_;
    const OffsetLattice& lattice_;
    const OffsetWindow& window_;
    bool active_ = false, byModel_ = false;
    double meanModelSine_ = 0, meanModelCosine_ = 0, modelSpread_ = 0, sumsSpread_ = 0, meansSpread_ = 0;
    Rests rests_;
    Tables* tables_;
    std::int32_t intervals_ = 0;
    bool sifting_ = false;
    double siftedFor_ = std::numeric_limits<double>::quiet_NaN();
    std::int64_t sinceSift_ = 0;
};

}  // namespace tavix::sinefit::pass
