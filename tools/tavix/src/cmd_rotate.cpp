// tavix rotate: RotateEye_Lib, or TranslateRotateEye_Lib about a point.
#include <cstdio>

#include "Tavix_Lib.h"
#include "command.h"
#include "rewrite.h"

namespace tavix::tool {

namespace {

// Rotates the x and y positions of a whole recording and writes the recording back with those two
// columns replaced. Both columns are copied into one buffer, which the library turns in place,
// either about the origin or about a given point, and the buffer is then split again.
void run_rotate(const Options& o, const std::vector<std::string>& files, Report& report) {
    if (!o.has("angle")) throw InputError("tavix rotate needs --angle DEGREES");
    const float angle = static_cast<float>(*o.number("angle"));
    const std::string xName = o.text("x-column"), yName = o.text("y-column");
    LoadRequest request = LoadRequest::from(o);
    request.columns = {{xName, "--x-column"}, {yName, "--y-column"}};
    // The rotation takes every sample and has no mask argument, so none is asked for.
    request.mask = false;
    const Recording r = load(files.front(), request);
    const int n = r.size();
    // The buffer holds n x values followed by n y values; the split below relies on this order.
    std::vector<float> positions(r[xName]);
    positions.insert(positions.end(), r[yName].begin(), r[yName].end());
    if (const std::string* about = o.value("about")) {
        float px = 0, py = 0;
        char tail = 0;
        // The extra %c catches trailing text: "3,4" converts two items, "3,4x" three and "3" one.
        if (std::sscanf(about->c_str(), "%f,%f%c", &px, &py, &tail) != 2)
            throw InputError("--about \"" + *about + "\" is not a point X,Y");
        const float dx = -px, dy = -py;  // the routine shifts by the negated centre
        TranslateRotateEye_Lib(positions.data(), n, &dx, &dy, &angle);
    } else {
        RotateEye_Lib(positions.data(), n, &angle);
    }
    std::map<std::string, std::vector<float>> replaced;
    replaced[xName].assign(positions.begin(), positions.begin() + n);
    replaced[yName].assign(positions.begin() + n, positions.end());
    rewrite(r, replaced, report.table);
}

}  // namespace

// Registers run_rotate; --angle has no default here, so its absence is caught at run time.
Command rotate_command() {
    return {
        .name = "rotate",
        .summary = "RotateEye_Lib / TranslateRotateEye_Lib: --angle DEG about the origin or --about X,Y",
        .options = join({kRecordingOptions,
                         {{"angle", "DEG", "rotation, counter-clockwise", ""}, {"about", "X,Y", "the centre", "0,0"}}}),
        .run = run_rotate,
    };
}

}  // namespace tavix::tool
