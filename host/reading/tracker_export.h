// The text export of a common eye tracker (`.asc`), read as a table: the
// sample lines of its START ... END blocks and no others ("time x y pupil",
// left eye then right when both are recorded, `.` for a missing value, then
// fields such as the flags that are not read), with the eyes named by the
// block's SAMPLES line.  Its events and messages say what else the table
// holds: a sample inside a blink (SBLINK ... EBLINK of its eye, or to the end
// of its block or trial when no EBLINK comes) has that eye's cells empty, as
// a missing value has; MSG ... TRIALID NAME starts a trial; MSG ...
// DISPLAY_COORDS L T R B gives the screen in pixels; MSG ... !V TARGET_POS
// NAME (X, Y) ... gives a target's position, held until its next such
// message.  Every other line is passed over.
//
// The columns: time, x, y, pupil, valid, trial for one eye; for both,
// x_left, y_left, pupil_left, x_right, y_right, pupil_right, and x, y, pupil
// as well for the eye `eye` names.  `valid` is 1 when the eye (with both eyes
// and no choice, each) has its values, 0 otherwise; `trial` is the TRIALID
// name (empty before the first); then each target's position, NAME its x
// and NAME_y its y (empty before its first message), in the order the
// targets are first named.  The file is read twice: once for what it
// holds, then sample by sample, each later pass proven to read what the
// first read (file_state.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/reading/held_streams.h"
#include "host/reading/line_source.h"
#include "host/screen_pixels.h"

namespace tavix::host {

struct TrackerChoice {
    std::string eye;    // "left", "right" or empty
    std::string trial;  // a TRIALID name, or a number counting trials from 1; empty: every trial
};

// What the export says beside its samples.
struct TrackerExport {
    bool binocular = false;
    std::optional<ScreenPixels> screen;  // DISPLAY_COORDS
    std::optional<double> rate;          // samples per second, the first SAMPLES line's RATE
    std::vector<std::string> trials;     // TRIALID names, in order
    std::vector<std::string> targets;    // TARGET_POS names, in the order first named
    // The trial of the samples from the index `first` on, in sample order
    // (filled while the samples are read).
    struct TrialStart {
        int trial;  // index into trials; -1 before the first
        int first;
    };
    std::vector<TrialStart> trialStarts;
};

// Whether text that begins with `start` is such an export: its first line
// that is not blank is a "**" header line or one of its keywords (MSG,
// START, ...).
bool is_tracker_export(std::string_view start);

// The export at `path` (or in `held` when it is not null) as the lines of a
// tab-delimited table; `about` receives what it holds.  InputError for an
// eye or trial it does not hold.
LineSourceFactory tracker_export_lines(const std::string& path, std::shared_ptr<HeldStream> held,
                                       const TrackerChoice& choice, std::shared_ptr<TrackerExport> about);

}  // namespace tavix::host
