// Saccades of a recording as the host library reads it (a file, or a
// host's own arrays): its two position columns in double, its stamps in
// their unit, its mask and an export's trials.  tavix and the binding both
// detect them here, so that their tables agree to the bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recording/recording.h"
#include "host/saccades/desaccade.h"
#include "host/saccades/detect_saccades.h"

namespace tavix::host {

struct RecordingSaccades {
    SaccadeDetection detection;  // a saccade's trial: as the samples' trials say, -1 without them
    // The samples desaccading takes out (saccade_marks, with the margin).
    std::vector<std::uint8_t> marks;
};

// A saccade as its table writes it: its samples and stamps as detected,
// its measures rounded to float (the C libraries' hypot and atan2 differ in
// their last bits between platforms, which a float does not keep).
struct SaccadeRow {
    std::int32_t trial = -1;
    std::int32_t onset = 0, offset = 0;
    double onsetTime = 0, offsetTime = 0, durationMs = 0;
    float amplitude = 0, peakVelocity = 0, direction = 0;
};
SaccadeRow row_of(const Saccade& s);

// The columns of the saccade table, as tavix writes them and the binding
// names them: file, trial, onset, offset, onset_time, offset_time,
// duration_ms, amplitude, peak_velocity, direction.
extern const std::vector<std::string> kSaccadeColumns;

// InputError for refused settings or margin (their refusal, in the
// parameters' words).
RecordingSaccades saccades_of(const GazeSamples& samples, const SaccadeSettings& settings,
                              double marginMs = kDefaultMarginMs);

// The recording must hold its stamps and the two columns; a saccade's trial
// is the index of its export's trial.
RecordingSaccades saccades_of(const Recording& r, const std::string& xColumn, const std::string& yColumn,
                              const SaccadeSettings& settings, double marginMs = kDefaultMarginMs);

// Adds the x and y columns (and the time stamps) that desaccading detects
// saccades on to what `q` reads: a sample without a finite x or y is then
// invalid, as detection judges it.
void read_gaze_too(LoadRequest& q);

// Desaccades a recording as read: its saccades detected on its x and y
// columns (read_gaze_too), and every sample they take, widened by the
// margin, made invalid in its mask, which the fits and the velocity then
// read, and kept as its saccadeMarks (which a study of it counts).
// InputError as saccades_of.
RecordingSaccades desaccade(Recording& r, const std::string& xColumn, const std::string& yColumn,
                            const SaccadeSettings& settings, double marginMs);

}  // namespace tavix::host
