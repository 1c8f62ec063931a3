// The recording `tavix demo` runs on, built into the program from
// sample/pursuit-1hz-500hz.tsv (see sample/make_pursuit.py).
#pragma once

#include <string_view>

namespace tavix::tool {

std::string_view demo_recording();

}  // namespace tavix::tool
