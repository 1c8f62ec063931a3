// tavix_host_read_recording and the recording's view.
#include "host/c_api/read_recording.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/c_api/calls.h"
#include "host/reading/tracker_export.h"

namespace tavix::host::c_api {

namespace {

// Two zeros mean that no size was given. Anything else must be a full pair: {1920, 0} throws, and
// so does a NaN or an infinity.
std::optional<std::pair<double, double>> pair_of(const double values[2]) {
    if (values[0] == 0 && values[1] == 0) return std::nullopt;
    if (!(values[0] > 0 && values[1] > 0 && std::isfinite(values[0]) && std::isfinite(values[1])))
        throw InputError("a screen size must be a width and a height above 0");
    return std::pair{values[0], values[1]};
}

DegreeOptions degree_options(const tavix_host_read_request& q) {
    DegreeOptions d;
    // The caller gives only a size, so the screen's left and top are set to 0.
    if (const auto px = pair_of(q.screen_px)) d.screen = ScreenPixels{0, 0, px->first, px->second};
    if (const auto cm = pair_of(q.screen_cm)) std::tie(d.widthCm, d.heightCm) = *cm;
    // Zero stands for "not given" and leaves the option unset. Other values, negative ones
    // included, are passed on as they are.
    if (q.distance_cm != 0) d.distanceCm = q.distance_cm;
    if (q.px_per_deg != 0) d.pixelsPerDegree = q.px_per_deg;
    // Comes last, so that the options are checked together, as they will be used.
    d.check();
    return d;
}

}  // namespace

std::optional<Direction> target_axis(const tavix_host_read_request& q) {
    if (!q.target_axis) return std::nullopt;
    return axis_named(q.target_axis, "the target's axis");
}

// Turns the C request into the loader's. A null text falls back to a default or leaves its option
// unset, and a value outside the allowed words throws InputError before the recording is opened.
LoadRequest load_request(const tavix_host_read_request& q) {
    LoadRequest request;
    if (q.delimiter) request.reading.delimiter = parse_delimiter(q.delimiter);
    request.reading.decimalComma = q.decimal_comma != 0;
    request.reading.eye = text(q.eye);
    if (!request.reading.eye.empty() && request.reading.eye != "left" && request.reading.eye != "right")
        throw InputError("--eye must be left or right, not " + shown(request.reading.eye));
    request.reading.trial = text(q.trial);
    request.timeColumn = text(q.time_column, "time");
    // Time is required only when the caller names a column: null looks for "time" and accepts its
    // absence, "t" must be there, and "none" asks for no time.
    request.time = q.time_column && request.timeColumn != "none" ? TimeNeed::Required : TimeNeed::IfPresent;
    request.timeUnit = text(q.time_unit);
    if (!request.timeUnit.empty() && request.timeUnit != "s" && request.timeUnit != "ms" && request.timeUnit != "us")
        throw InputError("--time-unit must be s, ms or us, not \"" + request.timeUnit + "\"");
    request.validColumn = text(q.valid_column, "valid");
    if (q.valid_value) request.validValue = q.valid_value;
    request.xColumn = text(q.x_column, "x");
    request.yColumn = text(q.y_column, "y");
    request.degrees = degree_options(q);
    // Placed after the columns are settled, because the comparison is given the x column's final
    // name.
    if (q.target) request.compare_with(q.target, request.xColumn, target_axis(q));
    return request;
}

// Opens the table before the request is finished, since the header decides which columns can be
// asked for. The caller's `adjust`, if there is one, then has the last word before the samples are
// loaded.
Recording read(const tavix_host_read_request& q, const std::vector<std::string>* columns,
               const std::function<void(LoadRequest&)>& adjust) {
    if (!q.path) throw InputError("no recording named: the request's path is null");
    LoadRequest request = load_request(q);
    Table table = open_table(q.path, request.reading);
    // Without a named valid column, "valid" is read where the header has it.
    if (!q.valid_column && !table.has(request.validColumn)) request.validColumn = "none";
    // With "none" the index is -1, which equals no column's index, so the loop over the header
    // leaves nothing out as the time.
    const int timeColumn = request.timeColumn == "none" ? -1 : table.find(request.timeColumn);
    // The columns come from one of three places: the list passed by a C++ caller, which also makes
    // time required; the whole header when column_count is negative; or the request's own names. A
    // column_count of 0 adds none.
    if (columns) {
        request.time = TimeNeed::Required;
        for (const std::string& name : *columns) request.columns.push_back({name, "the columns asked for"});
    } else if (q.column_count < 0) {
        for (int c = 0; c < static_cast<int>(table.names.size()); ++c) {
            const std::string& name = table.names[static_cast<std::size_t>(c)];
            // The time has its own place in the recording, a column without a name cannot be asked
            // for, and a tracker export's trials reach the view by another way.
            if (c == timeColumn || name.empty() || (table.tracker && name == "trial")) continue;
            request.columns.push_back({name, ""});
        }
        // x, y and pupil of the eye asked for, as tavix takes them from a
        // table of both eyes' columns (an export names them itself).
        for (const char* name : {"x", "y", "pupil"}) {
            // A name that stands in the header itself was dealt with by the loop above; without
            // this test it would be asked for twice.
            const bool named = std::find(table.names.begin(), table.names.end(), name) != table.names.end();
            if (!named && table.has(name)) request.columns.push_back({name, ""});
        }
    } else {
        for (int32_t c = 0; c < q.column_count; ++c)
            request.columns.push_back({text(q.columns[c]), "the columns asked for"});
    }
    if (adjust) adjust(request);
    // The table is moved into the load, so nothing below may use it; what is still needed comes
    // from the recording.
    Recording r = load(q.path, request, std::move(table));
    // The valid column read as a column holds the test of valid_value.
    const auto valid = r.columns.find(request.validColumn);
    if (request.validValue && valid != r.columns.end()) {
        const float wanted = valid_value_of(*request.validValue);
        // With 2 as the wanted value, 2 becomes 1 and 0 becomes 0. A NaN sample equals nothing and
        // also becomes 0.
        for (float& v : valid->second) v = v == wanted ? 1.0f : 0.0f;
    }
    return r;
}

}  // namespace tavix::host::c_api

