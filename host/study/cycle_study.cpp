#include "host/study/cycle_study.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/reading/tracker_export.h"

namespace tavix::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string fixed(double v, int decimals) {
    if (v != v) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The stretches of the range whose cycles are counted together: each trial
// of a tracker's export (by its TRIALID name), or the whole range.
struct Stretch {
    std::string trial;
    int trialIndex;
    Range range;
};

std::vector<Stretch> stretches_of(const Recording& r, Range range, bool& byTrial) {
    const TrackerExport* tracker = r.table.tracker.get();
    byTrial = tracker && !tracker->trials.empty();
    if (!byTrial) return {{"", -1, range}};
    std::vector<Stretch> stretches;
    const auto& starts = tracker->trialStarts;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int first = std::max(starts[k].first, range.first);
        const int last = std::min(k + 1 < starts.size() ? starts[k + 1].first - 1 : r.size() - 1, range.last);
        if (first > last) continue;
        const int trial = starts[k].trial;
        stretches.push_back({trial < 0 ? "" : tracker->trials[static_cast<std::size_t>(trial)], trial, {first, last}});
    }
    return stretches;
}

}  // namespace

CycleStudy::CycleStudy(const Recording& r, StudyRequest request, Range range)
    : recording_(r), request_(std::move(request)) {
    const double interval = median_interval(r.time);
    const double period = request_.period;
    const double samples = interval > 0 ? std::round(period / interval) : 0;
    if (!(samples >= 2 && samples <= 1e9) || samples / request_.settings.step < 1)
        throw InputError(r.table.path + ": a period of " + fixed(period, 6) + " " + r.timeUnit + " is " +
                         fixed(samples, 0) + " samples at the median interval of " + fixed(interval, 6) + " " +
                         r.timeUnit + "; a cycle needs at least 2 (and --decimate that many)");
    period_ = static_cast<int>(samples);
    for (const Stretch& s : stretches_of(r, range, byTrial_))
        for (int n = 1; n <= (s.range.last - s.range.first) / period_; ++n)
            cycles_.push_back(
                {s.trial, s.trialIndex, n, {s.range.first + (n - 1) * period_, s.range.first + n * period_}});
    if (cycles_.empty())
        throw InputError(r.table.path + ": samples " + std::to_string(range.first) + " to " +
                         std::to_string(range.last) + (byTrial_ ? " hold no trial with a" : " hold no") +
                         " whole cycle of " + std::to_string(period_) + " samples");
}

std::string CycleStudy::name(const CycleAt& at) const {
    return recording_.table.path + (at.trial.empty() ? "" : ": trial " + at.trial) + ": cycle " +
           std::to_string(at.number);
}

FitRequest CycleStudy::fit_request(int c, const std::string& column) const {
    FitRequest q = host::fit_request(request_.settings, recording_, column, cycles_[static_cast<std::size_t>(c)].range);
    q.fullSweep = request_.fullSweep;
    q.cancel = request_.cancel;
    return q;
}

CycleFit CycleStudy::fit(int c) const {
    CycleFit fit;
    FitRequest eye = fit_request(c, request_.column);
    eye.notices = &fit.notices;
    fit.eye = run_fit(eye);
    if (request_.target.empty()) return fit;
    FitRequest target = fit_request(c, request_.target);
    target.notices = &fit.targetNotices;
    fit.target = run_fit(target);
    return fit;
}

std::vector<std::string> CycleStudy::header(bool trialColumn, bool targetColumns) {
    std::vector<std::string> names{"cycle",     "start",  "end",           "valid",     "amplitude",
                                   "phase",     "offset", "lsq_amplitude", "lsq_phase", "lsq_offset",
                                   "lsq_ratio", "far",    "outcome"};
    if (trialColumn) names.insert(names.begin(), "trial");
    if (targetColumns) names.insert(names.end(), {"gain", "phase_lag"});
    return names;
}

CycleRow CycleStudy::row(int c, const CycleFit& fit) const {
    const FitResult& f = fit.eye;
    CycleRow row;
    row.cycle = cycles_[static_cast<std::size_t>(c)].number;
    row.start = f.first;
    row.end = f.last;
    row.valid = f.valid;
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
    if (fit.target && (request_.keepFar || !row.far)) {
        row.gain = gain_of(f, *fit.target);
        row.phaseLag = phase_lag_of(f, *fit.target);
    }
    return row;
}

float gain_of(const FitResult& eye, const FitResult& target) {
    if (eye.unfitted() || target.unfitted() || target.amplitude == 0.0f) return NAN;
    return static_cast<float>(static_cast<double>(eye.amplitude) / target.amplitude);
}

float phase_lag_of(const FitResult& eye, const FitResult& target) {
    for (const FitResult* f : {&eye, &target})
        if (f->unfitted() || f->amplitude == 0.0f) return NAN;
    const auto turned = [](const FitResult& f) { return f.phase + (f.amplitude < 0.0f ? kPi : 0.0); };
    return static_cast<float>(phase_lag(turned(target), turned(eye)));
}

double phase_lag(double targetPhase, double eyePhase) {
    double lag = std::remainder(targetPhase - eyePhase, 2.0 * kPi);
    if (lag <= -kPi) lag += 2.0 * kPi;
    return lag;
}

}  // namespace tavix::host
