// tavix_host_read_manifest, tavix_host_lag_ms and tavix_host_summarize: a
// study's manifest, its lags in ms and its summary, as tavix study has them.
#include "host/c_api/manifest.h"

#include <memory>

#include "host/c_api/calls.h"
#include "host/study/summary.h"

namespace tavix::host::c_api {

namespace {

// The list borrows the characters of `texts`. The strings must stay where they are and unchanged
// for as long as the list is used; a short string may hold its characters inside the object
// itself, so even moving it can break the pointer.
std::vector<const char*> pointers(const std::vector<std::string>& texts) {
    std::vector<const char*> list;
    for (const std::string& t : texts) list.push_back(t.c_str());
    return list;
}

// The caller's settings, each checked: InputError naming every problem,
// each setting named as a Python keyword.
SettingTexts checked_settings(std::int32_t count, const char* const* names, const char* const* texts) {
    SettingTexts given;
    for (std::int32_t k = 0; k < count; ++k) given.emplace_back(text(names[k]), text(texts[k]));
    std::vector<std::string> problems;
    // Called only for the problems it reports: the result is dropped and the texts go back to the
    // caller as they were given. The function passed in spells names for the messages, so "a-b" is
    // reported as "a_b".
    settings_from(
        given,
        [](std::string name) {
            for (char& c : name)
                if (c == '-') c = '_';
            return name;
        },
        problems);
    // All problems go into one message, joined by "; ", so the caller can mend every setting after
    // a single failed call.
    std::string said;
    for (const std::string& p : problems) said += (said.empty() ? "" : "; ") + p;
    if (!said.empty()) throw InputError(said);
    return given;
}

// Builds from the inside out: strings first, then the pointer lists, then the rows, and the view
// last, so that each array is complete before its address is taken. It appends to the lists, so it
// must run once per object, and the manifest must not change afterwards.
void make_view(tavix_host_manifest& m) {
    const Manifest& read = m.manifest;
    m.columns = study_columns(desaccaded(m.manifest));
    m.columnPointers = pointers(m.columns);
    m.groupNamePointers = pointers(read.groups);
    for (const ManifestRow& row : read.rows) {
        m.groupPointers.push_back(pointers(row.groups));
        m.problemPointers.push_back(pointers(row.problems));
    }
    // A second loop, so that the pointer lists of all rows are in place before any row record
    // takes their addresses.
    for (std::size_t k = 0; k < read.rows.size(); ++k) {
        const ManifestRow& row = read.rows[k];
        m.rows.push_back({row.line, row.file.c_str(), row.path.c_str(), m.groupPointers[k].data(),
                          static_cast<std::int32_t>(row.problems.size()), m.problemPointers[k].data()});
    }
    m.view = {static_cast<std::int32_t>(read.groups.size()), m.groupNamePointers.data(),
              static_cast<std::int32_t>(m.rows.size()),      m.rows.data(),
              static_cast<std::int32_t>(m.columns.size()),   m.columnPointers.data()};
}

}  // namespace

}  // namespace tavix::host::c_api

// A summary's cells and what its view points into.
struct tavix_host_summary {
    // The strings own the text, the pointer lists lead into the strings, and the view leads into
    // the lists. A copy of the object would have a view that still points into the original.
    std::vector<std::string> columns, cells;
    std::vector<const char*> columnPointers, cellPointers;
    tavix_host_summary_view view{};
};

extern "C" int32_t tavix_host_read_manifest(const char* path, int32_t setting_count, const char* const* names,
                                            const char* const* texts, tavix_host_manifest** manifest) {
    using namespace tavix::host;
    *manifest = nullptr;
    return c_api::guarded([&]() -> std::int32_t {
        // Made on the heap before the view is built, so the addresses in the view stay right when
        // the object is handed over. Until release() the unique_ptr owns it: an exception frees it
        // and leaves the caller's pointer null.
        auto made = std::make_unique<tavix_host_manifest>();
        made->manifest = read_manifest(c_api::text(path), c_api::checked_settings(setting_count, names, texts), {});
        c_api::make_view(*made);
        *manifest = made.release();
        return TAVIX_HOST_OK;
    });
}

