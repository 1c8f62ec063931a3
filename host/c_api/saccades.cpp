// tavix_host_saccades_file and tavix_host_saccades_series: the rows of
// `tavix saccades`, and the saccade parameters' list.
#include <memory>

#include "host/c_api/calls.h"
#include "host/c_api/read_recording.h"
#include "host/reading/tracker_export.h"
#include "host/saccades/recording_saccades.h"

namespace tavix::host::c_api {

namespace {

// The parameters' list with the texts it points to, made once.
struct ParameterList {
    std::vector<std::string> texts;  // each parameter's default text
    std::vector<tavix_host_saccade_parameter> entries;
    ParameterList() {
        // The first loop stores every text before the second takes a c_str() of one. Were texts to
        // grow later, the vector could move its strings and leave earlier entries pointing at
        // freed characters.
        for (const SaccadeParameter& p : kSaccadeParameters) texts.push_back(default_text(p));
        // k walks texts in step with the table, so both loops must visit kSaccadeParameters in the
        // same order.
        std::size_t k = 0;
        // Each field is a whole string literal of the table, so ends in a 0.
        for (const SaccadeParameter& p : kSaccadeParameters)
            entries.push_back({p.name.data(), p.unit.data(), p.words.data(), texts[k++].c_str(), p.value, p.lowest,
                               p.above, p.whole, p.help.data()});
    }
};

}  // namespace

// Fills the C++ settings from the C struct and lets refusal judge them as a set, so a caller gets
// usable settings or an InputError. margin_ms is not carried over: the callers hand it to the
// detection beside the result.
SaccadeSettings saccade_settings(const tavix_host_saccade_settings& q) {
    if (q.method != TAVIX_HOST_SACCADES_MEDIAN && q.method != TAVIX_HOST_SACCADES_VELOCITY)
        throw InputError("the saccade method must be " + std::to_string(TAVIX_HOST_SACCADES_MEDIAN) + " (median) or " +
                         std::to_string(TAVIX_HOST_SACCADES_VELOCITY) + " (velocity), not " + std::to_string(q.method));
    SaccadeSettings s;
    // Relies on the C constants and SaccadeMethod's enumerators having the same numbers; the check
    // above keeps other integers out of the cast.
    s.method = static_cast<SaccadeMethod>(q.method);
    s.lambda = q.lambda;
    s.threshold = q.threshold;
    s.minDuration = q.min_duration;
    s.minGap = q.min_gap;
    s.breakInterval = q.break_interval;
    if (const auto why = refusal(s)) throw InputError(*why);
    return s;
}

}  // namespace tavix::host::c_api

// The saccades found and what their view points into.
struct tavix_host_saccades {
    std::vector<tavix_host_saccade> saccades;
    std::vector<tavix_host_saccade_thresholds> thresholds;
    std::vector<std::uint8_t> marks;
    std::vector<std::string> trialNames, notes;
    std::vector<const char*> trialPointers, notePointers, columnPointers;
    std::string timeUnit, positionUnit;
    // Holds raw pointers into the members above, so it is good only while this object lives and
    // those members stay unchanged.
    tavix_host_saccades_view view{};

    void keep(tavix::host::RecordingSaccades found);
    // Comes last and once: it takes pointers into finished members and appends to the pointer
    // lists, so a second call would double the names.
    void make_view();
};

void tavix_host_saccades::keep(tavix::host::RecordingSaccades found) {
    for (const tavix::host::Saccade& s : found.detection.saccades) {
        const tavix::host::SaccadeRow r = tavix::host::row_of(s);
        saccades.push_back({r.trial, r.onset, r.offset, r.onsetTime, r.offsetTime, r.durationMs, r.amplitude,
                            r.peakVelocity, r.direction});
    }
    for (const tavix::host::TrialThresholds& t : found.detection.thresholds)
        thresholds.push_back(
            {t.trial, static_cast<std::int32_t>(t.first), static_cast<std::int32_t>(t.last), t.x, t.y});
    // found is this function's own parameter, so its marks can be moved out instead of copied.
    marks = std::move(found.marks);
}

void tavix_host_saccades::make_view() {
    for (const std::string& t : trialNames) trialPointers.push_back(t.c_str());
    for (const std::string& n : notes) notePointers.push_back(n.c_str());
    // For an empty vector the count is 0 and data() may or may not be null, so a reader must go by
    // the count.
    view.saccade_count = static_cast<std::int32_t>(saccades.size());
    view.saccades = saccades.data();
    view.threshold_count = static_cast<std::int32_t>(thresholds.size());
    view.thresholds = thresholds.data();
    // The sample count is read off the marks, so keep must have run first.
    view.samples = static_cast<std::int32_t>(marks.size());
    view.marks = marks.data();
    view.trial_count = static_cast<std::int32_t>(trialPointers.size());
    view.trial_names = trialPointers.data();
    view.time_unit = timeUnit.c_str();
    view.position_unit = positionUnit.c_str();
    view.note_count = static_cast<std::int32_t>(notePointers.size());
    view.notes = notePointers.data();
    for (const std::string& c : tavix::host::kSaccadeColumns) columnPointers.push_back(c.c_str());
    view.column_count = static_cast<std::int32_t>(columnPointers.size());
    view.column_names = columnPointers.data();
}

