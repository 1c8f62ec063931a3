// tavix saccades: the saccades of each recording, one row each, as the host
// library detects them.
#include <cstdio>

#include "commands/command.h"
#include "commands/shared/reading.h"
#include "host/reading/tracker_export.h"
#include "host/saccades/recording_saccades.h"
#include "host/study/manifest.h"
#include "writing/file_system.h"
#include "writing/output.h"

namespace tavix::tool {

namespace {

// The recordings of a manifest (--manifest), each with its own settings
// and grouping cells, which lead its rows.
struct SaccadeManifest : Shared {
    // Its rows stand in the same order as the inherited recordings, settings and problems, so one
    // job number indexes them all.
    host::Manifest manifest;
};

// Returns null without --manifest, which run_saccades takes as having no grouping cells. Otherwise
// each manifest row becomes one recording to run, with its settings and problems stored beside it.
std::unique_ptr<const Shared> prepare_saccades(const Options& o, const RecordingSettings&) {
    if (!o.has("manifest")) return nullptr;
    if (!o.files().empty()) throw InputError("give the recordings or --manifest, not both");
    host::ReadOptions reading;
    // The manifest is an input of the run: no output may replace it.
    reading.opened = [](std::FILE* opened, const std::string& path) {
        // The identity comes from the stream already open, not from a second look at the path, so
        // it is that of the file actually being read.
        if (const auto identity = files::identity_of(opened)) note_input(*identity, path, "manifest");
    };
    auto found = std::make_unique<SaccadeManifest>();
    found->manifest = host::read_manifest(o.text("manifest"), setting_texts(o), reading, false);
    // Each pass appends exactly one entry to all three lists. Skipping a row in just one of them
    // would shift the later recordings onto the settings or grouping cells of another.
    for (const host::ManifestRow& row : found->manifest.rows) {
        found->recordings.push_back(row.path);
        found->settings.push_back(row.settings);
        // Several problems become one text, so "a" and "b" give "a; b". A row without problems
        // still adds an empty string, which keeps the lists aligned.
        std::string problems;
        for (const std::string& p : row.problems) problems += (problems.empty() ? "" : "; ") + p;
        found->problems.push_back(problems);
    }
    return found;
}

std::string thresholds_note(const Recording& r, const host::TrialThresholds& t, const std::string& trial,
                            const std::string& unit) {
    char text[96];
    // Four significant digits, so 12.3456 is written as 12.35. snprintf cuts a very long unit
    // short instead of running past the buffer.
    std::snprintf(text, sizeof text, "thresholds %.4g (x) and %.4g (y) %s/s", t.x, t.y, unit.c_str());
    return r.table.path + ": " + (trial.empty() ? "" : "trial " + trial + ": ") + text;
}

// Loads one recording under its own settings, detects its saccades over the whole of it, then
// writes the thresholds as notes and the saccades as table rows. A recording without saccades
// still gets its header.
void run_saccades(const Options&, const std::vector<std::string>& files, JobResult& result) {
    const host::RecordingSettings& s = *result.settings;
    LoadRequest request = load_request(s);
    const std::string x = request.xColumn, y = request.yColumn;
    request.columns = {{x, "--x-column"}, {y, "--y-column"}};
    // Velocities are divided by differences of the time stamps, so detection cannot do without a
    // time column.
    request.time = TimeNeed::Required;
    const Recording r = load(files.front(), request);
    result.note(r.notes);
    const host::RecordingSaccades found = host::saccades_of(r, x, y, s.saccades);
    const host::TrackerExport* tracker = r.table.tracker.get();
    // A negative trial index, or a recording that has no tracker export, yields an empty name. The
    // note then leaves out its trial part and the row keeps an empty trial cell.
    const auto trial_name = [&](std::int32_t t) { return t >= 0 && tracker ? tracker->trials[t] : std::string(); };
    for (const host::TrialThresholds& t : found.detection.thresholds)
        result.notes.push_back(thresholds_note(r, t, trial_name(t.trial), unit_label(s, r, x)));

    TextTable& t = result.table;
    // The file column leads every row (Command::fileColumn), then a
    // manifest's grouping cells.
    const auto* manifest = dynamic_cast<const SaccadeManifest*>(result.shared);
    std::vector<std::string> header, groups;
    // Both the names and the values of the grouping cells come from the manifest, the values from
    // the row whose position is this run's job number. Without a manifest both stay empty and the
    // rows begin at the trial.
    if (manifest) header = manifest->manifest.groups, groups = manifest->manifest.rows[result.job].groups;
    // Skips the first of the host's column names, since the file column is put in front by the
    // driver. Keeping it would shift the header against the cells.
    header.insert(header.end(), host::kSaccadeColumns.begin() + 1, host::kSaccadeColumns.end());
    t.header(header);
    for (const host::Saccade& saccade : found.detection.saccades) {
        const host::SaccadeRow row = host::row_of(saccade);
        std::vector<std::string> cells = groups;
        // The order must follow the host's column names from the second on: a value added or moved
        // here needs the same change there.
        cells.insert(cells.end(), {trial_name(row.trial), str(row.onset), str(row.offset), format_double(row.onsetTime),
                                   format_double(row.offsetTime), format_double(row.durationMs), str(row.amplitude),
                                   str(row.peakVelocity), str(row.direction)});
        t.row(cells);
    }
}

const char* const kSaccadesNotes =
    "Velocity: (p[n+2] + p[n+1] - p[n-1] - p[n-2]) / (t[n+2] + t[n+1] - t[n-1] - t[n-2]) of x and y, in\n"
    "double; none where those five samples hold an invalid one (a blink), a trial boundary or a break in the\n"
    "stamps, so blinks and invalid samples end a saccade and are never part of one.  A sample is above\n"
    "threshold when (vx/ex)^2 + (vy/ey)^2 > 1 (--method median) or its speed passes --threshold (--method\n"
    "velocity); runs of at least --min-duration such samples are saccades, and two with fewer than --min-gap\n"
    "samples between them are one.  onset and offset: the first and last sample above threshold, with their\n"
    "stamps; duration_ms between those stamps; amplitude: from the position at onset to that at offset;\n"
    "peak_velocity: the largest speed within it, position units per second; direction: degrees within\n"
    "(-180, 180] from +x towards +y (in pixels, whose y grows downwards, 90 is down).  Each trial's\n"
    "thresholds are said on standard error.\n";

}  // namespace

Command saccades_command() {
    return {
        .name = "saccades",
        .summary = "saccades of x and y by a velocity threshold, one row each",
        .notes = kSaccadesNotes,
        .options = join({kRecordingOptions,
                         setting_options(host::SettingGroup::Saccades),
                         {{"manifest", "FILE",
                           "the recordings of a study's manifest (tavix help study), each with its own settings, its "
                           "grouping cells after the file column",
                           ""}}}),
        .run = run_saccades,
        .prepare = prepare_saccades,
        .fileColumn = true,
    };
}

}  // namespace tavix::tool
