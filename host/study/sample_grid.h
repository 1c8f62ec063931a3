// The samples of a stretch on the regular grid of its sampling interval,
// placed by their time stamps: where rows are missing from a recording, the
// grid keeps their places empty, so that a sample's place and its time
// agree.  A study hands the routine the grid (the missing samples invalid)
// rather than the rows.
#pragma once

#include <vector>

#include "host/recording/range.h"

namespace tavix::host {

// How far a stamp may lie from its place on the grid, as a share of the
// grid's interval: beyond it (or on the place of an earlier row) the stamps
// are too irregular to place.
inline constexpr double kGridTolerance = 0.4;

struct SampleGrid {
    int first = 0;    // the stretch's first row, at place 0
    double step = 0;  // the grid's interval, in stamp units (0: fewer than two usable stamps)
    int places = 0;   // places 0 .. places - 1
    // Every row at its own place (row first + p at place p), none off the
    // grid: the rows themselves are the grid, and `rows` is left empty.
    bool rowsAreTheGrid = true;
    std::vector<int> rows;  // the row at each place, -1 where none is
    // A row too far from its place, or on an earlier row's.
    struct OffGrid {
        int place;  // it lies between this place and the next
        int row;
        double off;  // its distance from the place it rounds to (or the earlier row's), in intervals
    };
    std::vector<OffGrid> offGrid;  // by place

    int row_at(int place) const { return rowsAreTheGrid ? first + place : rows[static_cast<std::size_t>(place)]; }
    // The first row off the grid between places first and last, or null.
    const OffGrid* off_grid(int first, int last) const;
};

// The grid's interval over stretches of `time`: the mean of the intervals
// between successive usable stamps of each stretch that lie within 1.5
// times their median (rows next to each other); 0 without two usable
// stamps in a stretch.  A stamp is usable when it is finite and later than
// every usable stamp of its stretch before it.
double grid_interval(const std::vector<double>& time, const std::vector<Range>& stretches);

// Places rows first..last of `time` on the grid of interval `step`: a
// usable row's place is that of the first usable row plus its time from it
// in intervals, rounded; a row whose stamp is unusable takes the place after
// the row before it, unless that is the next usable row's.  With fewer than
// two usable stamps (or a step of 0) the rows are the grid.
SampleGrid place_on_grid(const std::vector<double>& time, int first, int last, double step);

}  // namespace tavix::host
