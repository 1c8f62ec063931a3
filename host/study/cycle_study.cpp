/*
 * Cuts a range of a recording into whole cycles of a known period and turns the fits of each cycle
 * into a row of numbers. The constructor places each stretch on a grid and lists the cycles, which
 * refer to their grid by index; nothing is fitted yet. After that, fit() builds a request for a
 * cycle, hands it to the runner for the eye and then the target, and row() must get that result
 * with the same cycle index. Requests point into the recording or into the study's own grids, so
 * both must outlive them.
 */
#include "host/study/cycle_study.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/reading/tracker_export.h"
#include "host/saccades/desaccade.h"
#include "host/study/sample_grid.h"
#include "host/text/format.h"

namespace tavix::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// NaN, the only value unequal to itself, gives an empty string; a text longer than the buffer is
// cut short by snprintf.
std::string fixed(double v, int decimals) {
    if (v != v) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}


// The rows a cycle of places first..last spans: the first and the last row
// stamped within it, or of a cycle without one, the rows around it.
Range rows_of(const SampleGrid& g, Range places, int lastRow) {
    // The two inward scans find a first and a last row together or not at all, so testing first is
    // enough. Otherwise the search goes outward: for places 4 to 8 with rows only at 3 and 10, the
    // result is the rows at 3 and 10. Where a side has no row either, the stretch's own end stands
    // in.
    int first = -1, last = -1;
    for (int p = places.first; p <= places.last && first < 0; ++p) first = g.row_at(p);
    for (int p = places.last; p >= places.first && last < 0; --p) last = g.row_at(p);
    if (first >= 0) return {first, last};
    for (int p = places.first - 1; p >= 0 && first < 0; --p) first = g.row_at(p);
    for (int p = places.last + 1; p < g.places && last < 0; ++p) last = g.row_at(p);
    return {first < 0 ? g.first : first, last < 0 ? lastRow : last};
}

int missing_in(const SampleGrid& g, Range places) {
    if (g.rowsAreTheGrid) return 0;
    // Neighbouring cycles share a boundary place, so a gap there is counted in both of them.
    int missing = 0;
    for (int p = places.first; p <= places.last; ++p) missing += g.row_at(p) < 0;
    return missing;
}

// "a period of 2500 s in the recording's time unit, s, at its sampling
// interval of 0.002 s", for messages.
std::string period_text(double period, const std::string& unit, double interval) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "a period of %.6g %s in the recording's time unit, %s, at its sampling interval of %.6g %s", period,
                  unit.c_str(), unit.c_str(), interval, unit.c_str());
    return text;
}

}  // namespace

CycleStudy::CycleStudy(const Recording& r, StudyRequest request, Range range)
    : recording_(r), request_(std::move(request)), range_(range) {
    if (!request_.target.empty()) require_one_unit(r, request_.column, request_.target);
    const std::vector<TrialStretch> stretches = trial_stretches(r, range, byTrial_);
    std::vector<Range> ranges;
    for (const TrialStretch& s : stretches) ranges.push_back(s.range);
    const double interval = grid_interval(r.time, ranges);
    const double period = request_.period;
    const double samples = interval > 0 ? std::round(period / interval) : 0;
    // The negated test also catches a NaN, and the upper bound keeps the cast to int below in
    // range. An interval of 0 arrives here as 0 samples and is refused too. A period of 2.5 at an
    // interval of 0.002 gives 1250 places.
    if (!(samples >= 2 && samples <= 1e9) || samples / request_.settings.step < 1)
        throw InputError(r.table.path + ": " + period_text(period, r.timeUnit, interval) + ", is " + fixed(samples, 0) +
                         " samples; a cycle needs at least 2 (and --decimate that many)");
    period_ = static_cast<int>(samples);
    for (const TrialStretch& s : stretches) {
        Grid g{place_on_grid(r.time, s.range.first, s.range.last, interval), {}, {}};
        const int grid = static_cast<int>(grids_.size());
        // Cycles share their end places, so n cycles need n * period + 1 places: with a period of
        // 1250, 2501 places hold two cycles (0 to 1250 and 1250 to 2500), while 2500 places hold
        // one. Places left over at the end belong to no cycle.
        for (int n = 1; n <= (g.grid.places - 1) / period_; ++n) {
            const Range places{(n - 1) * period_, n * period_};
            const SampleGrid::OffGrid* off = g.grid.off_grid(places.first, places.last);
            cycles_.push_back({s.trial, s.trialIndex, n, rows_of(g.grid, places, s.range.last), grid, places,
                               missing_in(g.grid, places),
                               off ? std::optional<SampleGrid::OffGrid>(*off) : std::nullopt});
        }
        // The columns have to be filled before the grid is moved into the list, at the index its
        // cycles already carry.
        if (!g.grid.rowsAreTheGrid) hold_grid(g);
        grids_.push_back(std::move(g));
    }
    // A stretch too short for a cycle merely adds none; it is an error only when no stretch yields
    // one.
    if (cycles_.empty())
        throw InputError(r.table.path + ": samples " + std::to_string(range.first) + " to " +
                         std::to_string(range.last) + (byTrial_ ? " hold no trial with a" : " hold no") +
                         " whole cycle of " + std::to_string(period_) + " samples (" +
                         period_text(period, r.timeUnit, interval) + ")");
    // Formed once over the whole range, so its samples count from range.first and not from the
    // recording's start; row() shifts its indexes to match.
    if (!r.saccadeMarks.empty() && !request_.target.empty())
        velocity_ = pursuit_velocity(r, request_.column, request_.target, range, r.saccadeMarks);
}

