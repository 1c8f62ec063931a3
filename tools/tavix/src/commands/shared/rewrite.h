// The recording as it was read, with some of its columns replaced: what
// translate and rotate print.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/reading.h"
#include "writing/text_table.h"

namespace tavix::tool {

// Reads `path` with the columns a command moves (`request.columns`) and,
// when degrees are asked for, every other position column of the recording
// (x, y, each eye's, those --x-column and --y-column name), so that the
// recording written holds degrees in each of them and no row mixes degrees
// with pixels.
Recording load_positions(const std::string& path, LoadRequest request);

// What `tavix help translate` and `help rotate` say of the recording written.
inline constexpr const char* kRewrittenRecording =
    "The recording is written again line by line: its comment (#) and blank lines as read, in their place, and\n"
    "every cell as read but those moved.  A tracker's text export (.asc) is written as a delimited table of its\n"
    "samples (the columns tavix reads from it: time, x, y, pupil, valid, trial, and each eye's with both eyes),\n"
    "without its messages and other lines.\n";

// What `tavix help translate` and `help rotate` say of degrees.
inline constexpr const char* kPositionsInDegrees =
    "With degrees asked for (--screen-cm with --distance-cm, or --px-per-deg), every position column of the\n"
    "recording (x, y, x_left, y_left, x_right, y_right and those --x-column and --y-column name) is written in\n"
    "degrees, moved or not (--dx, --dy and --about are then in degrees too); the header keeps its names, and\n"
    "every other column is written as read.\n";

// Every line of the recording into `t`: each column read (as the reading
// left it) or moved (`moved`, by name) written anew, every other cell as
// read; an empty cell stays empty; comments and blank lines as read, in
// their place.
void rewrite(const Recording& r, const std::map<std::string, std::vector<float>>& moved, TextTable& t);

}  // namespace tavix::tool
