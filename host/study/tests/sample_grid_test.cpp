// Rows placed on the grid of their sampling interval by their stamps: where
// rows are missing their places stay empty, a clock's rounding does not move
// a row, and a stamp between two places is said.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/study/sample_grid.h"

namespace {

using tavix::host::grid_interval;
using tavix::host::place_on_grid;
using tavix::host::SampleGrid;

struct GridCase {
    const char* name;
    std::vector<double> time;
    std::vector<int> rows;     // the row at each place (-1: none); empty: the rows are the grid
    std::vector<int> offGrid;  // the rows off it
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// A clock of `count` ticks of `interval`, each stamp rounded to whole units
// (a tracker writing milliseconds at 600 Hz).
std::vector<double> clock(int count, double interval, bool rounded) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i) t.push_back(rounded ? std::round(i * interval) : i * interval);
    return t;
}

// 200 rows 2 ms apart with an extra row stamped halfway after row 9 (in a
// few rows it would move the mean interval).
std::vector<double> with_row_between() {
    std::vector<double> t = clock(200, 2, false);
    t.insert(t.begin() + 10, 19.0);
    return t;
}

// The row at each place of with_row_between(): the extra row has none.
std::vector<int> rows_with_row_between() {
    std::vector<int> rows;
    for (int i = 0; i <= 200; ++i)
        if (i != 10) rows.push_back(i);
    return rows;
}

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, PlacesEachRowByItsStamp) {
    const GridCase& c = GetParam();
    const int last = static_cast<int>(c.time.size()) - 1;
    const SampleGrid g = place_on_grid(c.time, 0, last, grid_interval(c.time, {{0, last}}));
    std::vector<int> offGrid;
    for (const auto& o : g.offGrid) offGrid.push_back(o.row);
    EXPECT_EQ(offGrid, c.offGrid);
    if (c.rows.empty()) {
        EXPECT_TRUE(g.rowsAreTheGrid);
        EXPECT_EQ(g.places, last + 1);
        return;
    }
    ASSERT_FALSE(g.rowsAreTheGrid);
    std::vector<int> rows;
    for (int p = 0; p < g.places; ++p) rows.push_back(g.row_at(p));
    EXPECT_EQ(rows, c.rows);
}

const double kNaN = NAN;

INSTANTIATE_TEST_SUITE_P(
    Study, Grid,
    ::testing::Values(GridCase{"Regular", clock(8, 2, false), {}, {}},
                      GridCase{"SixHundredHertzInWholeMilliseconds", clock(40, 1000.0 / 600, true), {}, {}},
                      GridCase{"ThreeHundredHertzInWholeMilliseconds", clock(40, 1000.0 / 300, true), {}, {}},
                      GridCase{"RowsMissing", {0, 2, 4, 10, 12, 14}, {0, 1, 2, -1, -1, 3, 4, 5}, {}},
                      GridCase{"EmptyStampTakesItsPlace", {0, 2, kNaN, 6, 8}, {}, {}},
                      GridCase{"EmptyStampBeforeTheFirst", {kNaN, 2, 4, 6}, {}, {}},
                      GridCase{"DuplicateRowHasNoPlace", {0, 2, 2, 4, 6}, {0, 1, 3, 4}, {}},
                      GridCase{"RowBetweenTwoPlaces", with_row_between(), rows_with_row_between(), {10}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