void CycleStudy::hold_grid(Grid& g) const {
    const auto place = [&](const std::vector<float>& values, std::vector<float>& on) {
        // Every place starts as NaN and only places with a row are overwritten: rows 10, 11 and 12
        // at places 0, 1 and 3 give their values at 0, 1 and 3, NaN at 2, and mask bytes that are
        // 0 at 2.
        on.assign(static_cast<std::size_t>(g.grid.places), NAN);
        for (int p = 0; p < g.grid.places; ++p)
            if (const int row = g.grid.row_at(p); row >= 0)
                on[static_cast<std::size_t>(p)] = values[static_cast<std::size_t>(row)];
    };
    for (const std::string* column : {&request_.column, &request_.target})
        if (!column->empty()) place(recording_[*column], g.columns[*column]);
    // An empty recording mask means that every row is valid, so only the missing places get 0
    // then.
    g.mask.assign(static_cast<std::size_t>(g.grid.places), 0);
    for (int p = 0; p < g.grid.places; ++p)
        if (const int row = g.grid.row_at(p); row >= 0)
            g.mask[static_cast<std::size_t>(p)] =
                recording_.mask.empty() ? 1 : recording_.mask[static_cast<std::size_t>(row)];
}

std::string CycleStudy::name(const CycleAt& at) const {
    return recording_.table.path + (at.trial.empty() ? "" : ": trial " + at.trial) + ": cycle " +
           std::to_string(at.number);
}

std::string CycleStudy::off_grid_note(const CycleAt& at) const {
    if (!at.offGrid) return "";
    const Recording& r = recording_;
    // The cycle must come from this study, since its grid index is looked up in grids_ and its row
    // in the recording's tables.
    const auto row = static_cast<std::size_t>(at.offGrid->row);
    const double interval = grids_[static_cast<std::size_t>(at.grid)].grid.step;
    char off[32];
    std::snprintf(off, sizeof off, "%.2g", std::fabs(at.offGrid->off));
    return r.table.path + ":" + std::to_string(r.table.lines[row]) + ": time " + format_double(r.time[row]) + " " +
           r.timeUnit + " lies " + off + " of the sampling interval (" + format_double(interval) + " " + r.timeUnit +
           ") from its place on the grid of its stretch, beyond " + fixed(kGridTolerance, 1) +
           " (or on an earlier row's place): " + (at.trial.empty() ? "" : "trial " + at.trial + " ") + "cycle " +
           std::to_string(at.number) + " is not fitted";
}

FitRequest CycleStudy::fit_request(int c, const std::string& column) const {
    const CycleAt& at = cycles_[static_cast<std::size_t>(c)];
    const Grid& g = grids_[static_cast<std::size_t>(at.grid)];
    FitRequest q;
    // Where the rows are the grid, a place is a row counted from the stretch's first: with a first
    // row of 100, places 50 to 100 are rows 150 to 200 and the recording is read directly.
    if (g.grid.rowsAreTheGrid) {
        q = host::fit_request(request_.settings, recording_, column,
                              {g.grid.first + at.places.first, g.grid.first + at.places.last});
    } else {
        // Here first and last are places, which do not index the recording's rows. The samples and
        // mask must therefore be replaced together by the grid's copies, and at() throws for a
        // column other than the eye's or the target's.
        q = host::fit_request(request_.settings, recording_, column, at.places);
        q.samples = g.columns.at(column).data();
        q.mask = g.mask.data();
    }
    q.fullSweep = request_.fullSweep;
    q.cancel = request_.cancel;
    return q;
}

CycleFit CycleStudy::fit(int c, bool count, const Runner& run) const {
    CycleFit fit;
    const bool offGrid = cycles_[static_cast<std::size_t>(c)].offGrid.has_value();
    const auto one = [&](const std::string& column, std::int32_t& notices) {
        // The request is built even for a cycle off the grid, because off_grid_fit reports its
        // stretch and valid samples; the runner is not called for it. Without count the notices
        // pointer stays null and the counters stay 0.
        FitRequest q = fit_request(c, column);
        if (count) q.notices = &notices;
        return offGrid ? off_grid_fit(q) : run(q);
    };
    fit.eye = one(request_.column, fit.notices);
    if (!request_.target.empty()) fit.target = one(request_.target, fit.targetNotices);
    return fit;
}

