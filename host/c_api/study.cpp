// tavix_host_study_file and tavix_host_study_series: the rows of
// `tavix fit --frequency`.
#include <cmath>
#include <memory>

#include "host/c_api/calls.h"
#include "host/c_api/manifest.h"
#include "host/c_api/read_recording.h"
#include "host/reading/tracker_export.h"
#include "host/saccades/recording_saccades.h"
#include "host/study/cycle_study.h"
#include "host/study/study_of_settings.h"

namespace tavix::host::c_api {

namespace {

// Checks the C request and turns it into the study's own, with the period in the recording's time
// unit. That is why it needs the recording and can run only after the reading.
StudyRequest study_request(const Recording& r, const std::string& column, const std::string& target,
                           const tavix_host_study_request& q) {
    StudyRequest request;
    request.column = column;
    request.target = target;
    // A frequency of 0 means "not given" and leaves the choice to period_s; otherwise the
    // frequency wins and period_s is not looked at. NaN differs from 0, so it enters this branch
    // and is refused there.
    if (q.frequency_hz != 0) {
        if (!(q.frequency_hz > 0 && std::isfinite(q.frequency_hz)))
            throw InputError("the frequency must be finite and above 0");
        request.period = period_of_frequency(q.frequency_hz, r.timeUnit);
    } else {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with 0 and negative values.
        if (!(q.period_s > 0 && std::isfinite(q.period_s))) throw InputError("the period must be finite and above 0");
        // Seconds become the recording's unit: a period of 2 s over stamps in ms is 2 / 0.001 =
        // 2000.
        request.period = q.period_s / seconds_per(r.timeUnit);
    }
    request.settings.acceptance = q.acceptance;
    if (!(q.acceptance > 0.0f && std::isfinite(q.acceptance)))
        throw InputError("the acceptance fraction must be finite and above 0");
    request.settings.timeLimit = q.time_limit;
    // Unlike the acceptance fraction, a time limit of 0 is accepted.
    if (!(q.time_limit >= 0.0f && std::isfinite(q.time_limit)))
        throw InputError("the time limit must be finite and 0 or more seconds");
    // Replaces the default of FitSettings; tavix_host_manifest_study sets the same, so both ways
    // into a study agree.
    request.settings.giveUpAfter = 0;
    request.fullSweep = q.full_sweep != 0;
    request.keepFar = q.keep_far != 0;
    // Only the pointer is passed on, so the flag it points to must last until the call returns.
    request.cancel = q.cancel;
    return request;
}

}  // namespace

}  // namespace tavix::host::c_api

// The rows of a study and what its view points into.
struct tavix_host_study {
    std::vector<tavix_host_cycle> cycles;
    std::vector<std::string> trialNames, notes, columns;
    std::vector<const char*> trialPointers, notePointers, columnPointers;
    std::vector<std::int32_t> outOfOrder;
    std::string timeUnit;
    // Points into the members above. run_study sets its plain values and make_view its pointers
    // and counts, once nothing else will change.
    tavix_host_study_view view{};
};