extern "C" const tavix_host_saccade_parameter* tavix_host_saccade_parameters(int32_t* count) {
    // Built on the first call and kept until the program ends, so the pointer returned stays the
    // same and the caller frees nothing.
    static const tavix::host::c_api::ParameterList list;
    *count = static_cast<std::int32_t>(list.entries.size());
    return list.entries.data();
}

extern "C" tavix_host_saccade_settings tavix_host_saccade_defaults(void) {
    // A default-made SaccadeSettings supplies the values, so the C defaults follow the C++ ones;
    // the margin is not part of it and comes from its own constant.
    const tavix::host::SaccadeSettings s;
    return {static_cast<std::int32_t>(s.method), s.lambda, s.threshold, s.minDuration, s.minGap, s.breakInterval,
            tavix::host::kDefaultMarginMs};
}

extern "C" int32_t tavix_host_saccades_file(const tavix_host_read_request* read,
                                            const tavix_host_saccade_settings* settings,
                                            tavix_host_saccades** saccades) {
    using namespace tavix::host;
    *saccades = nullptr;
    // The handle is handed over just before the OK, so a failure on the way leaves *saccades null
    // and the unique_ptr frees what was made.
    return c_api::guarded([&]() -> std::int32_t {
        // The settings are judged before the file is read, so a bad one costs no reading.
        const SaccadeSettings s = c_api::saccade_settings(*settings);
        const std::string x = c_api::text(read->x_column, "x"), y = c_api::text(read->y_column, "y");
        const std::vector<std::string> columns{x, y};
        const Recording r = c_api::read(*read, &columns);
        auto made = std::make_unique<tavix_host_saccades>();
        made->keep(saccades_of(r, x, y, s, settings->margin_ms));
        if (const TrackerExport* tracker = r.table.tracker.get()) made->trialNames = tracker->trials;
        made->notes = r.notes;
        made->timeUnit = r.timeUnit;
        made->positionUnit = r.unit_of(x);
        made->make_view();
        *saccades = made.release();
        return TAVIX_HOST_OK;
    });
}

extern "C" int32_t tavix_host_saccades_series(const double* x, const double* y, const double* time, const uint8_t* mask,
                                              const int32_t* trials, int32_t count, const char* time_unit,
                                              const tavix_host_saccade_settings* settings,
                                              tavix_host_saccades** saccades) {
    using namespace tavix::host;
    *saccades = nullptr;
    return c_api::guarded([&]() -> std::int32_t {
        const SaccadeSettings s = c_api::saccade_settings(*settings);
        const std::string unit = c_api::text(time_unit);
        // An empty unit passes and is left to series_recording; the unit in use is read back from
        // stamps below.
        if (!unit.empty() && unit != "s" && unit != "ms" && unit != "us")
            throw InputError("the time unit must be s, ms or us, not \"" + unit + "\"");
        // A negative count becomes 0, as the cast alone would turn -5 into a huge size.
        const auto n = static_cast<std::size_t>(count < 0 ? 0 : count);
        // The stamps as a recording's: its mask says which samples are usable.
        const Recording stamps = series_recording("samples", {}, std::vector<double>(time, time + n), mask, unit);
        // The positions stay double and go to the detection directly, since a recording's columns
        // are floats.
        const std::vector<double> xs(x, x + n), ys(y, y + n);
        const std::vector<std::int32_t> trial =
            trials ? std::vector<std::int32_t>(trials, trials + n) : std::vector<std::int32_t>{};
        auto made = std::make_unique<tavix_host_saccades>();
        made->keep(saccades_of({xs, ys, stamps.time, seconds_per(stamps.timeUnit), stamps.mask, trial}, s,
                               settings->margin_ms));
        made->notes = stamps.notes;
        made->timeUnit = stamps.timeUnit;
        made->positionUnit = "";
        made->make_view();
        *saccades = made.release();
        return TAVIX_HOST_OK;
    });
}

extern "C" const tavix_host_saccades_view* tavix_host_saccades_view_of(const tavix_host_saccades* saccades) {
    // The view is part of the handle, so it and its pointers end with tavix_host_saccades_free.
    return &saccades->view;
}

// Deleting null does nothing, so the null handle of a failed call may be passed.
extern "C" void tavix_host_saccades_free(tavix_host_saccades* saccades) { delete saccades; }