std::vector<std::string> CycleStudy::header(bool trialColumn, bool targetColumns, bool desaccaded) {
    std::vector<std::string> names{"cycle",      "start",     "end",    "valid",         "missing",
                                   "amplitude",  "phase",     "offset", "lsq_amplitude", "lsq_phase",
                                   "lsq_offset", "lsq_ratio", "far",    "outcome"};
    if (trialColumn) names.insert(names.begin(), "trial");
    if (targetColumns) names.insert(names.end(), {"gain", "phase_lag"});
    if (desaccaded) names.push_back("saccade_samples");
    // With a target and desaccaded, the row ends in gain, phase_lag, saccade_samples,
    // velocity_gain, velocity_phase_lag; the order of these insertions fixes that.
    if (desaccaded && targetColumns) names.insert(names.end(), {"velocity_gain", "velocity_phase_lag"});
    return names;
}

CycleRow CycleStudy::row(int c, const CycleFit& fit) const {
    const FitResult& f = fit.eye;
    // The fitted length is taken as a difference, which is the same whether the fit counted in
    // rows or in places. With a period of 10 and a step of 4 the fit uses places 0, 4 and 8, so
    // the row ends at place 8 of the cycle.
    const CycleAt& at = cycles_[static_cast<std::size_t>(c)];
    // The rows fitted (with --decimate the last place fitted may fall
    // before the cycle's end).
    const Range rows = rows_of(grids_[static_cast<std::size_t>(at.grid)].grid,
                               {at.places.first, at.places.first + (f.last - f.first)}, at.range.last);
    CycleRow row;
    row.cycle = at.number;
    row.start = rows.first;
    row.end = rows.last;
    row.valid = f.valid;
    row.missing = at.missing;
    if (!f.unfitted()) row.amplitude = f.amplitude, row.phase = f.phase;
    // The offset of a sine worse than the mean is no measurement either.
    row.offset = f.worseThanMean ? f.mean : f.offset;
    row.lsqRatio = f.lsqRatio;
    row.lsqAmplitude = f.lsqAmplitude;
    row.lsqPhase = f.lsqPhase;
    row.lsqOffset = f.lsqOffset;
    row.far = f.far || (fit.target && fit.target->far);
    row.outcome = f.outcome();
    row.kind = f.kind();
    row.findings = findings_of(f, request_.fullSweep);
    // Without keepFar, a far sine of either the eye or the target leaves both cells NaN.
    if (fit.target && (request_.keepFar || !row.far)) {
        row.gain = gain_of(f, *fit.target);
        row.phaseLag = phase_lag_of(f, *fit.target);
    }
    if (!recording_.saccadeMarks.empty())
        row.saccadeSamples = static_cast<int>(count_marked(
            recording_.saccadeMarks, static_cast<std::size_t>(rows.first), static_cast<std::size_t>(rows.last)));
    if (velocity_) {
        // The period is converted to seconds first: 2500 ms is 2.5 s, hence 0.4 Hz.
        const double hertz = 1.0 / (request_.period * seconds_per(recording_.timeUnit));
        const VelocityGain v =
            cycle_velocity_gain(*velocity_, rows.first - range_.first, rows.last - range_.first, hertz);
        row.velocityGain = static_cast<float>(v.gain);
        row.velocityPhaseLag = static_cast<float>(v.phaseLag);
    }
    return row;
}

float gain_of(const FitResult& eye, const FitResult& target) {
    // A zero target would divide by zero; a zero eye amplitude is allowed and gives a gain of 0,
    // though its phase lag is NaN.
    if (eye.unfitted() || target.unfitted() || target.amplitude == 0.0f) return NAN;
    return static_cast<float>(static_cast<double>(eye.amplitude) / target.amplitude);
}

float phase_lag_of(const FitResult& eye, const FitResult& target) {
    for (const FitResult* f : {&eye, &target})
        if (f->unfitted() || f->amplitude == 0.0f) return NAN;
    // Since -a sin(x) equals a sin(x + pi), a negative amplitude is made positive by half a turn.
    // Eye phase 0.2 with amplitude -1 counts as 3.34, so a target at 0.5 gives a lag of about
    // -2.84.
    const auto turned = [](const FitResult& f) { return f.phase + (f.amplitude < 0.0f ? kPi : 0.0); };
    return static_cast<float>(phase_lag(turned(target), turned(eye)));
}

double phase_lag(double targetPhase, double eyePhase) {
    // The remainder lies within [-pi, pi], and the next line moves the lower end to pi so that
    // half a turn has one value. Phases 3 and -3 differ by 6, which becomes about -0.28.
    double lag = std::remainder(targetPhase - eyePhase, 2.0 * kPi);
    if (lag <= -kPi) lag += 2.0 * kPi;
    return lag;
}

}  // namespace tavix::host
