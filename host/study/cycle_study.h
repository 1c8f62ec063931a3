// The study of a recording at a known period, as `tavix fit --period` and
// `tavix report` run it: every whole cycle of the range (of each trial, for
// a tracker's export) fitted, and of a target column too, with each cycle's
// gain and phase lag.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/saccades/pursuit_velocity.h"
#include "host/study/fit.h"
#include "host/study/sample_grid.h"

namespace tavix::host {

struct StudyRequest {
    std::string column;  // the eye's
    std::string target;  // empty: no target
    double period = 0;   // in the recording's time unit
    FitSettings settings;
    bool fullSweep = false;
    // Far cycles (CycleRow::far) keep their gain and phase lag; by default
    // they are left out, as rejected ones are.
    bool keepFar = false;
    const volatile int* cancel = nullptr;  // handed to every fit (FitRequest::cancel)
};

// A cycle of a stretch: the n-th (from 1) spans the places (n - 1) *
// period to n * period of the stretch's grid, sharing its last place with
// the next; its rows are those stamped within it.
struct CycleAt {
    std::string trial;    // the TRIALID name of its trial; empty: none
    int trialIndex = -1;  // its index among the export's trials; -1: none
    int number = 0;
    Range range;      // its first and last rows (of a cycle no row is stamped within: the rows around it)
    int grid = 0;     // its stretch's grid
    Range places;     // on that grid
    int missing = 0;  // places no row is at
    // A row of it off the grid: the cycle is not fitted.
    std::optional<SampleGrid::OffGrid> offGrid;
};

struct CycleFit {
    FitResult eye;
    std::optional<FitResult> target;
    std::int32_t notices = 0, targetNotices = 0;  // counted by fit()
};

// A cycle's row of the study table, as numbers: NaN where the cell is empty.
struct CycleRow {
    int cycle = 0, start = 0, end = 0, valid = 0, missing = 0;
    // A rejected cycle has no amplitude or phase (the flat line's 0 is no
    // measurement); its offset is the mean.
    float amplitude = NAN, phase = NAN, offset = NAN, lsqRatio = NAN;
    float lsqAmplitude = NAN, lsqPhase = NAN, lsqOffset = NAN;  // the eye's least-squares sine
    // The eye's accepted sine, or the target's, lies far from its
    // least-squares sine (FitResult::far).
    bool far = false;
    std::string outcome;
    Outcome kind = Outcome::NoValidSamples;  // of the eye's fit
    FitFindings findings;                    // of the eye's fit
    // The eye's amplitude over the target's, and the target's phase less
    // the eye's: when both fits were accepted, and the cycle is not far
    // (unless the request keeps far cycles).
    float gain = NAN;
    float phaseLag = NAN;
    // Of a desaccaded recording (Recording::saccadeMarks): the samples of
    // the cycle its saccades took, and with a target the velocity gain (cycle_velocity_gain) and its phase lag,
    // rounded to float, whatever the fits' outcome.
    int saccadeSamples = -1;
    float velocityGain = NAN, velocityPhaseLag = NAN;
};

class CycleStudy {
public:
    // Cuts the cycles of `range` by time: each stretch's rows placed on the
    // grid of the sampling interval (place_on_grid), the period in places
    // the period over that interval, rounded.  InputError for a period of
    // fewer than two places (or fewer than --decimate) and for a range that
    // holds no whole cycle.
    CycleStudy(const Recording& r, StudyRequest request, Range range);

    const std::vector<CycleAt>& cycles() const { return cycles_; }
    // Whether the cycles are counted per trial (a tracker's export with trials).
    bool by_trial() const { return byTrial_; }
    int period() const { return period_; }
    const StudyRequest& request() const { return request_; }
    // The cycle's name in messages: "FILE: cycle 3", "FILE: trial T2: cycle 3".
    std::string name(const CycleAt& at) const;
    // Why a cycle off the grid is not fitted, naming the row's line and its
    // stamp ("" for a cycle on it).
    std::string off_grid_note(const CycleAt& at) const;

    // The request for the fit of cycle c of `column` (the eye's or the
    // target's): the rows, or the places of the grid with the missing
    // samples invalid.
    FitRequest fit_request(int c, const std::string& column) const;
    using Runner = std::function<FitResult(const FitRequest&)>;
    // Fits cycle c of the eye and, with a target, of the target, each by
    // `run` (run_fit by default), counting the notices of each
    // (FitRequest::notices) with `count`.  A cycle off the grid is not
    // fitted: its results say so (FitResult::offGrid).
    CycleFit fit(int c, bool count = true, const Runner& run = run_fit) const;

    // The columns of the study table: with a first column `trial`, with
    // `gain` and `phase_lag` after the rest, then desaccaded
    // `saccade_samples` and with a target `velocity_gain` and
    // `velocity_phase_lag`, as asked (the cells of CycleRow in order).
    static std::vector<std::string> header(bool trialColumn, bool targetColumns, bool desaccaded = false);
    // A cycle's row.
    CycleRow row(int c, const CycleFit& fit) const;

private:
    // A stretch's grid, and where its rows are not the grid, each column of
    // the fits and the mask on it (NaN and 0 at a missing place).
    struct Grid {
        SampleGrid grid;
        std::map<std::string, std::vector<float>> columns;
        std::vector<std::uint8_t> mask;
    };
    void hold_grid(Grid& g) const;

    const Recording& recording_;
    StudyRequest request_;
    Range range_;
    std::optional<PursuitVelocity> velocity_;  // desaccaded with a target
    int period_ = 0;
    bool byTrial_ = false;
    std::vector<Grid> grids_;
    std::vector<CycleAt> cycles_;
};

// The gain of a cycle: the eye's amplitude over the target's, rounded to
// float; NaN unless both fits were accepted and the target's amplitude is
// not 0.
float gain_of(const FitResult& eye, const FitResult& target);
// How far the eye's sine lags the target's, in radians within (-pi, pi]: the
// target's phase less the eye's, each that of a positive amplitude; NaN
// unless both fits were accepted (with amplitudes other than 0).
float phase_lag_of(const FitResult& eye, const FitResult& target);
// The target's phase less the eye's, in radians within (-pi, pi].
double phase_lag(double targetPhase, double eyePhase);

}  // namespace tavix::host