namespace tavix::host::c_api {

namespace {

// Fits every cycle of `range`; CANCELLED once the flag is set.
std::int32_t run_study(const Recording& r, const StudyRequest& request, Range range, tavix_host_study& study) {
    const CycleStudy cycles(r, request, range);
    for (int c = 0; c < static_cast<int>(cycles.cycles().size()); ++c) {
        const CycleFit fit = cycles.fit(c);
        // Either fit being abandoned ends the whole study. The rows gathered so far stay in
        // `study`, which study_of then drops, so the caller gets no partial result.
        if (fit.eye.abandoned || (fit.target && fit.target->abandoned))
            return failed(TAVIX_HOST_CANCELLED, "cancelled");
        const CycleRow row = cycles.row(c, fit);
        tavix_host_cycle cycle{};
        cycle.trial = cycles.cycles()[static_cast<std::size_t>(c)].trialIndex;
        cycle.cycle = row.cycle;
        cycle.start = row.start;
        cycle.end = row.end;
        cycle.valid = row.valid;
        cycle.missing = row.missing;
        cycle.outcome = static_cast<std::int32_t>(row.kind);
        cycle.findings = findings_bits(row.findings);
        cycle.notices = fit.notices;
        // Without a target there is no fit to take a kind from, and -1 says so.
        cycle.target_outcome = fit.target ? static_cast<std::int32_t>(fit.target->kind()) : -1;
        cycle.target_notices = fit.targetNotices;
        cycle.amplitude = row.amplitude;
        cycle.phase = row.phase;
        cycle.offset = row.offset;
        cycle.lsq_ratio = row.lsqRatio;
        cycle.far = row.far ? 1 : 0;
        cycle.gain = row.gain;
        cycle.phase_lag = row.phaseLag;
        cycle.lsq_amplitude = row.lsqAmplitude;
        cycle.lsq_phase = row.lsqPhase;
        cycle.lsq_offset = row.lsqOffset;
        cycle.saccade_samples = row.saccadeSamples;
        cycle.velocity_gain = row.velocityGain;
        cycle.velocity_phase_lag = row.velocityPhaseLag;
        study.cycles.push_back(cycle);
    }
    const TrackerExport* tracker = r.table.tracker.get();
    if (tracker) study.trialNames = tracker->trials;
    study.notes = r.notes;
    study.outOfOrder = r.outOfOrder;
    study.timeUnit = r.timeUnit;
    // The header depends on the same three things as the rows: whether cycles go by trial, whether
    // there is a target, and whether saccades were marked.
    study.columns = CycleStudy::header(cycles.by_trial(), !request.target.empty(), !r.saccadeMarks.empty());
    // Copied now because `cycles` ends with this function, while the view lives on in the handle.
    study.view.period = cycles.period();
    study.view.has_target = !request.target.empty();
    study.view.by_trial = cycles.by_trial();
    return TAVIX_HOST_OK;
}

// Has to follow the last change to the strings and rows, as a vector that grows may move its
// contents from under these pointers. It appends to the pointer lists, so it runs once per study.
void make_view(tavix_host_study& s) {
    for (const std::string& t : s.trialNames) s.trialPointers.push_back(t.c_str());
    for (const std::string& n : s.notes) s.notePointers.push_back(n.c_str());
    for (const std::string& c : s.columns) s.columnPointers.push_back(c.c_str());
    s.view.cycle_count = static_cast<std::int32_t>(s.cycles.size());
    s.view.cycles = s.cycles.data();
    s.view.trial_count = static_cast<std::int32_t>(s.trialPointers.size());
    s.view.trial_names = s.trialPointers.data();
    s.view.note_count = static_cast<std::int32_t>(s.notePointers.size());
    s.view.notes = s.notePointers.data();
    s.view.time_unit = s.timeUnit.c_str();
    s.view.column_count = static_cast<std::int32_t>(s.columnPointers.size());
    s.view.column_names = s.columnPointers.data();
    s.view.out_of_order_count = static_cast<std::int32_t>(s.outOfOrder.size());
    s.view.out_of_order = s.outOfOrder.data();
}

// The study `request` (a function of the recording) asks of the recording
// `read` returns, of `range` (a function of it too); `said` (filled by
// `read`) joins the reading's notes.
template <typename Read, typename Ask, typename Choose>
std::int32_t study_of(Read&& read, Ask&& request, Choose&& range, const std::vector<std::string>& said,
                      tavix_host_study** out) {
    *out = nullptr;
    return guarded([&]() -> std::int32_t {
        // The reading comes first: the request and the range are worked out from the recording,
        // and reading may also fill `said` and other variables the two functions use.
        const Recording r = read();
        auto made = std::make_unique<tavix_host_study>();
        // The request and the range are arguments of one call, evaluated in no fixed order, so
        // neither function may rely on the other having run.
        const std::int32_t status = run_study(r, request(r), range(r), *made);
        // Leaving here destroys the half-made study, and *out stays null.
        if (status != TAVIX_HOST_OK) return status;
        // Must follow run_study, which assigns the notes and would overwrite anything added
        // before, and precede make_view, which takes pointers to them.
        made->notes.insert(made->notes.end(), said.begin(), said.end());
        make_view(*made);
        *out = made.release();
        return TAVIX_HOST_OK;
    });
}

// The last index is inclusive, so 100 samples give {0, 99} and an empty recording gives {0, -1}.
Range whole(const Recording& r) { return {0, r.size() - 1}; }

// The x and y columns saccades are detected on, when desaccading.
using GazeColumns = std::optional<std::pair<std::string, std::string>>;

// The study `q` asks of the recording `read` returns: desaccaded first
// when it asks so (the recording keeps its marks).
template <typename Read>
std::int32_t study(Read&& read, const std::string& column, const std::string& target, const tavix_host_study_request& q,
                   const GazeColumns& gaze, tavix_host_study** out) {
    // Run by study_of inside its guard, so an InputError thrown here is handled like one from the
    // reading or the fits.
    const auto desaccaded = [&] {
        // Refused before the reading, which also means gaze holds a pair whenever it is used
        // below.
        if (q.desaccade && !gaze) throw InputError("desaccading needs the y positions: study the recording's file");
        Recording r = read();
        if (q.desaccade)
            desaccade(r, gaze->first, gaze->second, saccade_settings(*q.desaccade), q.desaccade->margin_ms);
        return r;
    };
    // The notes already sit in the recording here, so there are none to join.
    return study_of(
        desaccaded, [&](const Recording& r) { return study_request(r, column, target, q); }, whole, {}, out);
}

}  // namespace

}  // namespace tavix::host::c_api

