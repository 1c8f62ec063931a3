/*
 * Draws a fitted recording for a study page and lists the settings behind its numbers.
 * draw_for_page rebuilds the cycle curves from the cells of result.table, draws one thumbnail per
 * trial stretch with those curves over it, then fills in the list of settings, the target flag and
 * the frequency. It therefore has to run after the fits, with the table's cells kept and its
 * columns still named as the fit wrote them. page_options derives the matching option list from
 * the shared ones.
 */
#include "commands/shared/page_of_recording.h"

#include <algorithm>

#include "host/reading/tracker_export.h"
#include "commands/shared/fit_job.h"
#include "options/recording_options.h"
#include "page/study_plots.h"

namespace tavix::tool {

namespace {

// A trial's title over its thumbnail.
std::string trial_title(const host::TrialStretch& stretch, bool byTrial) {
    if (!byTrial) return "";
    return stretch.trialIndex < 0 ? "before the first trial" : "trial " + stretch.trial;
}

// The column as the file names it, where that is another name: "x_left"
// read as x for --eye left.
std::string real_name(const Recording& r, const std::string& column) {
    // The lookup can lead from the asked name to a column stored under another one; an empty
    // result means the names agree or the column was not found.
    const int c = r.table.find(column);
    if (c < 0 || r.table.names[static_cast<std::size_t>(c)] == column) return "";
    return r.table.names[static_cast<std::size_t>(c)];
}

std::vector<std::pair<std::string, std::string>> shaped_by(const RecordingSettings& s, const Recording& r,
                                                           const std::string& column, const std::string& target) {
    // Label and text pairs in the order they are listed: what was derived from the recording
    // first, then the options as given.
    std::vector<std::pair<std::string, std::string>> list;
    std::string real = real_name(r, column);
    const host::TrackerExport* tracker = r.table.tracker.get();
    // A two-eye tracker recording may hold the chosen eye's data under plain x or y, so real_name
    // finds no other name and the eye is named here instead.
    if (real.empty() && tracker && tracker->binocular && !s.reading.reading.eye.empty() &&
        (column == "x" || column == "y"))
        real = "the " + s.reading.reading.eye + " eye's " + column;
    // The test for a leading "the " tells the two wordings apart: "x (the left eye's x)" stands as
    // it is, while x_left becomes "x (the file's x_left)".
    list.emplace_back(
        "column fitted",
        column + (real.empty() ? "" : " (" + (real.rfind("the ", 0) == 0 ? real : "the file's " + real) + ")") +
            ", in " + r.unit_of(column));
    if (!target.empty()) list.emplace_back("target", target + ", in " + r.unit_of(target));
    list.emplace_back("time unit", r.timeUnit + (s.has("time-unit") ? " (given)" : " (from the median interval)"));
    // Listed when degrees were asked for without a screen size in the settings, so that the reader
    // sees which size came from the recording.
    if (r.table.tracker && r.table.tracker->screen && !s.reading.degrees.screen && s.reading.degrees.asked()) {
        const host::ScreenPixels& p = *r.table.tracker->screen;
        list.emplace_back("screen in pixels",
                          fixed(p.width, 0) + " x " + fixed(p.height, 0) + " (the recording's DISPLAY_COORDS)");
    }
    for (const auto& [name, text] : s.given) list.emplace_back("--" + name, text);
    return list;
}

}  // namespace

void draw_for_page(const RecordingSettings& s, const Recording& r, Range range, const std::string& column,
                   const std::string& target, JobResult& result) {
    const StudyRows columns(result.table.names());
    const std::vector<CycleCurve> curves = cycle_curves(columns, result.table.cells());
    // Taken from the whole recording, not from the range, so thumbnails of later trials keep their
    // true times. Without stamps the axis falls back to sample numbers.
    const double start = r.time.empty() ? 0.0 : r.time.front();
    const double seconds = r.time.empty() ? 0.0 : host::seconds_per(r.timeUnit);
    PageOfRecording& page = result.page;
    // The loop appends, so thumbnails from before must go first.
    page.thumbnails.clear();
    bool byTrial = false;
    for (const host::TrialStretch& stretch : host::trial_stretches(r, range, byTrial)) {
        Trace trace;
        for (int i = stretch.range.first; i <= stretch.range.last; ++i)
            trace.x.push_back(r.time.empty() ? i : (r.time[static_cast<std::size_t>(i)] - start) * seconds);
        // x holds this stretch alone, while y and mask point at whole columns of the recording;
        // first is the index that lines them up.
        trace.first = stretch.range.first;
        trace.y = &r[column];
        trace.mask = &r.mask;
        if (!r.saccadeMarks.empty()) trace.saccades = &r.saccadeMarks;
        trace.title = trial_title(stretch, byTrial);
        trace.xLabel = r.time.empty() ? "sample" : "time from the recording's start (s)";
        trace.yLabel = column + " (" + unit_label(s, r, column) + ")";
        page.thumbnails += thumbnail_svg(trace, curves);
    }
    page.shapedBy = shaped_by(s, r, column, target);
    page.target = !target.empty();
    if (s.study()) page.frequency = s.frequency_in_hertz(r.timeUnit);
}

OptionList page_options() {
    OptionList list;
    for (const OptionDefinition& d :
         join({kRecordingOptions, kRangeOptions, kFitOptions, kStudyOptions, kDesaccadeOptions})) {
        if (d.name == "amplitude" || d.name == "phase") continue;
        list.push_back(d);
        // Replaces the entry just pushed, so --output keeps its place in the list but gets the
        // page's help and default.
        if (d.name == "output")
            list.back() = {"output", "FILE", "write the page to FILE (-: standard output)", "study.html"};
    }
    return list;
}

}  // namespace tavix::tool
