// The recording as it was read, with some of its columns replaced: what
// translate and rotate print.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "recording.h"
#include "report.h"

namespace tavix::tool {

// Every line of the recording into `t`; an empty cell stays empty.
void rewrite(const Recording& r, const std::map<std::string, std::vector<float>>& replaced, TextTable& t);

}  // namespace tavix::tool
