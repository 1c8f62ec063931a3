// tavix saccades: the saccades of each recording, one row each, as the host
// library detects them.
#include <cstdio>

#include "commands/command.h"
#include "commands/shared/reading.h"
#include "host/reading/tracker_export.h"
#include "host/saccades/recording_saccades.h"

namespace tavix::tool {

namespace {

std::string thresholds_note(const Recording& r, const host::TrialThresholds& t, const std::string& trial,
                            const std::string& unit) {
    char text[96];
    std::snprintf(text, sizeof text, "thresholds %.4g (x) and %.4g (y) %s/s", t.x, t.y, unit.c_str());
    return r.table.path + ": " + (trial.empty() ? "" : "trial " + trial + ": ") + text;
}

void run_saccades(const Options&, const std::vector<std::string>& files, JobResult& result) {
    const host::RecordingSettings& s = *result.settings;
    LoadRequest request = load_request(s);
    const std::string x = request.xColumn, y = request.yColumn;
    request.columns = {{x, "--x-column"}, {y, "--y-column"}};
    request.time = TimeNeed::Required;
    const Recording r = load(files.front(), request);
    result.note(r.notes);
    const host::RecordingSaccades found = host::saccades_of(r, x, y, s.saccades);
    const host::TrackerExport* tracker = r.table.tracker.get();
    const auto trial_name = [&](std::int32_t t) { return t >= 0 && tracker ? tracker->trials[t] : std::string(); };
    for (const host::TrialThresholds& t : found.detection.thresholds)
        result.notes.push_back(thresholds_note(r, t, trial_name(t.trial), unit_label(s, r, x)));

    TextTable& t = result.table;
    // The file column leads every row (Command::fileColumn).
    t.header(std::vector<std::string>(host::kSaccadeColumns.begin() + 1, host::kSaccadeColumns.end()));
    for (const host::Saccade& saccade : found.detection.saccades) {
        const host::SaccadeRow row = host::row_of(saccade);
        t.row({trial_name(row.trial), str(row.onset), str(row.offset), format_double(row.onsetTime),
               format_double(row.offsetTime), format_double(row.durationMs), str(row.amplitude), str(row.peakVelocity),
               str(row.direction)});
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
        .options = join({kRecordingOptions, setting_options(host::SettingGroup::Saccades)}),
        .run = run_saccades,
        .fileColumn = true,
    };
}

}  // namespace tavix::tool
