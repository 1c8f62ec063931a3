// A recording studied as its settings (recording_settings.h) ask: read with
// the columns its fits take, and the request of its cycles' study.  tavix
// fit --frequency, tavix study and the Python binding's study of a
// manifest all come here, so that they read and cut alike.
#pragma once

#include <string>
#include <vector>

#include "host/recording/recording.h"
#include "host/settings/recording_settings.h"
#include "host/study/cycle_study.h"

namespace tavix::host {

// Reads the recording at `path` as the fits take it, `request` giving the caller's
// reading (its callbacks) and the settings' the rest: the fitted column,
// and the target unless the recording is one of `several` and lacks it
// (then `target` is empty and `unfitted` gains a sentence saying so); with
// a target file (--target-file), the target's column is that file's,
// joined to the recording by time.
// `plot`: the time column is read when there is one.  With --desaccade,
// x and y are read too and the recording is desaccaded (desaccade()).
Recording load_for_fits(const RecordingSettings& s, const std::string& path, LoadRequest request, bool plot,
                        bool several, std::string& target, std::vector<std::string>& unfitted);

// The study of `r`'s cycles the settings ask for, of the fitted column and
// of `target` (empty: none).  InputError where they give a start amplitude
// or phase, which a study forms from each cycle's data.
StudyRequest study_request_of(const RecordingSettings& s, const Recording& r, const std::string& target,
                              bool fullSweep);

}  // namespace tavix::host