// The recording and what its view points into.
struct tavix_host_recording {
    tavix::host::Recording recording;
    std::vector<std::string> names, units;
    std::vector<tavix_host_column> columns;
    std::vector<const char*> trialNames, notes, header;
    std::vector<std::int32_t> trials;
    tavix_host_recording_view view{};

    void make_view();
};

// Fills the lists and points the view into them and into the recording. It appends, so a second
// call would double the entries, and the recording must not change once it has run.
void tavix_host_recording::make_view() {
    using tavix::host::Recording;
    const Recording& r = recording;
    // Names and units are all stored before any c_str() is taken in the next loop, as a growing
    // vector moves its strings. Both loops walk the same container in the same order, so k matches
    // each column to its name.
    for (const auto& [name, values] : r.columns) {
        names.push_back(name);
        units.push_back(r.unit_of(name));
    }
    std::size_t k = 0;
    for (const auto& [name, values] : r.columns) {
        columns.push_back({names[k].c_str(), units[k].c_str(), values.data()});
        ++k;
    }
    for (const std::string& n : r.notes) notes.push_back(n.c_str());
    view.samples = r.size();
    view.column_count = static_cast<std::int32_t>(columns.size());
    view.columns = columns.data();
    // An empty vector's data() need not be null, so a recording without time gets an explicit null
    // the caller can test.
    view.time = r.time.empty() ? nullptr : r.time.data();
    view.time_unit = r.timeUnit.c_str();
    view.mask = r.mask.data();
    view.lines = r.table.lines.data();
    view.note_count = static_cast<std::int32_t>(notes.size());
    view.notes = notes.data();
    view.out_of_order_count = static_cast<std::int32_t>(r.outOfOrder.size());
    view.out_of_order = r.outOfOrder.data();
    // NaN marks an unknown screen. The four values are replaced only when a tracker export states
    // its screen.
    for (double& s : view.screen) s = NAN;
    // For a table that is not a tracker export this is null: binocular keeps its initial zero and
    // the list of trial names stays empty.
    if (const tavix::host::TrackerExport* tracker = r.table.tracker.get()) {
        view.binocular = tracker->binocular;
        if (tracker->screen) {
            const tavix::host::ScreenPixels& s = *tracker->screen;
            view.screen[0] = s.left, view.screen[1] = s.top, view.screen[2] = s.width, view.screen[3] = s.height;
        }
        for (const std::string& name : tracker->trials) trialNames.push_back(name.c_str());
    }
    trials = tavix::host::trial_of_each_sample(r);
    for (const std::string& name : r.table.names) header.push_back(name.c_str());
    view.header_count = static_cast<std::int32_t>(header.size());
    view.header = header.data();
    view.trial_count = static_cast<std::int32_t>(trialNames.size());
    view.trial_names = trialNames.data();
    view.trials = trials.empty() ? nullptr : trials.data();
}

extern "C" int32_t tavix_host_read_recording(const tavix_host_read_request* request, tavix_host_recording** recording) {
    *recording = nullptr;
    return tavix::host::c_api::guarded([&]() -> std::int32_t {
        // The view points into the object's own members, so the object is built at its final
        // address and only its pointer is handed out. If reading throws, it is freed and the
        // caller keeps a null.
        auto made = std::make_unique<tavix_host_recording>();
        made->recording = tavix::host::c_api::read(*request);
        made->make_view();
        *recording = made.release();
        return TAVIX_HOST_OK;
    });
}

// The view and all it points to last until tavix_host_recording_free.
extern "C" const tavix_host_recording_view* tavix_host_recording_view_of(const tavix_host_recording* recording) {
    return &recording->view;
}

extern "C" void tavix_host_recording_free(tavix_host_recording* recording) { delete recording; }
