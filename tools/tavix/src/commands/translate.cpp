// tavix translate: TranslateEye_Lib on the x and/or y column.
#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/rewrite.h"

namespace tavix::tool {

namespace {

// Adds a fixed offset to the x column, the y column or both, and writes the recording out again
// with the moved values. Only a column whose offset was given is requested, so the loop can read
// its option without testing for it. The recording itself stays as loaded; rewrite gets it
// together with the moved columns, keyed by name.
void run_translate(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    if (!o.has("dx") && !o.has("dy")) throw InputError("tavix translate needs --dx and/or --dy");
    const std::string xName = o.text("x-column"), yName = o.text("y-column");
    LoadRequest request = load_request(o);
    if (o.has("dx")) request.columns.push_back({xName, "--x-column"});
    if (o.has("dy")) request.columns.push_back({yName, "--y-column"});
    request.mask = false;
    const Recording r = load_positions(files.front(), request);
    std::map<std::string, std::vector<float>> moved;
    for (const auto& [name, option] : request.columns) {
        // The values are copied because the routine changes its array in place while r is const.
        // No range or mask is applied: all r.size() samples are shifted.
        std::vector<float> values = r[name];
        const float offset = *o.single(name == xName ? "dx" : "dy");
        TranslateEye_Lib(values.data(), r.size(), &offset);
        moved[name] = std::move(values);
    }
    rewrite(r, moved, result.table);
}

}  // namespace

Command translate_command() {
    return {
        .name = "translate",
        .summary = "TranslateEye_Lib: add --dx to x and/or --dy to y",
        .notes = std::string(kRewrittenRecording) + kPositionsInDegrees,
        .options = join(
            {kRecordingOptions, {{"dx", "D", "added to the x column", ""}, {"dy", "D", "added to the y column", ""}}}),
        .run = run_translate,
        .writes = "the recording",
        .unused = {"time-column", "valid-column", "valid-value", "time-unit", "unit"},
    };
}

}  // namespace tavix::tool
