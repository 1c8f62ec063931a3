#include "host/study/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavix::host {

namespace {

// The usable rows among first..last: finite stamps, each later than every
// usable one before it.
std::vector<int> usable_rows(const std::vector<double>& time, int first, int last) {
    std::vector<int> usable;
    for (int i = first; i <= last; ++i) {
        const double t = time[static_cast<std::size_t>(i)];
        if (std::isfinite(t) && (usable.empty() || t > time[static_cast<std::size_t>(usable.back())]))
            usable.push_back(i);
    }
    return usable;
}

}  // namespace

double grid_interval(const std::vector<double>& time, const std::vector<Range>& stretches) {
    std::vector<double> intervals;
    for (const Range& s : stretches) {
        double latest = NAN;
        for (int i = s.first; i <= s.last; ++i) {
            const double t = time[static_cast<std::size_t>(i)];
            if (!std::isfinite(t) || !(std::isnan(latest) || t > latest)) continue;
            if (!std::isnan(latest)) intervals.push_back(t - latest);
            latest = t;
        }
    }
    if (intervals.empty()) return 0.0;
    // The order does not matter to the mean: the median in place.
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    const double limit = 1.5 * *middle;
    double sum = 0;
    int count = 0;
    for (const double d : intervals)
        if (d <= limit) sum += d, ++count;
    return sum / count;
}

const SampleGrid::OffGrid* SampleGrid::off_grid(int firstPlace, int lastPlace) const {
    const auto at = std::lower_bound(offGrid.begin(), offGrid.end(), firstPlace,
                                     [](const OffGrid& o, int place) { return o.place < place; });
    return at != offGrid.end() && at->place < lastPlace ? &*at : nullptr;
}

namespace {

// The time of place p: origin + p * step.
struct GridLine {
    double origin, step;
};

constexpr int kNoPlace = INT32_MIN;

// Each usable row's place on `line` (kNoPlace: off the grid, or on an
// earlier row's place), and the rows off it.
std::vector<int> placed(const std::vector<double>& time, const std::vector<int>& usable, int first, int last,
                        GridLine line, std::vector<SampleGrid::OffGrid>* offGrid) {
    std::vector<int> place(static_cast<std::size_t>(last - first + 1), kNoPlace);
    int latest = kNoPlace;
    for (const int i : usable) {
        const double steps = (time[static_cast<std::size_t>(i)] - line.origin) / line.step;
        const double rounded = std::round(steps);
        const int p = static_cast<int>(rounded);
        if (std::fabs(steps - rounded) > kGridTolerance || p <= latest) {
            if (offGrid)
                offGrid->push_back(
                    {static_cast<int>(std::floor(steps)), i, p <= latest ? steps - latest : steps - rounded});
            continue;
        }
        place[static_cast<std::size_t>(i - first)] = latest = p;
    }
    return place;
}

// The least-squares line of stamps on places, from running sums of the
// places and the stamps less `origin`.
struct LineSums {
    double origin = 0;
    double n = 0, p = 0, t = 0, pp = 0, pt = 0;
    void add(int place, double stamp) {
        const double dt = stamp - origin, q = place;
        n += 1, p += q, t += dt, pp += q * q, pt += q * dt;
    }
    GridLine line() const {
        const double step = (pt - p * t / n) / (pp - p * p / n);
        return {origin + (t - step * p) / n, step};
    }
};

// The rows' own line: each usable row placed on the line of the rows placed
// before it (once there are 16; before, the line from the first usable stamp
// at `step`), so that neither a row off the grid nor the rounding of the
// first few stamps moves it.
GridLine running_line(const std::vector<double>& time, const std::vector<int>& usable, double step) {
    constexpr int kRowsForALine = 16;
    const GridLine start{time[static_cast<std::size_t>(usable.front())], step};
    LineSums sums;
    sums.origin = start.origin;
    int latest = kNoPlace;
    for (const int i : usable) {
        const double t = time[static_cast<std::size_t>(i)];
        const GridLine line = sums.n >= kRowsForALine ? sums.line() : start;
        const double steps = (t - line.origin) / line.step;
        const double rounded = std::round(steps);
        if (std::fabs(steps - rounded) > kGridTolerance || rounded <= latest) continue;
        latest = static_cast<int>(rounded);
        sums.add(latest, t);
    }
    return sums.n >= 2 && sums.pp * sums.n > sums.p * sums.p ? sums.line() : start;
}

}  // namespace

SampleGrid place_on_grid(const std::vector<double>& time, int first, int last, double step) {
    SampleGrid g;
    g.first = first;
    g.places = last - first + 1;
    const std::vector<int> usable = usable_rows(time, first, last);
    if (usable.size() < 2 || !(step > 0)) return g;
    const GridLine line = running_line(time, usable, step);
    g.step = line.step;
    std::vector<int> place = placed(time, usable, first, last, line, &g.offGrid);
    // Places counted so that the first usable row's is its own (the rows
    // before it take theirs).
    const int shift =
        (usable.front() - first) -
        static_cast<int>(std::round((time[static_cast<std::size_t>(usable.front())] - line.origin) / line.step));
    for (int& p : place) p = p == kNoPlace ? -1 : p + shift;
    const auto row = [&](int i) { return static_cast<std::size_t>(i - first); };
    for (auto& o : g.offGrid) o.place += shift;
    // A row whose stamp is unusable follows the row before it, where the
    // next usable row leaves it a place.
    std::vector<int> nextPlace(place.size(), INT32_MAX);
    for (std::size_t k = place.size() - 1; k-- > 0;) nextPlace[k] = place[k + 1] >= 0 ? place[k + 1] : nextPlace[k + 1];
    int previous = -1;
    std::size_t u = 0;
    for (int i = first; i <= last; ++i) {
        const bool isUsable = u < usable.size() && usable[u] == i;
        u += isUsable;
        int& p = place[row(i)];
        if (!isUsable && previous + 1 < nextPlace[row(i)]) p = previous + 1;
        if (p >= 0) previous = p;
        g.rowsAreTheGrid = g.rowsAreTheGrid && p == i - first;
    }
    g.places = previous + 1;
    g.rowsAreTheGrid = g.rowsAreTheGrid && g.offGrid.empty();
    if (g.rowsAreTheGrid) return g;
    g.rows.assign(static_cast<std::size_t>(g.places), -1);
    for (int i = first; i <= last; ++i)
        if (place[row(i)] >= 0) g.rows[static_cast<std::size_t>(place[row(i)])] = i;
    return g;
}

}  // namespace tavix::host
