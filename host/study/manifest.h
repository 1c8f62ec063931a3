// A study's manifest: one row a recording, a delimited table (tab, comma or
// semicolon, as a recording's header shows) whose column `file` names the
// recording (relative to the manifest's folder), whose columns named as a
// setting (recording_settings.h: "time-unit", "frequency", "eye", ...) give
// that recording its own value, and whose other columns are free grouping
// columns (subject, condition, session, ...) carried on every row of the
// study table.  A row's empty cell leaves the setting to the command line.
#pragma once

#include <string>
#include <vector>

#include "host/reading/table.h"
#include "host/settings/recording_settings.h"

namespace tavix::host {

struct ManifestRow {
    int line = 0;
    std::string file;                 // as its cell names it
    std::string path;                 // the file to read: relative to the manifest's folder
    std::vector<std::string> groups;  // its cells of the grouping columns
    SettingTexts texts;               // its settings as its cells give them (the empty ones left out)
    RecordingSettings settings;       // with the command line's where the row leaves a cell empty
    // What cannot be used of the row, "MANIFEST:LINE: ..." each (a value
    // that cannot be read, settings that contradict, no frequency).
    std::vector<std::string> problems;
};

struct Manifest {
    std::string path;
    std::vector<std::string> groups;    // the grouping columns, in the manifest's order
    std::vector<std::string> settings;  // the setting columns, in the manifest's order
    std::vector<ManifestRow> rows;
};

// The columns of a study table after the file and the grouping columns:
// the frequency (in hertz), then a study's own (cycle_study.h) with trial,
// gain, phase_lag and the lag in milliseconds; of a desaccaded study (a
// row of it desaccaded) saccade_samples, velocity_gain, velocity_phase_lag
// and velocity_lag_ms too.
std::vector<std::string> study_columns(bool desaccaded = false);

// Whether a row of the manifest is desaccaded.
bool desaccaded(const Manifest& m);

// The column of phase lags (radians) a lag in milliseconds is formed from
// ("lag_ms": "phase_lag"); empty for another column.
std::string phase_lag_of_ms(const std::string& column);

// Reads the manifest (`reading.opened` is told of the file), each row's
// settings made from `commandLine` with the row's cells in place of those
// they give.  InputError for a manifest that cannot be read, has no `file`
// column, a grouping column named as a column of the study table or as a
// setting spelled with '_', or no row;
// a row's own problems are kept with it.  `study`: a row without a
// frequency (or period) is a problem (a study's cycles need one; saccades
// do not).
Manifest read_manifest(const std::string& path, const SettingTexts& commandLine, const ReadOptions& reading,
                       bool study = true);

}  // namespace tavix::host
