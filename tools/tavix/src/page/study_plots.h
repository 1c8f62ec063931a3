// The small SVG drawings of a study page: a recording's thumbnail (its
// position with each cycle's fitted sine over it, invalid stretches shaded)
// and a strip of one value per cycle.  Both are thinned or small enough to
// keep a page of a hundred recordings within a few megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/study_summary.h"
#include "plots/svg_plot.h"

namespace tavix::tool {

// One cycle's fitted sine, as its row of the study table gives it: offset +
// amplitude * sin(phase + 2 pi (i - start) / (end - start)) at sample i; a
// rejected fit is its flat line at the offset, a cycle without a valid
// sample has none.
struct CycleCurve {
    int start = 0, end = 0;
    double amplitude = 0, phase = 0, offset = 0;
    OutcomeKind kind;
};
std::vector<CycleCurve> cycle_curves(const StudyRows& columns, const std::vector<std::vector<std::string>>& rows);

// A recording's samples first .. first + x.size() - 1: `x` their times (or
// numbers), `y` and `mask` the whole recording's position and validity.
struct Trace {
    std::vector<double> x;
    int first = 0;
    const std::vector<float>* y = nullptr;
    const std::vector<std::uint8_t>* mask = nullptr;
    // Of a desaccaded recording: the samples its saccades took (shaded
    // apart from the invalid ones); null: none.
    const std::vector<std::uint8_t>* saccades = nullptr;
    std::string title;           // above the drawing ("trial T2"); empty: none
    std::string xLabel, yLabel;  // with their units
};
std::string thumbnail_svg(const Trace& trace, const std::vector<CycleCurve>& cycles);

// One value per cycle (NaN: none) as points joined by a line over cycles
// 1 to n, within `range` (shared by the strips of a study), each with its
// value on hover; rejected cycles marked with a cross on the lower edge,
// cycles without a valid sample with a grey bar, far ones with a ring; a
// dashed line at `median`.
struct StripPoint {
    double value;
    OutcomeKind kind;
    bool far = false;  // far from the least-squares sine
    std::string name;  // "cycle 3", "trial T2, cycle 3"
};
std::string strip_svg(const std::string& title, const std::vector<StripPoint>& points, Extent range, double median);

}  // namespace tavix::tool