extern "C" int32_t tavix_host_study_file(const tavix_host_read_request* read, const char* column, const char* target,
                                         const tavix_host_study_request* request, tavix_host_study** study) {
    using namespace tavix::host;
    // The column to fit is the one named, else the request's x column, else "x": with no column
    // and an x_column of "left", it is "left".
    const std::string x = c_api::text(column, read->x_column ? read->x_column : "x"), goal = c_api::text(target);
    // Saccades are detected on this pair whatever column is fitted, so fitting the y column still
    // uses both.
    const c_api::GazeColumns gaze{{c_api::text(read->x_column, "x"), c_api::text(read->y_column, "y")}};
    return c_api::study(
        [&] {
            // Only the fitted column and the target are listed; desaccading brings in the gaze
            // columns through read_gaze_too below.
            std::vector<std::string> columns{x};
            if (!goal.empty()) columns.push_back(goal);
            // The target in the eye's unit, as tavix fit --target converts it.
            const auto compared = [&](LoadRequest& q) {
                if (!goal.empty()) q.compare_with(goal, x, c_api::target_axis(*read));
                if (request->desaccade) read_gaze_too(q);
            };
            return c_api::read(*read, &columns, compared);
        },
        x, goal, *request, gaze, study);
}

// One position alone gives no gaze pair, so a request to desaccade is refused by study.
extern "C" int32_t tavix_host_study_series(const double* time, const float* x, const float* target, const uint8_t* mask,
                                           int32_t count, const char* time_unit,
                                           const tavix_host_study_request* request, tavix_host_study** study) {
    using namespace tavix::host;
    return c_api::study(
        [&] {
            const std::string unit = c_api::text(time_unit);
            if (!unit.empty() && unit != "s" && unit != "ms" && unit != "us")
                throw InputError("the time unit must be s, ms or us, not \"" + unit + "\"");
            // The keys must match the column names handed to study below; "target" is named there
            // only when the array is given.
            std::map<std::string, std::vector<float>> columns{{"x", std::vector<float>(x, x + count)}};
            if (target) columns["target"] = std::vector<float>(target, target + count);
            return series_recording("samples", std::move(columns), std::vector<double>(time, time + count), mask, unit);
        },
        "x", target ? "target" : "", *request, std::nullopt, study);
}

extern "C" int32_t tavix_host_manifest_study(const tavix_host_manifest* manifest, int32_t row, int32_t full_sweep,
                                             const volatile int* cancel, double* frequency_hz,
                                             tavix_host_study** study) {
    using namespace tavix::host;
    *study = nullptr;
    const std::vector<ManifestRow>& rows = manifest->manifest.rows;
    if (row < 0 || row >= static_cast<int32_t>(rows.size()))
        return c_api::failed(TAVIX_HOST_BAD_INPUT, "the manifest has no row " + std::to_string(row));
    const ManifestRow& at = rows[static_cast<std::size_t>(row)];
    // A row with problems is not studied. They are joined into one message, so "a" and "b" read as
    // "a; b".
    if (!at.problems.empty()) {
        std::string said;
        for (const std::string& p : at.problems) said += (said.empty() ? "" : "; ") + p;
        return c_api::failed(TAVIX_HOST_BAD_INPUT, said);
    }
    const RecordingSettings& s = at.settings;
    // Filled by the reading through a reference and used by the later steps, so both must be
    // declared out here, where they outlast the lambdas.
    std::string target;
    std::vector<std::string> said;
    return c_api::study_of(
        [&] {
            // The frequency can be told only once the time unit is known. It is written as soon as
            // the file is read, so it is set even if the study is then cancelled.
            Recording r = load_for_fits(s, at.path, s.reading, false, true, target, said);
            *frequency_hz = s.frequency_in_hertz(r.timeUnit);
            return r;
        },
        [&](const Recording& r) {
            // The fit settings come from the manifest's row; the cancel flag belongs to this call
            // and is added after.
            StudyRequest request = study_request_of(s, r, target, full_sweep != 0);
            request.settings.giveUpAfter = 0;
            request.cancel = cancel;
            return request;
        },
        [&](const Recording& r) { return pick_range(r, s.range_in(r.timeUnit), r.size()); }, said, study);
}

extern "C" tavix_host_study_request tavix_host_study_defaults(void) {
    const tavix::host::FitSettings fit;
    // Everything not set below is zero, the frequency and the period included, so the defaults are
    // refused until the caller fills in one of the two.
    tavix_host_study_request q{};
    q.acceptance = fit.acceptance;
    q.time_limit = fit.timeLimit;
    return q;
}

// The view and all it points to end with tavix_host_study_free.
extern "C" const tavix_host_study_view* tavix_host_study_view_of(const tavix_host_study* study) { return &study->view; }

// A null handle, as a failed call leaves it, does nothing here.
extern "C" void tavix_host_study_free(tavix_host_study* study) { delete study; }
