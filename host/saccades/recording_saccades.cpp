/*
 * Connects saccade detection to recordings. The overload for a Recording widens its columns and
 * hands views of them to the overload for GazeSamples, which detects, marks and renumbers;
 * desaccade() builds on that and writes the marks back into the recording. read_gaze_too() belongs
 * before the load, since it changes what is requested, and desaccade() after it.
 */
#include "host/saccades/recording_saccades.h"

#include <algorithm>
#include <stdexcept>

#include "host/input_error.h"

namespace tavix::host {

const std::vector<std::string> kSaccadeColumns = {"file",          "trial",       "onset",       "offset",
                                                  "onset_time",    "offset_time", "duration_ms", "amplitude",
                                                  "peak_velocity", "direction"};

SaccadeRow row_of(const Saccade& s) {
    return {s.trial,
            static_cast<std::int32_t>(s.onset),
            static_cast<std::int32_t>(s.offset),
            s.onsetTime,
            s.offsetTime,
            s.durationMs,
            static_cast<float>(s.amplitude),
            static_cast<float>(s.peakVelocity),
            static_cast<float>(s.direction)};
}

RecordingSaccades saccades_of(const GazeSamples& samples, const SaccadeSettings& settings, double marginMs) {
    try {
        RecordingSaccades found{detect_saccades(samples, settings), {}};
        found.marks = saccade_marks(samples, found.detection.saccades, marginMs);
        // Without trials trial_of answers 0, which would read as the index of a first trial, so -1
        // replaces it.
        if (samples.trial.empty()) {
            for (Saccade& s : found.detection.saccades) s.trial = -1;
            for (TrialThresholds& t : found.detection.thresholds) t.trial = -1;
        }
        return found;
    } catch (const std::invalid_argument& e) {
        throw InputError(e.what());
    }
}

RecordingSaccades saccades_of(const Recording& r, const std::string& xColumn, const std::string& yColumn,
                              const SaccadeSettings& settings, double marginMs) {
    if (r.time.empty() && r.size() > 0) throw InputError("saccades need the time stamps of the samples");
    const std::vector<float>&xs = r[xColumn], &ys = r[yColumn];
    // GazeSamples only views these vectors, so they have to live until the call below returns.
    const std::vector<double> x(xs.begin(), xs.end()), y(ys.begin(), ys.end());
    const std::vector<std::int32_t> trials = trial_of_each_sample(r);
    return saccades_of({x, y, r.time, seconds_per(r.timeUnit), r.mask, trials}, settings, marginMs);
}

void read_gaze_too(LoadRequest& q) {
    for (const std::string& name : {q.xColumn, q.yColumn}) {
        // The list is searched again for the second name, so one column used as both x and y is
        // added once.
        const bool read =
            std::any_of(q.columns.begin(), q.columns.end(), [&](const auto& c) { return c.first == name; });
        if (!read) q.columns.push_back({name, "--desaccade"});
    }
    q.time = TimeNeed::Required;
    q.mask = true;
}

RecordingSaccades desaccade(Recording& r, const std::string& xColumn, const std::string& yColumn,
                            const SaccadeSettings& settings, double marginMs) {
    RecordingSaccades found = saccades_of(r, xColumn, yColumn, settings, marginMs);
    // An empty mask has no bytes to clear, so it is written out as all valid first. Detection has
    // already run on the mask as read.
    if (r.mask.empty()) r.mask.assign(static_cast<std::size_t>(r.size()), 1);
    take_out(r.mask, found.marks);
    r.saccadeMarks = found.marks;
    return found;
}

}  // namespace tavix::host
