// tavix rotate: RotateEye_Lib, or TranslateRotateEye_Lib about a point.
#include <cmath>
#include <cstdio>

#include "Tavix_Lib.h"
#include "commands/command.h"
#include "commands/shared/rewrite.h"

namespace tavix::tool {

namespace {

// Beyond 2^63 radians (about 5.3e20 degrees) the library's sine takes an
// angle as it is, unreduced: no rotation at all.
constexpr float kLargestAngle = 5e20f;

// Control goes from checking the angle, through loading both position columns and rotating them in
// one flat buffer, to handing the moved columns to rewrite, which fills the result's table. Option
// errors about the angle are thrown before any recording is read.
void run_rotate(const Options& o, const std::vector<std::string>& files, JobResult& result) {
    if (!o.has("angle")) throw InputError("tavix rotate needs --angle DEGREES");
    const float angle = *o.single("angle");
    // Written as a negated "less than" so that a NaN angle, for which each comparison is false, is
    // refused along with the huge ones.
    if (!(std::fabs(angle) < kLargestAngle))
        throw InputError("--angle " + o.text("angle") + " lies beyond 5e20 degrees, where its sine is not formed");
    const std::string xName = o.text("x-column"), yName = o.text("y-column");
    LoadRequest request = load_request(o);
    request.columns = {{xName, "--x-column"}, {yName, "--y-column"}};
    request.mask = false;
    const Recording r = load_positions(files.front(), request);
    const int n = r.size();
    // The library takes one array holding all x and then all y: with n = 3, x is at 0 to 2 and y
    // at 3 to 5. The split after the rotation relies on the same layout.
    std::vector<float> positions(r[xName]);
    positions.insert(positions.end(), r[yName].begin(), r[yName].end());
    if (const std::string* about = o.value("about")) {
        float px = 0, py = 0;
        char tail = 0;
        // The trailing %c detects leftover text: "1,2" converts two items and passes, "1,2deg"
        // converts three and "1" only one, so both are refused.
        if (std::sscanf(about->c_str(), "%f,%f%c", &px, &py, &tail) != 2)
            throw InputError("--about \"" + *about + "\" is not a point X,Y");
        // sscanf also reads "inf" and "nan" as floats, so the count of conversions alone does not
        // rule them out.
        if (!std::isfinite(px) || !std::isfinite(py))
            throw InputError("--about \"" + *about + "\" is not a finite point (as floats)");
        const float dx = -px, dy = -py;  // the routine shifts by the negated centre
        TranslateRotateEye_Lib(positions.data(), n, &dx, &dy, &angle);
    } else {
        RotateEye_Lib(positions.data(), n, &angle);
    }
    std::map<std::string, std::vector<float>> moved;
    moved[xName].assign(positions.begin(), positions.begin() + n);
    moved[yName].assign(positions.begin() + n, positions.end());
    rewrite(r, moved, result.table);
}

}  // namespace

Command rotate_command() {
    return {
        .name = "rotate",
        .summary = "RotateEye_Lib / TranslateRotateEye_Lib: --angle DEG about the origin or --about X,Y",
        .notes = std::string(kRewrittenRecording) + kPositionsInDegrees,
        .options = join({kRecordingOptions,
                         {{"angle", "DEG", "rotation, counter-clockwise", ""}, {"about", "X,Y", "the centre", "0,0"}}}),
        .run = run_rotate,
        .writes = "the recording",
        .unused = {"time-column", "valid-column", "valid-value", "time-unit", "unit"},
    };
}

}  // namespace tavix::tool
