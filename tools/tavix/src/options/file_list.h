// The recordings named on the command line: paths, and patterns with * and
// ? in their last part (for shells that do not expand them, as on Windows).
#pragma once

#include <string>
#include <vector>

namespace tavix::tool {

// Each argument as it is when it names a file or holds no pattern, else the
// files its pattern matches, sorted, leaving out tavix's own leftover
// temporaries (NAME.tmp-XXXXXXXX); InputError for a pattern matching none.
std::vector<std::string> expand_files(const std::vector<std::string>& args);

}  // namespace tavix::tool