// The view is part of the manifest and ends with it; the caller frees the manifest, not the view.
extern "C" const tavix_host_manifest_view* tavix_host_manifest_view_of(const tavix_host_manifest* manifest) {
    return &manifest->view;
}

extern "C" void tavix_host_manifest_free(tavix_host_manifest* manifest) { delete manifest; }

extern "C" void tavix_host_lag_ms(const float* phase_lag, int32_t count, double frequency_hz, float* lag_ms) {
    // With no status to return, this function does without guarded() and sets the rounding mode
    // itself, so the lags do not depend on the caller's mode.
    const tavix::host::c_api::NearestRounding nearest;
    for (int32_t k = 0; k < count; ++k) lag_ms[k] = tavix::host::lag_in_ms(phase_lag[k], frequency_hz);
}

// group_cells is one flat array, recording by recording: with 3 groups, the cell of group 1 for
// recording 2 is at 2 * 3 + 1 = 7. The cycle arrays run in parallel, one entry per cycle.
extern "C" int32_t tavix_host_summarize(int32_t group_count, const char* const* group_names, int32_t recording_count,
                                        const char* const* group_cells, int32_t cycle_count, const int32_t* recording,
                                        const double* frequency, const char* const* outcome, const uint8_t* far,
                                        const float* gain, const float* phase_lag, const float* lag_ms,
                                        const float* velocity_gain, const float* velocity_phase_lag,
                                        tavix_host_summary** summary) {
    using namespace tavix::host;
    *summary = nullptr;
    return c_api::guarded([&]() -> std::int32_t {
        SummaryInput in;
        for (int32_t g = 0; g < group_count; ++g) in.groupNames.push_back(c_api::text(group_names[g]));
        for (int32_t r = 0; r < recording_count; ++r) {
            in.groups.emplace_back();
            for (int32_t g = 0; g < group_count; ++g)
                in.groups.back().push_back(c_api::text(group_cells[r * group_count + g]));
        }
        for (int32_t k = 0; k < cycle_count; ++k) {
            // A cycle names its recording by index, so the index is checked before the cycle is
            // stored. With 3 recordings, 0 to 2 pass, and -1 or 3 refuses the whole summary.
            if (recording[k] < 0 || recording[k] >= recording_count)
                throw InputError("cycle " + std::to_string(k) + ": no recording " + std::to_string(recording[k]));
            SummaryCycle c;
            c.recording = recording[k];
            c.frequency = frequency[k];
            c.outcome = counted_outcome(c_api::text(outcome[k]));
            // A null `far` array means that no cycle is marked as far.
            c.far = far && far[k] != 0;
            c.gain = gain[k];
            c.phaseLag = phase_lag[k];
            c.lagMs = lag_ms[k];
            // Velocity values count only when both arrays are given; one alone is ignored.
            // in.velocity below uses the same test, so the columns and the cycles agree.
            if (velocity_gain && velocity_phase_lag) {
                c.velocityGain = velocity_gain[k];
                c.velocityPhaseLag = velocity_phase_lag[k];
            }
            in.cycles.push_back(c);
        }
        auto made = std::make_unique<tavix_host_summary>();
        in.velocity = velocity_gain && velocity_phase_lag;
        made->columns = summary_columns(in.groupNames, in.velocity);
        for (auto& row : summary_cells(summarize(in)))
            for (auto& cell : row) made->cells.push_back(std::move(cell));
        // The pointers are taken only now that both string lists are complete: a further push_back
        // could move the strings and leave the pointers behind.
        made->columnPointers = c_api::pointers(made->columns);
        made->cellPointers = c_api::pointers(made->cells);
        // The cells lie row by row, so their number over the number of columns gives the rows: 24
        // cells in 8 columns are 3 rows. This needs every row to be as long as the column list.
        made->view = {static_cast<std::int32_t>(made->columns.size()), made->columnPointers.data(),
                      static_cast<std::int32_t>(made->cells.size() / made->columns.size()), made->cellPointers.data()};
        *summary = made.release();
        return TAVIX_HOST_OK;
    });
}

extern "C" const tavix_host_summary_view* tavix_host_summary_view_of(const tavix_host_summary* summary) {
    return &summary->view;
}

extern "C" void tavix_host_summary_free(tavix_host_summary* summary) { delete summary; }
