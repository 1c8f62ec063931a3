#include "host/study/study_of_settings.h"

#include <cmath>

#include "host/input_error.h"
#include "host/reading/table.h"
#include "host/saccades/recording_saccades.h"

namespace tavix::host {

namespace {

// The target's column `name` of the file `path`, joined to `r` by time: each
// sample takes the value stamped last at or before its own stamp (held until
// the next, as an export's TARGET_POS messages are), NaN before the first.
// The target file's stamps are read in the recording's unit, from its time
// column as the recording's is named; a sample whose target is not finite
// is invalid, as with a target column of the recording.
void join_target_by_time(Recording& r, const std::string& path, const std::string& name, LoadRequest request) {
    request.columns = {{name, "--target"}};
    request.time = TimeNeed::Required;
    request.timeUnit = r.timeUnit;
    request.validColumn = "none";
    const Recording t = load(path, request);
    const std::vector<float>& values = t[name];
    std::vector<float> joined(r.time.size(), NAN);
    float held = NAN;
    std::size_t next = 0;
    for (std::size_t i = 0; i < r.time.size(); ++i) {
        for (; next < t.time.size() && t.time[next] <= r.time[i]; ++next)
            if (t.valid(static_cast<int>(next))) held = values[next];
        joined[i] = held;
        if (!std::isfinite(held) && i < r.mask.size()) r.mask[i] = 0;
    }
    r.columns[name] = std::move(joined);
    r.units[name] = t.unit_of(name);
    r.notes.insert(r.notes.end(), t.notes.begin(), t.notes.end());
}

}  // namespace

Recording load_for_fits(const RecordingSettings& s, const std::string& path, LoadRequest request, bool plot,
                        bool several, std::string& target, std::vector<std::string>& unfitted) {
    request.columns = {{s.fitted_column(), "--column"}};
    Table table = open_table(path, request.reading);
    // Of several recordings, one without the target column still has its
    // cycles fitted: its gain cells are empty.
    target = s.target;
    if (!target.empty() && s.targetFile.empty() && several && !table.has(target)) {
        unfitted.push_back(table.path + ": no column \"" + target + "\" (--target): its gain cells are empty");
        target.clear();
    }
    const bool joined = !s.targetFile.empty();
    if (!target.empty() && !joined) request.columns.push_back({target, "--target"});
    // The target in the eye's unit: converted to degrees with it, on the eye
    // column's axis unless --target-axis says otherwise.
    if (!target.empty()) request.compare_with(target, s.fitted_column(), s.targetAxis);
    request.time = s.study() || joined ? TimeNeed::Required
                   : plot              ? TimeNeed::IfPresent
                   : s.range_by_time() ? TimeNeed::Required
                                       : TimeNeed::None;
    if (s.desaccadeMs) read_gaze_too(request);
    Recording r = load(path, request, std::move(table));
    if (joined) join_target_by_time(r, s.targetFile, target, request);
    if (s.desaccadeMs) desaccade(r, request.xColumn, request.yColumn, s.saccades, *s.desaccadeMs);
    return r;
}

StudyRequest study_request_of(const RecordingSettings& s, const Recording& r, const std::string& target,
                              bool fullSweep) {
    if (s.has("amplitude") || s.has("phase"))
        throw InputError(
            "--period and --frequency form the estimates of each cycle from its data; drop --amplitude "
            "and --phase");
    StudyRequest request;
    request.column = s.fitted_column();
    request.target = target;
    request.period = s.period_in(r.timeUnit);
    request.settings = s.fit;
    request.fullSweep = fullSweep;
    request.keepFar = s.keepFar;
    return request;
}

}  // namespace tavix::host
